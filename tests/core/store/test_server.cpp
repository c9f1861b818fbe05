// The database server behind the store: placeholders, value kinds, errors,
// ids, the kept connection, and creating and upgrading a server database.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>

#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "core/store/pg.h"
#include "core/store/schema.h"
#include "support/temp_home.h"

using namespace store;

namespace {

class ServerDb : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    if (!on_server()) GTEST_SKIP() << "runs when the tests run on a database server";
  }
};

class SeededServerDb : public ServerDb {
 protected:
  void SetUp() override {
    ServerDb::SetUp();
    if (!IsSkipped()) init_db();
  }
};

qint64 count(const QString& from) {
  return query("SELECT COUNT(*) AS n FROM " + from).front().integer("n").value_or(-1);
}

void write_settings(const QByteArray& text) {
  ASSERT_TRUE(make_private_dir(data_dir()));
  QFile f(data_dir() + "/settings.ini");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
  f.close();
  disconnect();
}

}  // namespace

TEST(Placeholders, AreNumberedOutsideQuotesAndComments) {
  const struct {
    const char* sql;
    const char* numbered;
    int count;
  } cases[] = {
      {"SELECT * FROM t WHERE a=? AND b IN (?,?)", "SELECT * FROM t WHERE a=$1 AND b IN ($2,$3)", 3},
      {"SELECT '?', \"odd?name\" FROM t WHERE a = ?", "SELECT '?', \"odd?name\" FROM t WHERE a = $1", 1},
      {"SELECT 'it''s ?' , ?", "SELECT 'it''s ?' , $1", 1},
      {"SELECT ? -- why?\n, ?", "SELECT $1 -- why?\n, $2", 2},
      {"SELECT /* a ? here */ ?", "SELECT /* a ? here */ $1", 1},
      {"SELECT 'unclosed ?", "SELECT 'unclosed ?", 0},
      {"SELECT 1", "SELECT 1", 0},
  };
  for (const auto& c : cases) {
    int n = -1;
    EXPECT_EQ(pg::numbered_placeholders(QString::fromUtf8(c.sql), &n), QString::fromUtf8(c.numbered)) << c.sql;
    EXPECT_EQ(n, c.count) << c.sql;
  }
}

TEST(ConnectionStrings, NameTheirHostAndLoseTheirPassword) {
  EXPECT_EQ(pg::host_of("postgresql://clinic:s3cret@db.ward.local:5433/folivra?sslmode=require"), "db.ward.local:5433");
  EXPECT_EQ(pg::host_of("host=10.0.0.5 dbname=folivra user=clinic password=s3cret"), "10.0.0.5");
  EXPECT_EQ(pg::host_of("postgresql:///folivra"), "localhost");
  EXPECT_EQ(pg::without_password("could not use s3cret here", "host=a password=s3cret"), "could not use ****** here");
  EXPECT_EQ(pg::without_password("nothing to hide", "host=a"), "nothing to hide");
}

using ServerSettings = TempHome;

TEST_F(ServerSettings, AnUnreachableServerNamesItsHostAndNeverThePassword) {
  write_settings("DATABASE_URL=postgresql://clinic:s3cret-pw@127.0.0.1:1/folivra?connect_timeout=3\n");
  EXPECT_EQ(engine(), Engine::Postgres);
  try {
    init_db();
    FAIL() << "connected to nothing";
  } catch (const ServerUnreachable& e) {
    EXPECT_EQ(e.host(), "127.0.0.1:1");
    EXPECT_FALSE(e.detail().isEmpty());
    EXPECT_FALSE(QString::fromUtf8(e.what()).contains("s3cret-pw")) << e.what();
  }
  EXPECT_FALSE(QFile::exists(db_path()));  // no SQLite file made instead
  write_settings("# no server\n");
  EXPECT_EQ(engine(), Engine::Sqlite);
}

// Whatever the department writes into the setting (TLS modes and files,
// time-outs, a name for the session) reaches the server's session as written.
TEST_F(ServerDb, SettingsWrittenIntoTheUrlReachTheSession) {
  write_settings("DATABASE_URL=" + server_url().toUtf8() + " application_name=ward3-desk sslmode=prefer\n");
  init_db();
  const Record session = query("SELECT current_setting('application_name') AS app").front();
  EXPECT_EQ(session.text("app"), "ward3-desk");
  // A mode the server cannot give is refused, never quietly dropped.
  write_settings("DATABASE_URL=" + server_url().toUtf8() + " sslmode=no-such-mode\n");
  EXPECT_THROW(init_db(), ServerUnreachable);
}

TEST_F(ServerDb, ColumnsAreWideIdsDoublePrecisionAndTheDeclaredDefaults) {
  init_db();
  const auto column = [](const char* table, const char* name) {
    return query(
               "SELECT data_type, is_identity, identity_generation, column_default, is_nullable "
               "FROM information_schema.columns WHERE table_schema = current_schema() "
               "AND table_name = ? AND column_name = ?",
               {QString::fromLatin1(table), QString::fromLatin1(name)})
        .front();
  };
  const Record id = column("patients", "id");
  EXPECT_EQ(id.text("data_type"), "bigint");
  EXPECT_EQ(id.text("is_identity"), "YES");
  EXPECT_EQ(id.text("identity_generation"), "BY DEFAULT");
  EXPECT_EQ(column("detections", "follicle_density").text("data_type"), "double precision");
  EXPECT_EQ(column("projects", "price").text("data_type"), "double precision");
  EXPECT_EQ(column("detections", "follicular_opening_lost").text("column_default"), "0");
  EXPECT_EQ(column("users", "status").text("column_default"), "'active'::text");
  EXPECT_EQ(column("users", "username").text("is_nullable"), "NO");
  // A measurement reads back as the double that was stored.
  execute("INSERT INTO patients (patient_no, name) VALUES ('M1', 'a')");
  execute("INSERT INTO detections (patient_id, follicle_density) VALUES (1, ?)", {1.1});
  EXPECT_EQ(query("SELECT follicle_density FROM detections").front().real("follicle_density"), 1.1);
  QStringList indexes;
  for (const Record& r : query("SELECT indexname FROM pg_indexes WHERE schemaname = current_schema() "
                               "AND indexname LIKE 'idx_%' ORDER BY indexname"))
    indexes << r.text("indexname");
  EXPECT_EQ(indexes.size(), 18) << indexes.join(' ').toStdString();
  EXPECT_TRUE(indexes.contains("idx_followups_status_due_date_patient_id_tier_voided_at"));
}

TEST_F(SeededServerDb, ValuesAreTypedByColumnTypeAndErrorsKeepTheirSqlstate) {
  const Record r = query(
                       "SELECT 7::int4 AS i4, 8::int8 AS i8, 2.5::float8 AS f8, 'x'::text AS t, "
                       "'\\x00ff'::bytea AS b, SUM(id) AS total, AVG(id) AS mean, true AS yes, NULL AS nothing "
                       "FROM users")
                       .front();
  EXPECT_EQ(r.value("i4").typeId(), QMetaType::LongLong);
  EXPECT_EQ(r.value("i8").toLongLong(), 8);
  EXPECT_EQ(r.value("f8").typeId(), QMetaType::Double);
  EXPECT_EQ(r.value("t").typeId(), QMetaType::QString);
  EXPECT_EQ(r.value("b").toByteArray(), QByteArray("\x00\xff", 2));
  EXPECT_EQ(r.value("total").typeId(), QMetaType::LongLong);  // a whole sum, as on SQLite
  EXPECT_EQ(r.real("mean"), 2.5);
  EXPECT_EQ(r.integer("yes"), 1);
  EXPECT_TRUE(r.value("nothing").isNull());
  // Bound values: whole numbers, reals, texts, bytes and null keep their kind.
  const Record b = query("SELECT ? AS i, ? AS d, ? AS t, ? AS b, ? AS n",
                         {qint64(1) << 40, 0.1, "随访", QByteArray("\x01\x00", 2), QVariant()})
                       .front();
  EXPECT_EQ(b.value("i").toLongLong(), qint64(1) << 40);
  EXPECT_EQ(b.real("d"), 0.1);
  EXPECT_EQ(b.text("t"), "随访");
  EXPECT_EQ(b.value("b").toByteArray(), QByteArray("\x01\x00", 2));
  EXPECT_TRUE(b.value("n").isNull());
  // A text never becomes SQL.
  execute("INSERT INTO patients (patient_no, name) VALUES (?, ?)", {"M1", "x'); DROP TABLE users; --"});
  EXPECT_EQ(count("users"), 4);
  const auto sqlstate_of = [](const QString& sql) {
    try {
      execute(sql);
    } catch (const DbError& e) {
      return e.sqlstate();
    }
    return std::string("none");
  };
  EXPECT_EQ(sqlstate_of("INSERT INTO patients (patient_no, name) VALUES ('M1', 'dup')"), "23505");
  EXPECT_EQ(sqlstate_of("INSERT INTO diagnosis (patient_id) VALUES (99)"), "23503");
  EXPECT_EQ(sqlstate_of("SELECT * FROM nowhere"), "42P01");
}

TEST_F(SeededServerDb, IdsComeFromTheInsertAndAreNeverHandedOutTwice) {
  const qint64 first = execute("INSERT INTO patients (patient_no, name) VALUES ('M1', 'a');");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(execute("INSERT INTO patients (id, patient_no, name) VALUES (10, 'M10', 'b')"), 10);
  EXPECT_EQ(execute("INSERT INTO patients (patient_no, name) VALUES ('M11', 'c')"), 11);
  execute("DELETE FROM patients WHERE id >= 10");
  EXPECT_EQ(execute("INSERT INTO patients (id, patient_no, name) VALUES (5, 'M5', 'd')"), 5);
  EXPECT_EQ(execute("INSERT INTO patients (patient_no, name) VALUES ('M12', 'e')"), 12);
  EXPECT_EQ(execute("UPDATE patients SET name = 'z'"), 0);
}

TEST_F(SeededServerDb, ALostConnectionIsOpenedAgainOnceOutsideATransaction) {
  const auto end_session = [] {
    const qint64 pid = *query("SELECT pg_backend_pid() AS pid").front().integer("pid");
    on_test_cluster(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
  };
  end_session();
  EXPECT_EQ(count("users"), 4);  // the statement went through on a new connection
  end_session();
  EXPECT_THROW(transaction([&](Connection& c) {
                 c.execute("INSERT INTO patients (patient_no, name) VALUES ('M1', 'a')");
                 end_session();
                 c.execute("INSERT INTO patients (patient_no, name) VALUES ('M2', 'b')");
               }),
               DbError);
  EXPECT_EQ(count("patients"), 0);  // nothing of the transaction is kept
}

TEST_F(ServerDb, AnOlderServerDatabaseIsUpgradedOnce) {
  get_conn().exec_script(
      "CREATE TABLE patients (id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, patient_no TEXT UNIQUE NOT "
      "NULL, name TEXT NOT NULL);"
      "INSERT INTO patients (patient_no, name) VALUES ('M1', '甲');"
      "CREATE TABLE detections (id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, patient_id BIGINT NOT NULL "
      "REFERENCES patients(id), visit_date TEXT, follicle_density DOUBLE PRECISION);"
      "INSERT INTO detections (patient_id, visit_date) VALUES (1, '2024-01-01');");
  init_db();
  const Record old = query("SELECT * FROM detections").front();
  EXPECT_EQ(old.integer("follicular_opening_lost"), 0);
  EXPECT_TRUE(old.contains("signs_json"));
  EXPECT_EQ(query("SELECT version FROM schema_version").front().integer("version"), 5);
  // Once recorded, the upgrade is not run again: an index dropped since stays dropped.
  execute("DROP INDEX idx_detections_patient_id");
  init_db();
  EXPECT_EQ(count("pg_indexes WHERE indexname = 'idx_detections_patient_id'"), 0);
  EXPECT_EQ(count("schema_version"), 1);
  EXPECT_EQ(count("patients"), 1);
}

TEST_F(ServerDb, WorkstationsStartingTogetherCreateAndSeedTheDatabaseOnce) {
  // Nothing is connected yet, so each child opens its own connection. A busy
  // timeout far shorter than the creation still lets every start wait its turn.
  const int busy = busy_timeout_ms();
  set_busy_timeout_ms(1);
  std::vector<pid_t> children;
  for (int i = 0; i < 4; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      try {
        init_db();
      } catch (...) {
        _exit(1);
      }
      _exit(0);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  set_busy_timeout_ms(busy);
  EXPECT_EQ(count("users"), 4);
  EXPECT_EQ(count("projects"), 6);
}

using ClockTest = TempHome;

// A workstation whose own clock is a year and a day behind: on SQLite its
// clock is the program's; on the server every stamp and "today" are the
// server's, read when the connection opens, also when it is opened anew.
TEST_F(ClockTest, OnTheServerStampsAndTodayFollowTheServersClock) {
  const QDateTime wrong = QDateTime::currentDateTime().addDays(-366);
  set_workstation_clock([wrong] { return wrong; });
  init_db();
  const QDateTime real = QDateTime::currentDateTime();
  if (!on_server()) {
    EXPECT_FALSE(follows_server());
    EXPECT_EQ(today(), wrong.toString("yyyy-MM-dd"));
    set_workstation_clock({});
    return;
  }
  EXPECT_TRUE(follows_server());
  const qint64 server_ms =
      query("SELECT (EXTRACT(EPOCH FROM clock_timestamp()) * 1000)::bigint AS ms").front().integer("ms").value_or(0);
  EXPECT_LT(std::abs(current_time().toMSecsSinceEpoch() - server_ms), 2000);
  EXPECT_LT(std::abs(current_time().secsTo(real)), 2);
  EXPECT_EQ(today(), real.toString("yyyy-MM-dd"));
  const qint64 id = execute("INSERT INTO operation_logs (action, ts) VALUES ('x', ?)", {now()});
  EXPECT_EQ(query("SELECT ts FROM operation_logs WHERE id = ?", {id}).front().text("ts").left(4),
            real.toString("yyyy"));
  // A lost connection opened again reads the server's time again (the one
  // read before is put out of date here).
  set_server_time(real.addDays(-30).toMSecsSinceEpoch());
  on_test_cluster(QStringLiteral("SELECT pg_terminate_backend(%1)")
                      .arg(*query("SELECT pg_backend_pid() AS pid").front().integer("pid")));
  query("SELECT 1 AS one");
  EXPECT_LT(std::abs(current_time().secsTo(real)), 5);
  disconnect();
  EXPECT_FALSE(follows_server());  // closed: the workstation's clock again
  EXPECT_EQ(today(), wrong.toString("yyyy-MM-dd"));
  set_workstation_clock({});
}
