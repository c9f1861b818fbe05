#include "core/store/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstring>

#include "core/store/changes.h"
#include "core/store/db.h"
#include "core/store/passwords.h"
#include "core/store/paths.h"
#include "core/store/settings.h"

namespace store {

const char* const SCHEMA = R"SQL(
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT UNIQUE NOT NULL,
  password TEXT NOT NULL,
  name TEXT NOT NULL,
  role TEXT NOT NULL,
  department TEXT,
  status TEXT DEFAULT 'active'
);
CREATE TABLE IF NOT EXISTS patients (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  patient_no TEXT UNIQUE NOT NULL,
  name TEXT NOT NULL,
  gender TEXT,
  birth_date TEXT,
  phone TEXT,
  id_card TEXT,
  allergy_history TEXT,
  family_history TEXT,
  habits TEXT,
  created_by INTEGER,
  created_at TEXT,
  status TEXT DEFAULT 'active'
);
CREATE TABLE IF NOT EXISTS etiology_screening (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  patient_id INTEGER NOT NULL,
  exam_date TEXT,
  hormone_level TEXT,
  trace_elements TEXT,
  thyroid TEXT,
  blood_routine TEXT,
  sebum TEXT,
  follicle_inflammation TEXT,
  note TEXT,
  FOREIGN KEY (patient_id) REFERENCES patients(id)
);
CREATE TABLE IF NOT EXISTS diagnosis (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  patient_id INTEGER NOT NULL,
  disease_type TEXT,
  grade TEXT,
  stage TEXT,
  alopecia_area TEXT,
  severity TEXT,
  diagnosed_at TEXT,
  doctor_id INTEGER,
  FOREIGN KEY (patient_id) REFERENCES patients(id)
);
CREATE TABLE IF NOT EXISTS images (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  patient_id INTEGER NOT NULL,
  visit_date TEXT,
  image_type TEXT,
  image_path TEXT,
  note TEXT,
  FOREIGN KEY (patient_id) REFERENCES patients(id)
);
CREATE TABLE IF NOT EXISTS report_images (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  patient_id INTEGER NOT NULL,
  image_path TEXT NOT NULL,
  note TEXT,
  created_at TEXT,
  FOREIGN KEY (patient_id) REFERENCES patients(id)
);
CREATE TABLE IF NOT EXISTS treatments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  patient_id INTEGER NOT NULL,
  diagnosis_id INTEGER,
  plan_name TEXT,
  plan_details TEXT,
  stage TEXT,
  is_custom INTEGER DEFAULT 0,
  adjust_reason TEXT,
  start_date TEXT,
  end_date TEXT,
  doctor_id INTEGER,
  note TEXT,
  FOREIGN KEY (patient_id) REFERENCES patients(id)
);
CREATE TABLE IF NOT EXISTS detections (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  patient_id INTEGER NOT NULL,
  visit_date TEXT,
  follicle_density REAL,
  hair_thickness REAL,
  vellus_ratio REAL,
  oil REAL,
  inflammation REAL,
  scale REAL,
  atrophy REAL,
  grade TEXT,
  risk TEXT,
  report_note TEXT,
  doctor_id INTEGER,
  thin_hair_ratio REAL,
  follicular_opening_lost INTEGER DEFAULT 0,
  pull_test TEXT,
  signs_json TEXT,
  FOREIGN KEY (patient_id) REFERENCES patients(id)
);
CREATE TABLE IF NOT EXISTS followups (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  patient_id INTEGER NOT NULL,
  tier TEXT,
  due_date TEXT,
  status TEXT DEFAULT 'pending',
  form_data TEXT,
  created_at TEXT,
  completed_at TEXT,
  relapse_recorded INTEGER DEFAULT 0,
  relapse_cause TEXT,
  relapse_plan TEXT,
  FOREIGN KEY (patient_id) REFERENCES patients(id)
);
CREATE TABLE IF NOT EXISTS efficacy (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  patient_id INTEGER NOT NULL,
  period TEXT,
  follicle_density REAL,
  regrowth TEXT,
  inflammation_improve TEXT,
  symptom_improve TEXT,
  satisfaction INTEGER,
  conclusion TEXT,
  eval_date TEXT,
  FOREIGN KEY (patient_id) REFERENCES patients(id)
);
CREATE TABLE IF NOT EXISTS medications (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  patient_id INTEGER NOT NULL,
  name TEXT,
  route TEXT,
  dose TEXT,
  course TEXT,
  contraindication TEXT,
  note TEXT,
  start_date TEXT
);
CREATE TABLE IF NOT EXISTS adherence (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  patient_id INTEGER NOT NULL,
  date TEXT,
  medication_done INTEGER DEFAULT 0,
  care_done INTEGER DEFAULT 0,
  sleep_diet_done INTEGER DEFAULT 0,
  note TEXT
);
CREATE TABLE IF NOT EXISTS adverse_reactions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  patient_id INTEGER NOT NULL,
  medication_id INTEGER,
  symptom TEXT,
  severity TEXT,
  record_date TEXT,
  note TEXT
);
CREATE TABLE IF NOT EXISTS projects (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT,
  ptype TEXT,
  price REAL,
  total_sessions INTEGER,
  validity_days INTEGER,
  applicable_disease TEXT,
  contraindication TEXT,
  note TEXT
);
CREATE TABLE IF NOT EXISTS cards (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  patient_id INTEGER NOT NULL,
  project_id INTEGER,
  card_type TEXT,
  total INTEGER,
  remaining INTEGER,
  start_date TEXT,
  expiry_date TEXT,
  status TEXT DEFAULT 'active',
  FOREIGN KEY (patient_id) REFERENCES patients(id)
);
CREATE TABLE IF NOT EXISTS card_verifications (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  card_id INTEGER NOT NULL,
  verify_time TEXT,
  operator TEXT,
  service TEXT,
  remaining_after INTEGER,
  FOREIGN KEY (card_id) REFERENCES cards(id)
);
CREATE TABLE IF NOT EXISTS patient_tags (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  patient_id INTEGER NOT NULL,
  tag TEXT,
  FOREIGN KEY (patient_id) REFERENCES patients(id)
);
CREATE TABLE IF NOT EXISTS operation_logs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER,
  username TEXT,
  action TEXT,
  target TEXT,
  detail TEXT,
  ts TEXT
);
CREATE TABLE IF NOT EXISTS patient_messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  patient_id INTEGER NOT NULL,
  sender TEXT,
  sender_name TEXT,
  content TEXT,
  created_at TEXT,
  read_flag INTEGER DEFAULT 0,
  FOREIGN KEY (patient_id) REFERENCES patients(id)
);
CREATE TABLE IF NOT EXISTS record_amendments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL,
  record_id BIGINT NOT NULL,
  patient_id INTEGER,
  action TEXT NOT NULL,
  old_row TEXT,
  reason TEXT,
  user_id INTEGER,
  username TEXT,
  ts TEXT
);
CREATE TABLE IF NOT EXISTS image_alignments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  first_image_id INTEGER NOT NULL,
  second_image_id INTEGER NOT NULL,
  m0 DOUBLE PRECISION NOT NULL,
  m1 DOUBLE PRECISION NOT NULL,
  m2 DOUBLE PRECISION NOT NULL,
  m3 DOUBLE PRECISION NOT NULL,
  m4 DOUBLE PRECISION NOT NULL,
  m5 DOUBLE PRECISION NOT NULL,
  m6 DOUBLE PRECISION NOT NULL,
  m7 DOUBLE PRECISION NOT NULL,
  m8 DOUBLE PRECISION NOT NULL,
  method TEXT NOT NULL,
  inliers INTEGER,
  user_id INTEGER,
  username TEXT,
  created_at TEXT,
  UNIQUE (first_image_id, second_image_id),
  FOREIGN KEY (first_image_id) REFERENCES images(id) ON DELETE CASCADE,
  FOREIGN KEY (second_image_id) REFERENCES images(id) ON DELETE CASCADE
);
)SQL";

namespace {

// The tables only a server database has: its schema version (SQLite keeps
// it in the file's header) and the dictionary every workstation shares
// (SQLite's is the data folder's dictionaries.json), one row per version.
constexpr const char* SERVER_SCHEMA = R"SQL(
CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS dictionary_versions (
  version BIGINT PRIMARY KEY,
  content TEXT NOT NULL,
  saved_at TEXT NOT NULL
);
)SQL";

// The version an upgraded database records; the upgrade runs only for a
// database of an older one, so a change to it raises the number. 1: the four
// later detection columns and the indexes; 2: the kept assessment; 3: a
// medication's stop, a follow-up's call attempts, the void columns of every
// correctable record and the amendment table's indexes; 4: the index of the
// kept photo alignments; 5: the follow-up lists' index with the void column.
constexpr int SCHEMA_VERSION = 5;

// Where the server's SQL differs from SQLite's, it is made here from the one
// schema: identity ids, which are never handed out twice (SQLite's
// AUTOINCREMENT), 64-bit whole numbers as SQLite's, and 8-byte reals (the
// server's REAL holds 4 bytes: 1.1 would read back as 1.100000023841858).
// Ids are generated by default, not always, so that a copied database keeps
// its own.
QString for_server(const QString& sqlite_sql) {
  QString s = sqlite_sql;
  s.replace(QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"),
            QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"));
  static const QRegularExpression integer(QStringLiteral("\\bINTEGER\\b"));
  static const QRegularExpression real(QStringLiteral("\\bREAL\\b"));
  s.replace(integer, QStringLiteral("BIGINT"));
  s.replace(real, QStringLiteral("DOUBLE PRECISION"));
  return s;
}

// The columns a table has, in order.
QStringList table_columns(Connection& conn, const QString& table) {
  QStringList have;
  if (conn.on_server()) {
    for (const Record& r : conn.query(QStringLiteral("SELECT column_name FROM information_schema.columns "
                                                     "WHERE table_schema = current_schema() AND table_name = ? "
                                                     "ORDER BY ordinal_position"),
                                      {table}))
      have.append(r.text(QStringLiteral("column_name")));
  } else {
    // Identifiers come from this file, never from input.
    for (const Record& r : conn.query(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
      have.append(r.text(QStringLiteral("name")));
  }
  return have;
}

// SQLite keeps the version in its file header, so the file's tables stay
// as they are; the server in a table of its own.
int schema_version(Connection& conn) {
  if (!conn.on_server())
    return int(
        conn.query(QStringLiteral("PRAGMA user_version")).front().integer(QStringLiteral("user_version")).value_or(0));
  const Records r = conn.query(QStringLiteral("SELECT MAX(version) AS v FROM schema_version"));
  return int(r.empty() ? 0 : r.front().integer(QStringLiteral("v")).value_or(0));
}

void set_schema_version(Connection& conn, int version) {
  if (!conn.on_server()) {
    conn.exec_script(QStringLiteral("PRAGMA user_version = %1").arg(version));
    return;
  }
  conn.execute(QStringLiteral("DELETE FROM schema_version"));
  conn.execute(QStringLiteral("INSERT INTO schema_version (version) VALUES (?) RETURNING version"), {version});
}

// The server keeps pictures in their rows: the bytes, their SHA-256 and
// the thumbnail made at upload. Stored out of line and uncompressed (a JPEG
// does not compress), so that a list of the rows never reads them and a
// picture is read without unpacking. SQLite's tables stay as they are: its
// pictures are files.
void add_picture_columns(Connection& conn) {
  for (const char* table : {"images", "report_images"}) {
    const QString name = QLatin1String(table);
    const QStringList have = table_columns(conn, name);
    // Names come from this function, never from input.
    for (const char* column : {"picture", "picture_sha256", "thumbnail"}) {
      if (have.contains(QLatin1String(column))) continue;
      const bool text = !std::strcmp(column, "picture_sha256");
      conn.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                       .arg(name, QLatin1String(column), text ? QStringLiteral("TEXT") : QStringLiteral("BYTEA")));
      if (!text)
        conn.execute(
            QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 SET STORAGE EXTERNAL").arg(name, QLatin1String(column)));
    }
  }
}

}  // namespace

void migrate(Connection& conn) {
  if (schema_version(conn) >= SCHEMA_VERSION) return;
  static const char* const added[][3] = {
      {"detections", "thin_hair_ratio", "REAL"},
      {"detections", "follicular_opening_lost", "INTEGER DEFAULT 0"},
      {"detections", "pull_test", "TEXT"},
      {"detections", "signs_json", "TEXT"},
      // The assessment as computed when the detection was saved: its eight
      // fields and trace as JSON, the rules' version and the SHA-256 of the
      // dictionary tables the rules read. Rows saved before have none.
      {"detections", "assessment_json", "TEXT"},
      {"detections", "assessment_rules_version", "INTEGER"},
      {"detections", "assessment_dictionary_sha256", "TEXT"},
      // A stopped medication, and the call attempts of a follow-up marked lost.
      {"medications", "stop_date", "TEXT"},
      {"medications", "stop_reason", "TEXT"},
      {"followups", "call_attempts", "INTEGER"},
      {"followups", "call_notes", "TEXT"},
      // Who voided a record, when and why; a row without voided_at is current.
      {"detections", "voided_at", "TEXT"},
      {"detections", "voided_by", "TEXT"},
      {"detections", "void_reason", "TEXT"},
      {"treatments", "voided_at", "TEXT"},
      {"treatments", "voided_by", "TEXT"},
      {"treatments", "void_reason", "TEXT"},
      {"followups", "voided_at", "TEXT"},
      {"followups", "voided_by", "TEXT"},
      {"followups", "void_reason", "TEXT"},
      {"efficacy", "voided_at", "TEXT"},
      {"efficacy", "voided_by", "TEXT"},
      {"efficacy", "void_reason", "TEXT"},
      {"medications", "voided_at", "TEXT"},
      {"medications", "voided_by", "TEXT"},
      {"medications", "void_reason", "TEXT"},
      {"adherence", "voided_at", "TEXT"},
      {"adherence", "voided_by", "TEXT"},
      {"adherence", "void_reason", "TEXT"},
      {"adverse_reactions", "voided_at", "TEXT"},
      {"adverse_reactions", "voided_by", "TEXT"},
      {"adverse_reactions", "void_reason", "TEXT"},
  };
  QString read_table;
  QStringList have;
  for (const auto& [table, name, decl] : added) {
    if (read_table != QLatin1String(table)) {
      read_table = QLatin1String(table);
      have = table_columns(conn, read_table);
    }
    if (have.contains(QLatin1String(name))) continue;
    // Identifiers come from the table above, never from input.
    const QString sql =
        QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(read_table, QLatin1String(name), QLatin1String(decl));
    if (conn.on_server()) {
      conn.execute(for_server(sql));
      continue;
    }
    try {
      conn.execute(sql);
    } catch (const DbError&) {
      // A column that cannot be added is skipped; saving a record fails later.
    }
  }
  // Every per-patient table is read by patient, and the follow-up lists by
  // status and due date: indexes keep those reads from scanning whole
  // tables. The follow-up lists read their rows from their index alone,
  // already in the order they are shown. The indexes change no table's
  // columns. Names come from this table only. The server's index keeps
  // NULLs where the lists sort them (SQLite puts them first in an ascending
  // index anyway).
  static const char* const indexed[][2] = {
      {"etiology_screening", "patient_id"},
      {"diagnosis", "patient_id"},
      {"images", "patient_id"},
      {"image_alignments", "second_image_id"},
      {"report_images", "patient_id"},
      {"treatments", "patient_id"},
      {"detections", "patient_id"},
      {"followups", "patient_id"},
      {"efficacy", "patient_id"},
      {"medications", "patient_id"},
      {"adherence", "patient_id"},
      {"adverse_reactions", "patient_id"},
      {"cards", "patient_id"},
      {"patient_tags", "patient_id"},
      {"patient_messages", "patient_id"},
      {"record_amendments", "patient_id"},
      {"record_amendments", "kind, record_id"},
      {"followups", "status, due_date, patient_id, tier, voided_at"},
  };
  // The lists' index of version 4 and before: without the void column, each
  // listed row was looked up in the table as well.
  conn.execute(QStringLiteral("DROP INDEX IF EXISTS idx_followups_status_due_date_patient_id_tier"));
  for (const auto& [table, columns] : indexed) {
    const QString name =
        QStringLiteral("idx_%1_%2")
            .arg(QLatin1String(table),
                 QString::fromLatin1(columns).remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('_')));
    QString keys = QString::fromLatin1(columns);
    if (conn.on_server())
      keys.replace(QStringLiteral("due_date"), QStringLiteral("due_date NULLS FIRST"))
          .replace(QStringLiteral("tier"), QStringLiteral("tier NULLS FIRST"));
    conn.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)").arg(name, QLatin1String(table), keys));
  }
  set_schema_version(conn, SCHEMA_VERSION);
}

namespace {

struct SeedUser {
  const char* username;
  const char* name;
  const char* role;
  const char* department;
};

constexpr SeedUser SEED_USERS[] = {
    {"admin", "系统管理员", "super_admin", "信息科"},
    {"director", "王主任", "director", "皮肤科"},
    {"doctor", "李医生", "doctor", "皮肤科"},
    {"nurse", "张护士", "nurse", "皮肤科"},
};

struct SeedProject {
  const char* name;
  const char* ptype;
  double price;
  int total_sessions;
  int validity_days;
  const char* applicable_disease;
  const char* contraindication;
  const char* note;
};

constexpr SeedProject SEED_PROJECTS[] = {
    {"微针理疗（单次）", "微针理疗", 280, 1, 30, "多类脱发", "局部感染禁用", "微针诱导生发"},
    {"670nm激光生发（单次）", "激光治疗", 200, 1, 30, "多类脱发", "光敏禁用", "低能量激光"},
    {"头皮熏蒸护理（单次）", "头皮熏蒸", 150, 1, 30, "脂溢性皮炎伴脱发", "哮喘慎用", "控油抗炎"},
    {"抗炎护理（单次）", "抗炎护理", 120, 1, 30, "炎症明显", "无", "减轻头皮炎症"},
    {"毛囊养护套餐（10次）", "毛囊养护", 1980, 10, 180, "雄激素性脱发", "无", "养固结合"},
    {"防脱维稳年度套餐", "防脱维稳套餐", 5800, 52, 365, "稳定期患者", "无", "全年维稳防复发"},
};

qint64 count_rows(Connection& c, const char* table) {
  return c.query(QStringLiteral("SELECT COUNT(*) AS n FROM %1").arg(QLatin1String(table)))
      .front()
      .integer(QStringLiteral("n"))
      .value_or(0);
}

void seed(Connection& c) {
  if (count_rows(c, "users") == 0) {
    const QString pw = initial_password();
    for (const SeedUser& u : SEED_USERS)
      c.execute(QStringLiteral("INSERT INTO users (username, password, name, role, department) VALUES (?, ?, ?, ?, ?)"),
                {QString::fromUtf8(u.username), hash_password(pw), QString::fromUtf8(u.name), QString::fromUtf8(u.role),
                 QString::fromUtf8(u.department)});
  }
  if (count_rows(c, "projects") == 0) {
    for (const SeedProject& p : SEED_PROJECTS)
      c.execute(
          QStringLiteral("INSERT INTO projects (name, ptype, price, total_sessions, validity_days, "
                         "applicable_disease, contraindication, note) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
          {QString::fromUtf8(p.name), QString::fromUtf8(p.ptype), p.price, p.total_sessions, p.validity_days,
           QString::fromUtf8(p.applicable_disease), QString::fromUtf8(p.contraindication), QString::fromUtf8(p.note)});
  }
}

// An existing database is only read by the upgrade, so a read-only file,
// folder or server account would pass unnoticed until the first save. Open
// the database file for writing (SQLite opens a read-only file read-only
// without a word, and takes its write lock all the same), take the write
// lock without changing anything (on the server: ask whether writes are
// refused), and create and remove a file in the image folder.
void probe_writable(Connection& c) {
  if (!c.on_server()) {
    QFile db_file(db_path());
    if (!db_file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
      throw DbError(QStringLiteral("%1: %2").arg(db_file.fileName(), db_file.errorString()).toStdString());
    db_file.close();
    c.exec_script(QStringLiteral("BEGIN IMMEDIATE; ROLLBACK"));
  } else if (c.query(QStringLiteral("SHOW transaction_read_only"))
                 .front()
                 .text(QStringLiteral("transaction_read_only")) == QLatin1String("on")) {
    throw DbError("the database server accepts no writes (transaction_read_only)");
  }
  const QString dir = image_dir();
  if (!make_private_dir(dir)) throw DbError(QStringLiteral("无法创建文件夹 %1").arg(dir).toStdString());
  QFile probe(dir + QStringLiteral("/.write_probe"));
  if (!probe.open(QIODevice::WriteOnly) || !probe.remove())
    throw DbError(QStringLiteral("%1: %2").arg(probe.fileName(), probe.errorString()).toStdString());
}

// How long a start waits for another workstation creating the database.
constexpr int STARTUP_WAIT_MS = 60000;

// Two workstations starting together on an empty server database create,
// upgrade and seed it one after the other: the second finds it made.
void init_server_db() {
  transaction([](Connection& c) {
    // The second waits its turn as long as the first's creation may take
    // (the busy timeout is for the panels' writes), then goes on under the
    // busy timeout again.
    c.execute(QStringLiteral("SET LOCAL lock_timeout = %1").arg(STARTUP_WAIT_MS));
    c.query(QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {SCHEMA_LOCK_KEY});
    c.execute(QStringLiteral("SET LOCAL lock_timeout = %1").arg(busy_timeout_ms()));
    c.exec_script(for_server(QString::fromUtf8(SCHEMA)) + QString::fromUtf8(SERVER_SCHEMA));
    migrate(c);
    add_picture_columns(c);
    seed(c);
    install_change_notices(c);
  });
  Connection c = get_conn();
  probe_writable(c);
}

}  // namespace

void init_db() {
  if (engine() == Engine::Postgres) {
    init_server_db();
    return;
  }
  const QString dir = data_dir();
  const QString path = db_path();
  const bool had_dir = QFileInfo::exists(dir);
  const bool had_file = QFileInfo::exists(path);
  try {
    Connection c = get_conn();
    c.exec_script(QString::fromUtf8(SCHEMA));
    migrate(c);
    c.exec_script(QStringLiteral("BEGIN"));
    seed(c);
    c.exec_script(QStringLiteral("COMMIT"));
    probe_writable(c);
  } catch (...) {
    if (!had_file) {
      QFile::remove(path);
      QFile::remove(path + QStringLiteral("-journal"));
    }
    if (!had_dir) QDir().rmdir(dir);  // only when it is still empty
    throw;
  }
}

}  // namespace store
