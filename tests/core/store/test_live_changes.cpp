/*
 * Checks the store's change notices against a database server, then its row versions. The
 * LiveChanges fixture pairs a ChangeFeed in this process with an OtherSession that writes over its
 * own libpq connection. What the feed emits collects in batches, and next_batch() runs the event
 * loop until one more arrives, so a test provokes a batch and reads it before provoking the next.
 * The row version test needs no feed: it writes through write_if_unchanged and expects
 * RecordChanged once the row differs from what was read.
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <QSet>
#include <QTest>

#include "core/store/changes.h"
#include "core/store/db.h"
#include "core/store/row_version.h"
#include "core/store/schema.h"
#include "support/temp_home.h"

namespace {

using store::Change;

// A table name alone is a change without a patient. An empty table name, a patient that is no
// number or a third word makes the whole payload invalid.
TEST(ChangeNotice, ReadsTableAndPatient) {
  const struct {
    const char* payload;
    std::optional<Change> want;
  } cases[] = {
      {"followups 12", Change{QStringLiteral("followups"), 12}},
      {"users", Change{QStringLiteral("users"), std::nullopt}},
      {"", std::nullopt},
      {"followups x", std::nullopt},
      {"followups 1 2", std::nullopt},
      {" 3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(store::parse_change(QString::fromUtf8(c.payload)), c.want) << c.payload;
}

// Another workstation: a connection of its own to the test's database.
struct OtherSession {
  PGconn* conn;
  explicit OtherSession(const QString& url) : conn(PQconnectdb(url.toUtf8().constData())) {
    // libpq prints server notices to stderr by default; the empty processor keeps them out of the
    // test output.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
  }
  ~OtherSession() { PQfinish(conn); }
  void run(const char* sql) const {
    // PQexec takes several statements in one string and returns only the last result, which lets a
    // test send BEGIN to ROLLBACK in one call.
    PGresult* r = PQexec(conn, sql);
    const ExecStatusType s = PQresultStatus(r);
    EXPECT_TRUE(s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) << sql << ": " << PQresultErrorMessage(r);
    PQclear(r);
  }
};

struct LiveChanges : SeededHome {
  std::unique_ptr<store::ChangeFeed> feed;
  std::unique_ptr<OtherSession> other;
  // One element per changed signal. The slots capture this, so TearDown destroys the feed before
  // the fixture's members go.
  QList<QList<Change>> batches;
  int resumed = 0;

  void SetUp() override {
    if (!on_server()) GTEST_SKIP() << "change notices come from a database server";
    SeededHome::SetUp();
    feed = std::make_unique<store::ChangeFeed>();
    QObject::connect(feed.get(), &store::ChangeFeed::changed, [this](const QList<Change>& c) { batches << c; });
    QObject::connect(feed.get(), &store::ChangeFeed::resumed, [this] { ++resumed; });
    // Listening is set up in the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed->listening(); }, 5000));
    other = std::make_unique<OtherSession>(server_url());
    ASSERT_EQ(PQstatus(other->conn), CONNECTION_OK);
    // Written on the program's own connection, so no test expects a batch for it.
    store::execute(
        QStringLiteral("INSERT INTO patients (id, patient_no, name) VALUES (1, 'M1', '甲'), (2, 'M2', '乙')"));
  }
  void TearDown() override {
    other.reset();
    feed.reset();
    SeededHome::TearDown();
  }
  // The next batch that arrives, as a set.
  QSet<QString> next_batch() {
    // run() blocks without turning the event loop, so a notice it caused is still undelivered here
    // and counts as new.
    const qsizetype before = batches.size();
    // On a timeout the placeholder makes the failed comparison say that nothing came.
    if (!QTest::qWaitFor([&] { return batches.size() > before; }, 5000)) return {QStringLiteral("(none arrived)")};
    QSet<QString> out;
    // A set drops order and repeats: a change with a patient reads "followups 1", one without
    // reads "users".
    for (const Change& c : batches[before])
      out << c.table + (c.patient_id ? QStringLiteral(" %1").arg(*c.patient_id) : QString());
    return out;
  }
};

TEST_F(LiveChanges, OneNoticePerPatientAndStatementOfOtherSessionsCommits) {
  // This program's own write is left out: the first batch is the other's.
  store::execute(QStringLiteral("INSERT INTO followups (patient_id, status) VALUES (1, 'pending')"));
  // Three rows for two patients: patient 1 appears twice but is announced once.
  other->run("INSERT INTO followups (patient_id, status) VALUES (1, 'pending'), (1, 'pending'), (2, 'pending')");
  EXPECT_EQ(next_batch(), (QSet<QString>{"followups 1", "followups 2"}));

  other->run("UPDATE users SET department = '门诊' WHERE username = 'nurse'");
  EXPECT_EQ(next_batch(), QSet<QString>{"users"});
  // In patients itself the row's own id is the patient.
  other->run("UPDATE patients SET phone = '1' WHERE id = 2");
  EXPECT_EQ(next_batch(), QSet<QString>{"patients 2"});
  other->run("DELETE FROM followups WHERE patient_id = 2");
  EXPECT_EQ(next_batch(), QSet<QString>{"followups 2"});

  // Nothing of a transaction rolled back, nothing of one that changed no row.
  other->run("BEGIN; INSERT INTO followups (patient_id, status) VALUES (2, 'pending'); ROLLBACK");
  other->run("UPDATE followups SET status = 'done' WHERE patient_id = 99");
  // Serves as a marker: had either statement above sent a notice, followups would turn up in the
  // batch read next.
  other->run("INSERT INTO efficacy (patient_id) VALUES (1)");
  EXPECT_EQ(next_batch(), QSet<QString>{"efficacy 1"});
}

TEST_F(LiveChanges, StartingAgainAnnouncesTablesAddedSinceAndNoneTwice) {
  // Created after the fixture's setup, so only the second init_db() can make this table announce
  // its changes.
  other->run("CREATE TABLE extra_rows (id BIGINT PRIMARY KEY, patient_id BIGINT)");
  EXPECT_NO_THROW(store::init_db());
  other->run("INSERT INTO extra_rows VALUES (1, 2)");
  EXPECT_EQ(next_batch(), QSet<QString>{"extra_rows 2"});
  // next_batch() would hide a doubled notice, so the triggers are counted: still three on
  // followups after the second start.
  const store::Records triggers = store::query(
      QStringLiteral("SELECT COUNT(*) AS n FROM pg_trigger WHERE tgrelid = 'followups'::regclass AND tgname LIKE "
                     "'folivra_note%'"));
  EXPECT_EQ(triggers.front().integer(QStringLiteral("n")), 3);
}

TEST_F(LiveChanges, ListensAgainAfterTheConnectionIsLost) {
  // Ends every other connection to this database, the feed's included; only the session running
  // the statement survives.
  other->run(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
      "WHERE datname = current_database() AND pid <> pg_backend_pid()");
  ASSERT_TRUE(QTest::qWaitFor([&] { return resumed == 1; }, 10000));
  EXPECT_TRUE(feed->listening());
  other->run("INSERT INTO followups (patient_id, status) VALUES (2, 'pending')");
  EXPECT_EQ(next_batch(), QSet<QString>{"followups 2"});
}

using RowVersions = SeededHome;

TEST_F(RowVersions, AWriteGoesThroughOnlyWhileTheRowIsAsItWasRead) {
  const qint64 id = store::execute(QStringLiteral("INSERT INTO patients (patient_no, name) VALUES ('M1', '甲')"));
  EXPECT_TRUE(store::row_version(QStringLiteral("patients"), id + 1).isEmpty());
  const store::RowVersion read = store::row_version(QStringLiteral("patients"), id);
  ASSERT_FALSE(read.isEmpty());
  EXPECT_EQ(store::row_version(QStringLiteral("patients"), id), read);

  // Returns the version after the write, which the next write must present.
  const auto rename = [&](const store::RowVersion& seen, const QString& name) {
    return store::write_if_unchanged(QStringLiteral("patients"), id, seen, [&] {
      store::execute(QStringLiteral("UPDATE patients SET name=? WHERE id=?"), {name, id});
    });
  };
  const store::RowVersion after = rename(read, QStringLiteral("乙"));
  EXPECT_NE(after, read);
  EXPECT_EQ(after, store::row_version(QStringLiteral("patients"), id));

  // Another write since the form was filled: refused, nothing written.
  EXPECT_THROW(rename(read, QStringLiteral("丙")), store::RecordChanged);
  // Changes a column rename() never touches: the version covers the whole row, not just the name.
  store::execute(QStringLiteral("UPDATE patients SET phone='139' WHERE id=?"), {id});
  EXPECT_THROW(rename(after, QStringLiteral("丁")), store::RecordChanged);
  EXPECT_EQ(store::query(QStringLiteral("SELECT name FROM patients WHERE id=?"), {id}).front().text("name"),
            QStringLiteral("乙"));
  // A row gone is no row to overwrite.
  store::execute(QStringLiteral("DELETE FROM patients WHERE id=?"), {id});
  EXPECT_THROW(rename(after, QStringLiteral("戊")), store::RecordChanged);
  EXPECT_THROW(store::row_version(QStringLiteral("patients; DROP TABLE users"), id), std::invalid_argument);
}

}  // namespace
