/*
 * Copies a local SQLite database into the server database, rows first and then pictures, and
 * checks the result before letting it stand. Each table is read from the file, inserted in
 * batches, then read back and compared by row count and checksum; each picture is compared by the
 * hash the server computes. All the copying runs in one transaction under the schema lock, and a
 * difference leaves it by an exception that the caller turns into a report.
 */
#include "core/store/server_copy.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "core/store/db.h"
#include "core/store/paths.h"
#include "core/store/picture_cache.h"
#include "core/store/schema.h"

namespace store {
namespace {

// The program's tables, in creation order: parents before the rows that
// refer to them. Names come from the schema, never from input.
QStringList program_tables() {
  QStringList out;
  // Only tables named in SCHEMA are found, so the server's own schema_version and
  // dictionary_versions are neither emptied nor copied.
  static const QRegularExpression create(QStringLiteral("CREATE TABLE IF NOT EXISTS (\\w+)"));
  auto it = create.globalMatch(QString::fromUtf8(SCHEMA));
  while (it.hasNext()) out << it.next().captured(1);
  return out;
}

QStringList local_columns(Connection& local, const QString& table) {
  QStringList out;
  for (const Record& r : local.query(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
    out << r.text(QStringLiteral("name"));
  return out;
}

// The order is left open because the result only answers whether a column exists; the copy takes
// its column order from the file.
QStringList server_columns(Connection& server, const QString& table) {
  QStringList out;
  for (const Record& r : server.query(QStringLiteral("SELECT column_name FROM information_schema.columns "
                                                     "WHERE table_schema = current_schema() AND table_name = ?"),
                                      {table}))
    out << r.text(QStringLiteral("column_name"));
  return out;
}

// A value as the checksum reads it, the same on both engines for the same
// value (a whole number SQLite kept in a text column reads "7" on either).
void add_value(QCryptographicHash& h, const QVariant& v) {
  // A null gets a mark of its own, so it differs from an empty text, which is hashed as V0: with
  // nothing after it.
  if (v.isNull()) {
    h.addData("\x01N");
    return;
  }
  QByteArray text;
  switch (v.typeId()) {
    case QMetaType::Double:
      // The shortest digits that read back to the same double: 1.1 gives "1.1", and 7.0 gives "7",
      // as the whole number 7 does.
      text = QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
      break;
    case QMetaType::QByteArray:
      text = "x" + v.toByteArray().toHex();
      break;
    default:
      text = v.toString().toUtf8();
  }
  h.addData("\x01V");
  // The length keeps neighbouring values apart: "ab", "c" and "a", "bc" would otherwise hash
  // alike.
  h.addData(QByteArray::number(text.size()) + ':');
  h.addData(text);
}

struct TableSum {
  qint64 rows = 0;
  QString sum;
};

// The sum depends on the order of rows and columns, so both sides must be read with the same
// column list and by id.
TableSum sum_of(const Records& rows) {
  QCryptographicHash h(QCryptographicHash::Sha256);
  for (const Record& r : rows) {
    for (const QVariant& v : r.values()) add_value(h, v);
    h.addData("\x02");
  }
  return {qint64(rows.size()), QString::fromLatin1(h.result().toHex().left(16))};
}

// The order by id does two jobs: it makes the checksums comparable, and it puts the highest id
// last, where counter_of looks for it.
Records rows_of(Connection& c, const QString& table, const QStringList& columns) {
  return c.query(QStringLiteral("SELECT %1 FROM %2 ORDER BY id").arg(columns.join(QStringLiteral(", ")), table));
}

// The highest id the file ever handed out in a table, deleted rows included.
qint64 counter_of(Connection& local, const QString& table, const Records& rows) {
  // With ids 1 to 5 handed out and row 5 deleted, seq is 5 and the last row 4, so the result is 5.
  // A table without a seq entry falls back on its last row.
  const Records r = local.query(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"), {table});
  const qint64 seq = r.empty() ? 0 : r.front().integer(QStringLiteral("seq")).value_or(0);
  return std::max(seq, rows.empty() ? 0 : rows.back().integer(QStringLiteral("id")).value_or(0));
}

// Many rows a statement: on a network every statement is a round trip.
void insert_rows(Connection& server, const QString& table, const QStringList& columns, const Records& rows) {
  // Keeps a statement within 30000 parameters, below the 65535 that PostgreSQL's protocol allows.
  // 13 columns would allow 2307 rows and are held to 1000; 40 columns give 750. The column list
  // must not be empty, as its size divides.
  const qsizetype per_batch = std::clamp<qsizetype>(30000 / columns.size(), 1, 1000);
  const QString one_row =
      QLatin1Char('(') + QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
  for (size_t first = 0; first < rows.size(); first += size_t(per_batch)) {
    const size_t end = std::min(rows.size(), first + size_t(per_batch));
    Params params;
    QStringList values;
    for (size_t i = first; i < end; ++i) {
      params.append(rows[i].values());
      values << one_row;
    }
    server.execute(QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                       .arg(table, columns.join(QStringLiteral(", ")), values.join(QLatin1Char(','))),
                   params);
  }
}

// Thrown to leave the transaction without committing; it carries nothing, since the report lives
// outside the lambda.
struct Mismatch {};

// Carries the pictures of one table's rows from the image folder into the
// rows the copy wrote, then reads back the server's own hash of each.
PictureCopy copy_pictures(Connection& local, Connection& server, PictureTable table, const QString& name,
                          const ThumbnailMaker& thumbnail) {
  PictureCopy pc;
  pc.table = name;
  QHash<qint64, QString> expected;
  for (const Record& r :
       local.query(QStringLiteral("SELECT id, patient_id, image_path FROM %1 ORDER BY id").arg(name))) {
    const PictureRow row = picture_row(table, r);
    const QString file = image_file(row.stored_path, row.patient_id);
    // A picture without a file is counted and skipped; its row stays, without picture bytes.
    if (file.isEmpty()) {
      ++pc.missing;
      continue;
    }
    const PictureData data = read_upload(file, thumbnail);
    put_picture(server, table, row.id, data);
    expected.insert(row.id, sha256_hex(data.bytes));
    ++pc.copied;
  }
  for (const QByteArrayList& r :
       server.query_bytes(QStringLiteral("SELECT CAST(id AS TEXT), encode(sha256(picture), 'hex'), picture_sha256 "
                                         "FROM %1 WHERE picture IS NOT NULL")
                              .arg(name))) {
    // A row that was sent no picture yields an empty hash here and is not counted. Both the hash
    // of the stored bytes and the one kept beside them must equal that of the bytes sent.
    const QString want = expected.value(r[0].toLongLong());
    if (!want.isEmpty() && r[1] == want.toLatin1() && r[2] == want.toLatin1()) ++pc.confirmed;
  }
  return pc;
}

}  // namespace

// An empty list passes, so before any picture is copied this judges the tables alone.
bool CopyReport::matches() const {
  return std::all_of(tables.begin(), tables.end(), [](const TableCopy& t) { return t.matches(); }) &&
         std::all_of(pictures.begin(), pictures.end(), [](const PictureCopy& p) { return p.matches(); });
}

CopyReport copy_to_server(const QString& sqlite_path, const ThumbnailMaker& thumbnail) {
  if (engine() != Engine::Postgres) throw DbError("settings.ini 未设置 DATABASE_URL，没有可复制到的数据库服务器");
  if (!QFileInfo::exists(sqlite_path))
    throw DbError(QStringLiteral("本地数据库文件不存在：%1").arg(sqlite_path).toStdString());
  Connection local(sqlite_path, Connection::ReadOnly);
  QStringList local_tables;
  for (const Record& r : local.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
    local_tables << r.text(QStringLiteral("name"));
  // This commits by itself, before the copy's transaction: the tables and seeded rows remain even
  // if the copy is then refused.
  init_db();  // the server's tables, as a start of the program makes them
  const QStringList tables = program_tables();
  CopyReport report;
  try {
    transaction([&](Connection& server) {
      // The lock init_db takes, held until this transaction ends, so a starting workstation or a
      // second copy waits. The patient count must come after it, or two copies could both find the
      // server empty.
      server.query(QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {SCHEMA_LOCK_KEY});
      if (server.query(QStringLiteral("SELECT COUNT(*) AS n FROM patients"))
              .front()
              .integer(QStringLiteral("n"))
              .value_or(0) > 0)
        throw CopyRefused("服务器数据库中已有患者档案，未复制任何数据");
      // The seeded accounts and price list give way to the department's own.
      for (auto t = tables.crbegin(); t != tables.crend(); ++t)
        server.execute(QStringLiteral("DELETE FROM %1").arg(*t));
      for (const QString& table : tables) {
        TableCopy tc;
        tc.table = table;
        // For a table the file lacks, the emptied server table is still read, by id alone, and
        // must match the sum of no rows.
        QStringList columns{QStringLiteral("id")};
        TableSum mine = sum_of({});
        if (local_tables.contains(table)) {
          // The columns both have: an older file may lack the later ones.
          const QStringList on_server = server_columns(server, table);
          columns.clear();
          for (const QString& c : local_columns(local, table))
            if (on_server.contains(c)) columns << c;
          const Records rows = rows_of(local, table, columns);
          insert_rows(server, table, columns, rows);
          // Rows inserted with their own ids do not advance the server's sequence. A file counter
          // of 9 makes the next id 10; a counter of 2 where seeding had reached 4 leaves it at 4,
          // so it never moves back. The 1 is there because a sequence starting at 1 refuses 0.
          server.query(QStringLiteral("SELECT setval(s, GREATEST(?, COALESCE(pg_sequence_last_value(s), 0), 1)) "
                                      "FROM (SELECT pg_get_serial_sequence(?, 'id')::regclass AS s) AS q"),
                       {counter_of(local, table, rows), table});
          mine = sum_of(rows);
        }
        const TableSum theirs = sum_of(rows_of(server, table, columns));
        tc.local_rows = mine.rows;
        tc.local_sum = mine.sum;
        tc.server_rows = theirs.rows;
        tc.server_sum = theirs.sum;
        report.tables.push_back(tc);
      }
      // Tables are settled before the pictures, which are slower to carry and are written into the
      // rows just copied.
      if (!report.matches()) throw Mismatch{};
      for (const auto& [table, name] : {std::pair{PictureTable::Images, QStringLiteral("images")},
                                        std::pair{PictureTable::ReportImages, QStringLiteral("report_images")}})
        if (local_tables.contains(name))
          report.pictures.push_back(copy_pictures(local, server, table, name, thumbnail));
      if (!report.matches()) throw Mismatch{};
    });
  } catch (const Mismatch&) {
    // The report still holds both sides' counts and sums, so the caller can show which table or
    // picture set differed.
    return report;
  }
  // Reached only once the transaction has returned without an exception.
  report.copied = true;
  return report;
}

}  // namespace store
