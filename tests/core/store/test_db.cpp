/*
 * Exercises the store against a real database in a temporary home: creating, seeding and upgrading
 * tables through init_db, running statements and transactions, reading rows back, and failing with
 * DbError. DbTest cases start without a database and call init_db themselves, some after putting
 * an older or broken file in its place; SeededDb cases start with the tables ready. The same code
 * runs on an SQLite file or a PostgreSQL server, and on_server() selects the expectation or skips
 * what concerns the file alone. A separate table of cases checks how file extensions are read.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "core/store/db.h"
#include "core/store/passwords.h"
#include "core/store/paths.h"
#include "core/store/schema.h"
#include "support/temp_home.h"

using namespace store;

namespace {

QStringList columns_of(const QString& table) {
  QStringList out;
  for (const Record& r : query(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
    out << r.text("name") + " " + r.text("type") + (r.integer("notnull").value_or(0) ? " NN" : "") +
               (r.text("dflt_value").isEmpty() ? "" : " =" + r.text("dflt_value"));
  return out;
}

// The argument is pasted in after FROM, so callers may add a condition, as the sqlite_master
// checks do. A result of -1 means that no number came back, which keeps it apart from a count of
// zero.
qint64 count(const QString& table) {
  return query("SELECT COUNT(*) AS n FROM " + table).front().integer("n").value_or(-1);
}

}  // namespace

using DbTest = TempHome;
using SeededDb = SeededHome;

TEST_F(DbTest, FirstStartCreatesTablesAccountsAndProjectsOnce) {
  init_db();
  // Both sides are booleans: the database file must exist exactly when the tests do not run on the
  // server.
  EXPECT_NE(QFileInfo::exists(db_path()), on_server());
  QStringList tables;
  // SQLite lists its tables in the order they were made; the server by name.
  for (const Record& r :
       query(on_server()
                 ? "SELECT tablename AS name FROM pg_tables WHERE schemaname = current_schema() "
                   "AND tablename NOT IN ('schema_version', 'dictionary_versions')"
                 : "SELECT name FROM sqlite_master WHERE type='table' AND name<>'sqlite_sequence' ORDER BY rowid"))
    tables << r.text("name");
  // On the server both lists are put into the same QString order, so its own ordering of names
  // does not matter. On SQLite the creation order is part of the check.
  if (on_server()) tables.sort();
  QStringList expected{"users",
                       "patients",
                       "etiology_screening",
                       "diagnosis",
                       "images",
                       "report_images",
                       "treatments",
                       "detections",
                       "followups",
                       "efficacy",
                       "medications",
                       "adherence",
                       "adverse_reactions",
                       "projects",
                       "cards",
                       "card_verifications",
                       "patient_tags",
                       "operation_logs",
                       "patient_messages",
                       "record_amendments",
                       "image_alignments"};
  if (on_server()) expected.sort();
  EXPECT_EQ(tables, expected);
  const Records users = query("SELECT username, name, role, department, status, password FROM users ORDER BY id");
  // Stops the test on a wrong count, since the rows are indexed below.
  ASSERT_EQ(users.size(), 4u);
  EXPECT_EQ(users[0].text("username"), "admin");
  EXPECT_EQ(users[0].text("role"), "super_admin");
  EXPECT_EQ(users[0].text("department"), "信息科");
  EXPECT_EQ(users[3].text("name"), "张护士");
  EXPECT_EQ(users[3].text("status"), "active");
  for (const Record& u : users) {
    // The stored text must differ from the plain password and still verify against it.
    EXPECT_NE(u.text("password"), "580746");
    EXPECT_TRUE(check_password("580746", u.text("password")));
  }
  const Records projects = query("SELECT * FROM projects ORDER BY id");
  ASSERT_EQ(projects.size(), 6u);
  EXPECT_EQ(projects[5].text("name"), "防脱维稳年度套餐");
  // The price has to arrive as a double although 5800 is a whole number.
  EXPECT_EQ(projects[5].value("price").typeId(), QMetaType::Double);
  EXPECT_DOUBLE_EQ(*projects[5].real("price"), 5800.0);
  EXPECT_EQ(*projects[5].integer("total_sessions"), 52);

  // A second start finds the rows in place and must not add the accounts or projects again.
  init_db();
  EXPECT_EQ(count("users"), 4);
  EXPECT_EQ(count("projects"), 6);
}

TEST_F(DbTest, EmptiedUsersAreReseededButProjectsAreNot) {
  init_db();
  execute("DELETE FROM users");
  // One project is left, so a second round of seeding would show up as a count other than 1. The
  // users are emptied completely, which is the case that brings the four accounts back.
  execute("DELETE FROM projects WHERE id > 1");
  init_db();
  EXPECT_EQ(count("users"), 4);
  EXPECT_EQ(count("projects"), 1);
}

TEST_F(DbTest, ColumnsMatchTheFileFormat) {
  if (on_server()) GTEST_SKIP() << "the SQLite file format; the server has its own test";
  init_db();
  // The id has no NN because SQLite reports only a NOT NULL that was written in the table's
  // declaration.
  EXPECT_EQ(columns_of("users"), (QStringList{"id INTEGER", "username TEXT NN", "password TEXT NN", "name TEXT NN",
                                              "role TEXT NN", "department TEXT", "status TEXT ='active'"}));
  // The order counts. SQLite appends added columns at the end, so a new file matches an upgraded
  // one only while the later columns are declared last and in the order of the upgrades.
  EXPECT_EQ(columns_of("detections"), (QStringList{"id INTEGER",
                                                   "patient_id INTEGER NN",
                                                   "visit_date TEXT",
                                                   "follicle_density REAL",
                                                   "hair_thickness REAL",
                                                   "vellus_ratio REAL",
                                                   "oil REAL",
                                                   "inflammation REAL",
                                                   "scale REAL",
                                                   "atrophy REAL",
                                                   "grade TEXT",
                                                   "risk TEXT",
                                                   "report_note TEXT",
                                                   "doctor_id INTEGER",
                                                   "thin_hair_ratio REAL",
                                                   "follicular_opening_lost INTEGER =0",
                                                   "pull_test TEXT",
                                                   "signs_json TEXT",
                                                   "assessment_json TEXT",
                                                   "assessment_rules_version INTEGER",
                                                   "assessment_dictionary_sha256 TEXT",
                                                   "voided_at TEXT",
                                                   "voided_by TEXT",
                                                   "void_reason TEXT"}));
  EXPECT_EQ(columns_of("followups").at(4), "status TEXT ='pending'");
  EXPECT_EQ(columns_of("patient_messages").last(), "read_flag INTEGER =0");
  EXPECT_EQ(columns_of("card_verifications").size(), 6);
}

TEST_F(DbTest, OlderDetectionsTableIsUpgradedOnceAndKeepsItsRows) {
  if (on_server()) GTEST_SKIP() << "an older SQLite file; the server has its own test";
  // init_db has not run yet, so the folder for the hand-made file has to be created first.
  ASSERT_TRUE(QDir().mkpath(data_dir()));
  {
    // The enclosing block ends this connection before init_db opens the same file.
    Connection c(db_path());
    c.exec_script(
        "CREATE TABLE patients (id INTEGER PRIMARY KEY AUTOINCREMENT, patient_no TEXT UNIQUE NOT NULL, "
        "name TEXT NOT NULL);"
        "INSERT INTO patients (patient_no, name) VALUES ('M1', '甲');"
        "CREATE TABLE detections (id INTEGER PRIMARY KEY AUTOINCREMENT, patient_id INTEGER NOT NULL, "
        "visit_date TEXT, follicle_density REAL, hair_thickness REAL, vellus_ratio REAL, oil REAL, "
        "inflammation REAL, scale REAL, atrophy REAL, grade TEXT, risk TEXT, report_note TEXT, "
        "doctor_id INTEGER, FOREIGN KEY (patient_id) REFERENCES patients(id));"
        "INSERT INTO detections (patient_id, visit_date) VALUES (1, '2024-01-01');");
  }
  init_db();
  const QStringList after = columns_of("detections");
  // The older table has 14 columns and the upgrade adds 10. The check from position 14 on
  // therefore covers exactly the added ones.
  ASSERT_EQ(after.size(), 24);
  EXPECT_EQ(after.mid(14),
            (QStringList{"thin_hair_ratio REAL", "follicular_opening_lost INTEGER =0", "pull_test TEXT",
                         "signs_json TEXT", "assessment_json TEXT", "assessment_rules_version INTEGER",
                         "assessment_dictionary_sha256 TEXT", "voided_at TEXT", "voided_by TEXT", "void_reason TEXT"}));
  const Record old = query("SELECT * FROM detections").front();
  // The existing row takes the default of the new column, while columns added without a default
  // read as null.
  EXPECT_EQ(old.integer("follicular_opening_lost"), 0);
  EXPECT_TRUE(old.value("signs_json").isNull());
  EXPECT_TRUE(old.value("assessment_json").isNull());
  // Running it again must neither add a column twice nor touch the rows.
  init_db();
  EXPECT_EQ(columns_of("detections"), after);
  EXPECT_EQ(count("patients"), 1);
  // The upgrade is recorded in the file's header, so it runs once.
  EXPECT_EQ(query("PRAGMA user_version").front().integer("user_version"), 5);
  // The upgrade gave the older file its indexes and the table of kept alignments too.
  EXPECT_EQ(count("sqlite_master WHERE type = 'index' AND name = 'idx_detections_patient_id'"), 1);
  EXPECT_EQ(count("sqlite_master WHERE type = 'index' AND name = 'idx_image_alignments_second_image_id'"), 1);
}

TEST_F(DbTest, UpgradeAddsTheKeptAssessmentToDetectionsWithoutTouchingTheirRows) {
  if (on_server()) GTEST_SKIP() << "an older SQLite file; the server has its own test";
  // A file of the release before: every detections column but the kept
  // assessment, and a row that uses them all.
  ASSERT_TRUE(QDir().mkpath(data_dir()));
  {
    Connection c(db_path());
    c.exec_script(
        "CREATE TABLE patients (id INTEGER PRIMARY KEY AUTOINCREMENT, patient_no TEXT UNIQUE NOT NULL, "
        "name TEXT NOT NULL);"
        "INSERT INTO patients (patient_no, name) VALUES ('M1', '甲');"
        "CREATE TABLE detections (id INTEGER PRIMARY KEY AUTOINCREMENT, patient_id INTEGER NOT NULL, "
        "visit_date TEXT, follicle_density REAL, hair_thickness REAL, vellus_ratio REAL, oil REAL, "
        "inflammation REAL, scale REAL, atrophy REAL, grade TEXT, risk TEXT, report_note TEXT, "
        "doctor_id INTEGER, thin_hair_ratio REAL, follicular_opening_lost INTEGER DEFAULT 0, pull_test TEXT, "
        "signs_json TEXT, FOREIGN KEY (patient_id) REFERENCES patients(id));"
        "INSERT INTO detections (patient_id, visit_date, follicle_density, hair_thickness, vellus_ratio, oil, "
        "inflammation, scale, atrophy, grade, risk, report_note, doctor_id, thin_hair_ratio, "
        "follicular_opening_lost, pull_test, signs_json) VALUES (1, '2024-01-01', 120.5, 60, 12, 1, 2, 0, 35, "
        "'中度', '中', '复诊', 3, 19.6, 1, '阳性', '{\"black_dot\": 1, \"cap_morph\": \"点状\"}');");
  }
  // Read before init_db, so this record still has the older 18 columns; six more make the 24 of
  // the current table.
  const Record before = query("SELECT * FROM detections").front();
  init_db();
  const Record after = query("SELECT * FROM detections").front();
  ASSERT_EQ(after.columns().size(), before.columns().size() + 6);
  // Comparing the leading part of names and values shows that no old column was moved, renamed or
  // converted.
  EXPECT_EQ(after.columns().mid(0, before.columns().size()), before.columns());
  EXPECT_EQ(after.values().mid(0, before.values().size()), before.values());
  for (const char* added : {"assessment_json", "assessment_rules_version", "assessment_dictionary_sha256", "voided_at",
                            "voided_by", "void_reason"})
    EXPECT_TRUE(after.value(added).isNull()) << added;
}

// How SQLite would run the statement: the detail lines of its plan.
QString plan_of(const QString& sql) {
  QStringList out;
  // Binds a single value, so the statement passed in needs exactly one placeholder. EXPLAIN QUERY
  // PLAN does not run the statement, so the value selects nothing.
  for (const Record& r : query("EXPLAIN QUERY PLAN " + sql, {QVariant(1)})) out << r.text("detail");
  return out.join(" | ");
}

TEST_F(SeededDb, PerPatientAndFollowUpReadsUseIndexes) {
  if (on_server()) GTEST_SKIP() << "SQLite's query plans; the server has its own test";
  int tables = 0;
  // The tables are taken from the schema itself, so one added later with a patient_id column is
  // checked without being listed here.
  for (const Record& t : query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")) {
    const QString table = t.text("name");
    // columns_of writes the type after a blank, so the blank in the pattern limits the match to
    // the column named exactly patient_id.
    if (!columns_of(table).filter(QRegularExpression("^patient_id ")).isEmpty()) {
      ++tables;
      EXPECT_TRUE(plan_of("SELECT * FROM " + table + " WHERE patient_id = ?").contains("USING INDEX"))
          << table.toStdString() << ": " << plan_of("SELECT * FROM " + table + " WHERE patient_id = ?").toStdString();
    }
  }
  // Guards the loop against passing because it matched nothing. A new table with a patient_id
  // column changes this number.
  EXPECT_EQ(tables, 15);
  // With status fixed by the condition, the index already holds the rows in due_date order.
  const QString due = plan_of("SELECT * FROM followups WHERE status = ? ORDER BY due_date");
  EXPECT_TRUE(due.contains("idx_followups_status_due_date_patient_id_tier_voided_at")) << due.toStdString();
  // TEMP B-TREE is what SQLite's plan shows when it has to sort the rows in a separate step.
  EXPECT_FALSE(due.contains("TEMP B-TREE")) << due.toStdString();  // read in due-date order
  // The follow-up lists read their rows from the index alone, the void
  // column included: no lookup in the table per listed row.
  const QString listed = plan_of(
      "SELECT id, patient_id, tier, due_date, status FROM followups WHERE voided_at IS NULL AND status IN (?) "
      "ORDER BY due_date");
  // COVERING means that each column the statement reads is in the index. Adding a column to the
  // list that the index lacks would make this fail.
  EXPECT_TRUE(listed.contains("COVERING INDEX idx_followups_status_due_date_patient_id_tier_voided_at"))
      << listed.toStdString();
}

TEST_F(DbTest, UpgradeReplacesTheFollowUpListsIndex) {
  if (on_server()) GTEST_SKIP() << "an older SQLite file";
  // Creates a current file first; the statements below then take it back to the older state.
  init_db();
  // The file as version 4 left it: the lists' index without the void column.
  execute("DROP INDEX idx_followups_status_due_date_patient_id_tier_voided_at");
  execute(
      "CREATE INDEX idx_followups_status_due_date_patient_id_tier ON followups (status, due_date, patient_id, tier)");
  // init_db goes by this number, so without setting it back the upgrade would not run.
  execute("PRAGMA user_version = 4");
  init_db();
  EXPECT_EQ(count("sqlite_master WHERE type = 'index' AND name = 'idx_followups_status_due_date_patient_id_tier'"), 0);
  // The old index is gone by the check above, so the one that still matches the prefix is its
  // replacement.
  EXPECT_EQ(count("sqlite_master WHERE type = 'index' AND name LIKE 'idx_followups_status%'"), 1);
}

TEST_F(SeededDb, ForeignKeysHoldOnElevenTablesOnly) {
  const QStringList with_fk = {"etiology_screening", "diagnosis", "images",   "report_images", "treatments",
                               "detections",         "followups", "efficacy", "cards",         "patient_tags",
                               "patient_messages"};
  for (const QString& t : with_fk) {
    // The image tables are given an image_path as well, so that the unknown patient is what the
    // insert fails on and not the absent path.
    const QString extra = t == "images" || t == "report_images" ? ", image_path" : "";
    const QString val = extra.isEmpty() ? "" : ", 'x'";
    // No patient has the id 99 here. Table and column names cannot be bound as values, so they are
    // pasted into the statement.
    EXPECT_THROW(execute(QString("INSERT INTO %1 (patient_id%2) VALUES (99%3)").arg(t, extra, val)), DbError)
        << t.toStdString();
  }
  // This row points to a card and not to a patient, so it is tried separately.
  EXPECT_THROW(execute("INSERT INTO card_verifications (card_id) VALUES (99)"), DbError);
  // These three tables accept a patient that does not exist, so the database will not catch a
  // wrong id in them.
  for (const char* t : {"medications", "adherence", "adverse_reactions"})
    EXPECT_NO_THROW(execute(QString("INSERT INTO %1 (patient_id) VALUES (99)").arg(t))) << t;
}

TEST_F(SeededDb, PatientWithRowsCannotBeDeletedAndIdsAreNeverReused) {
  // For an insert, execute returns the id of the new row. It is 1 because the seeded home has no
  // patients.
  EXPECT_EQ(execute("INSERT INTO patients (patient_no, name) VALUES ('M1', 'a')"), 1);
  const qint64 second = execute("INSERT INTO patients (patient_no, name) VALUES ('M2', 'b')");
  execute("INSERT INTO diagnosis (patient_id, disease_type) VALUES (?, ?)", {second, "斑秃"});
  // The diagnosis row blocks the delete; it is not removed along with the patient. Once it is
  // deleted by hand, the patient can go too.
  EXPECT_THROW(execute("DELETE FROM patients WHERE id = ?", {second}), DbError);
  execute("DELETE FROM diagnosis WHERE patient_id = ?", {second});
  execute("DELETE FROM patients WHERE id = ?", {second});
  // Ids 1 and 2 were given out and 2 is free again, yet the next one is 3. A record kept elsewhere
  // under an old id can thus never come to mean another patient.
  EXPECT_EQ(execute("INSERT INTO patients (patient_no, name) VALUES ('M3', 'c')"), second + 1);
  // The duplicate comes after the id check on purpose of order: on PostgreSQL a failed insert
  // still uses up an id.
  EXPECT_THROW(execute("INSERT INTO patients (patient_no, name) VALUES ('M1', 'dup')"), DbError);
}

TEST_F(SeededDb, QueryKeepsColumnOrderAndValueKinds) {
  EXPECT_TRUE(query("SELECT * FROM patients").empty());
  const Record r = query("SELECT 1 AS b, 'x' AS a, 2.5 AS c, NULL AS d").front();
  // The columns keep the order of the statement and are not sorted by name.
  EXPECT_EQ(r.columns(), (QStringList{"b", "a", "c", "d"}));
  // Integers arrive as 64-bit values, even one as small as 1.
  EXPECT_EQ(r.value("b").typeId(), QMetaType::LongLong);
  EXPECT_EQ(r.text("a"), "x");
  EXPECT_EQ(r.real("c"), 2.5);
  EXPECT_TRUE(r.value("d").isNull());
  // text() turns a null into an empty string, so a caller who must tell the two apart has to look
  // at value().
  EXPECT_EQ(r.text("d"), "");
  // A column that is not in the result reads as null and raises no error, so a mistyped name looks
  // just like an empty value.
  EXPECT_TRUE(r.value("missing").isNull());
  EXPECT_THROW(query("SELECT * FROM nowhere"), DbError);
  // A placeholder without a value is an error. SQLite by itself would treat it as NULL.
  EXPECT_THROW(query("SELECT ?", {}), DbError);
}

TEST_F(SeededDb, QueryIntegersReadsTheFirstColumnOfEveryRowInOrder) {
  EXPECT_TRUE(query_integers("SELECT id FROM patients").empty());
  // This is 1099511627776, too large for 32 bits, so a narrowing on the way would change it.
  const qint64 big = qint64(1) << 40;
  // A NULL reads as 0 and cannot be told from a stored 0, and the second column is ignored. The
  // cast tells the server the type of the placeholder.
  EXPECT_EQ(
      query_integers("SELECT column1, 'x' FROM (VALUES (3), (NULL), (CAST(? AS BIGINT)), (-1)) AS v", {QVariant(big)}),
      (std::vector<qint64>{3, 0, big, -1}));
  EXPECT_THROW(query_integers("SELECT id FROM nowhere"), DbError);
}

TEST_F(SeededDb, EachRowHandsEveryRowInOrderAsItIsRead) {
  // Keeps a copy of what the callback saw, so that the rows can be compared after each_row has
  // returned.
  struct Seen {
    bool null;
    qint64 number;
    QString text;
    bool text_null;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  const qint64 big = qint64(1) << 40;
  each_row("SELECT column1, column2 FROM (VALUES (3, 'a'), (NULL, NULL), (CAST(? AS BIGINT), '随访'), (-1, '')) AS v",
           {QVariant(big)}, [&](const RowView& r) {
             // The fields are read by position, counted from 0, in the order of the selected
             // columns.
             seen.push_back({r.is_null(0), r.integer(0), r.text(1).toString(), r.is_null(1)});
           });
  // A NULL gives 0 and an empty text, just as a real 0 or '' would. Only is_null separates them,
  // as the second and fourth rows show for the text.
  EXPECT_EQ(seen,
            (std::vector<Seen>{
                {false, 3, "a", false}, {true, 0, "", true}, {false, big, "随访", false}, {false, -1, "", false}}));
  // There are no rows here, so the error has to come from the statement itself and not from the
  // callback.
  EXPECT_THROW(each_row("SELECT id FROM nowhere", {}, [](const RowView&) {}), DbError);
  EXPECT_THROW(each_row("SELECT ?", {}, [](const RowView&) {}), DbError);  // a value missing
  // A callback that throws stops the statement; the next one runs as usual.
  EXPECT_THROW(each_row("SELECT 1", {}, [](const RowView&) { throw std::runtime_error("stop"); }), std::runtime_error);
  EXPECT_EQ(query_integers("SELECT 2"), std::vector<qint64>{2});
}

TEST_F(SeededDb, RepeatedTextsInAColumnReadBackExactly) {
  // Neighbouring rows that differ only in case, in one non-ASCII character,
  // in length, or by a number or null between equal texts.
  const QVariantList values{"done", "done", "Done", "随访", "随访", "随访a", "", "", 7, "x", QVariant(), "x", "x"};
  // SQLite keeps each value's own kind; the server's column is text.
  execute(on_server() ? "CREATE TABLE texts (id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, v TEXT)"
                      : "CREATE TABLE texts (id INTEGER PRIMARY KEY, v)");
  for (const QVariant& v : values) execute("INSERT INTO texts (v) VALUES (?)", {v});
  QVariantList read;
  for (const Record& r : query("SELECT v FROM texts ORDER BY id")) read << r.value("v");
  // Must stop on a mismatch, because the loop below indexes both lists with the same position.
  ASSERT_EQ(read.size(), values.size());
  for (qsizetype i = 0; i < values.size(); ++i) {
    // A null and an empty text both turn into an empty string, so the next comparison alone would
    // let one pass for the other.
    EXPECT_EQ(read[i].isNull(), values[i].isNull()) << i;
    EXPECT_EQ(read[i].toString(), values[i].toString()) << i;
  }
  // Position 6 is the first empty text, which must come back as a string and not as a null.
  EXPECT_EQ(read[6].typeId(), QMetaType::QString);
  // Position 8 is the number 7. The SQLite column is declared without a type and so leaves it an
  // integer; the server stores it as text.
  EXPECT_EQ(read[8].typeId(), on_server() ? QMetaType::QString : QMetaType::LongLong);
}

TEST_F(SeededDb, RowsOfOneQueryShareTheirColumnNamesUntilOneChanges) {
  Records rows = query("SELECT id, username FROM users ORDER BY id");
  ASSERT_EQ(rows.size(), 4u);
  // Compares addresses and not contents: the first and last row must hold the very same list of
  // names.
  EXPECT_EQ(rows[0].columns().constData(), rows[3].columns().constData());
  // Adding a column has to give this row its own list first. Otherwise the name would appear in
  // its neighbours, which have no value for it.
  rows[1].set("extra", 7);
  EXPECT_EQ(rows[1].columns(), (QStringList{"id", "username", "extra"}));
  EXPECT_EQ(rows[0].columns(), (QStringList{"id", "username"}));
  EXPECT_EQ(rows[2].columns(), (QStringList{"id", "username"}));
  EXPECT_TRUE(rows[0].value("extra").isNull());
  EXPECT_EQ(rows[3].text("username"), "nurse");
  // Two names with one value are refused, so names and values of a record built this way have
  // equal length.
  EXPECT_THROW(Record({"a", "b"}, {1}), std::invalid_argument);
}

TEST_F(SeededDb, TransactionCommitsAllOrNothing) {
  // The second insert breaks the unique patient_no. The error leaves the callback, undoes the
  // first insert and still reaches the caller, so the count below is 0 and not 1.
  EXPECT_THROW(transaction([](Connection& c) {
                 c.execute("INSERT INTO patients (patient_no, name) VALUES ('T1', 'a')");
                 c.execute("INSERT INTO patients (patient_no, name) VALUES ('T1', 'b')");
               }),
               DbError);
  EXPECT_EQ(count("patients"), 0);
  transaction([](Connection& c) {
    c.execute("INSERT INTO patients (patient_no, name) VALUES ('T1', 'a')");
    c.execute("INSERT INTO patients (patient_no, name) VALUES ('T2', 'b')");
  });
  EXPECT_EQ(count("patients"), 2);
}

TEST_F(DbTest, UnwritableDataFolderFailsAndLeavesNothingBehind) {
  // A file standing where the image folder belongs stops root as well.
  ASSERT_TRUE(QDir().mkpath(data_dir()));
  // An ordinary file takes the name that the image folder needs, so the folder cannot be created.
  QFile blocker(image_dir());
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_THROW(init_db(), DbError);
  // Hidden entries are listed too, so a leftover file starting with a dot would not go unnoticed.
  // Only the blocking file itself may remain.
  QStringList left = QDir(data_dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  left.removeOne("settings.ini");  // naming the server, when the tests run on one
  EXPECT_EQ(left, QStringList{"images"});
  if (geteuid() != 0 && !on_server()) {  // root writes through permission bits
    // Removes the folder made above, so that init_db would have to create it inside the read-only
    // home.
    ASSERT_TRUE(QDir(data_dir()).removeRecursively());
    ASSERT_EQ(::chmod(home().toLocal8Bit().constData(), 0555), 0);
    // This expectation does not end the test when it fails, so the permissions are restored below
    // either way and the temporary home can be cleaned up.
    EXPECT_THROW(init_db(), DbError);
    ::chmod(home().toLocal8Bit().constData(), 0755);
    EXPECT_FALSE(QFileInfo::exists(data_dir()));
  }
}

TEST_F(DbTest, DatabasePathThatIsAFolderFailsAndKeepsTheFolder) {
  if (on_server()) GTEST_SKIP() << "the SQLite file";
  // Makes a folder under the very name that the database file should have.
  ASSERT_TRUE(QDir().mkpath(db_path()));
  EXPECT_THROW(init_db(), DbError);
  // Cleaning up after the failure must not remove what was there before.
  EXPECT_TRUE(QFileInfo(db_path()).isDir());
}

TEST_F(DbTest, CorruptDatabaseFileIsNotRemoved) {
  if (on_server()) GTEST_SKIP() << "the SQLite file";
  ASSERT_TRUE(QDir().mkpath(data_dir()));
  QFile f(db_path());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // These bytes lack the header of an SQLite file, so opening it as a database fails.
  f.write(QByteArray(4096, 'x'));
  f.close();
  EXPECT_THROW(init_db(), DbError);
  // The unchanged size shows that the file was neither deleted nor replaced by a new database, so
  // its contents stay available for a rescue.
  EXPECT_EQ(QFileInfo(db_path()).size(), 4096);
}

TEST(FileExtension, ComesFromTheBaseNameOnly) {
  // The extension runs from the last dot of the base name, includes that dot and is lower-cased:
  // "archive.tar.GZ" gives ".gz". Both slash and backslash end a folder name. A name that starts
  // with its only dot is all extension, and a trailing dot gives just ".".
  const struct {
    const char* path;
    const char* ext;
  } cases[] = {
      {"/home/u/photo.JPG", ".jpg"},
      {"/home/u/scan.2024/photo", ""},  // the folder's dot is not the file's
      {"/home/u/a.b/c.d/x.Tiff", ".tiff"},
      {"C:\\pics.old\\scalp", ""},
      {"C:\\pics.old\\scalp.PNG", ".png"},
      {"/tmp/archive.tar.GZ", ".gz"},
      {"noext", ""},
      {"/tmp/trailing.", "."},
      {"/tmp/.png", ".png"},
      {"报告单.jpeg", ".jpeg"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_extension(QString::fromUtf8(c.path)), QString::fromUtf8(c.ext)) << c.path;
}
