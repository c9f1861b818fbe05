/*
 * Points the program at a throwaway data folder before each test and, when a test server is
 * configured, at a database created for that test. The environment and settings.ini are written
 * before the program connects, and its connection is closed before the database is dropped.
 * Creating and dropping go through a separate libpq connection to the maintenance database.
 */
#include "support/temp_home.h"

#include <libpq-fe.h>
#include <sodium.h>
#include <unistd.h>

#include <QFile>

#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/store/passwords.h"
#include "core/store/paths.h"
#include "core/store/schema.h"

namespace {

QString test_server() { return QString::fromLocal8Bit(qgetenv("FOLIVRA_TEST_SERVER")); }

// The maintenance connection, kept for the test process.
PGconn* maintenance() {
  static PGconn* conn = nullptr;
  if (conn && PQstatus(conn) == CONNECTION_OK) return conn;
  // PQfinish accepts null, so the first call and a lost connection take the same path. The new
  // connection may have failed too, so callers check its status.
  PQfinish(conn);
  conn = PQconnectdb((test_server() + QStringLiteral(" dbname=postgres")).toUtf8().constData());
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  return conn;
}

}  // namespace

bool TempHome::on_server() { return !test_server().isEmpty(); }

void on_test_cluster(const QString& sql) {
  PGconn* c = maintenance();
  ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
  PGresult* r = PQexec(c, sql.toUtf8().constData());
  const ExecStatusType s = PQresultStatus(r);
  // Copied before PQclear, which frees the message along with the result.
  const std::string err = PQresultErrorMessage(r);
  PQclear(r);
  ASSERT_TRUE(s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) << sql.toStdString() << ": " << err;
}

void TempHome::SetUp() {
  ASSERT_TRUE(dir_.isValid());
  qputenv("FOLIVRA_HOME", dir_.path().toLocal8Bit());
  store::set_hash_cost(crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN);
  store::disconnect();
  if (!on_server()) return;
  static int serial = 0;
  // The process id keeps test processes running side by side apart: process 4711 names its second
  // database t4711_2.
  server_db_ = QStringLiteral("t%1_%2").arg(::getpid()).arg(++serial);
  // A file copy of the empty template is the quickest new database.
  on_test_cluster(QStringLiteral("CREATE DATABASE %1 STRATEGY FILE_COPY").arg(server_db_));
  server_url_ = test_server() + QStringLiteral(" dbname=") + server_db_;
  ASSERT_TRUE(store::make_private_dir(store::data_dir()));
  QFile settings(store::data_dir() + QStringLiteral("/settings.ini"));
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write("DATABASE_URL=" + server_url_.toUtf8() + "\n");
}

void TempHome::TearDown() {
  store::set_fixed_time(std::nullopt);
  store::set_workstation_clock({});
  store::disconnect();
  // FORCE ends sessions still open on the database, which would otherwise block the drop.
  if (!server_db_.isEmpty()) on_test_cluster(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(server_db_));
  qunsetenv("FOLIVRA_HOME");
}

void SeededHome::SetUp() {
  TempHome::SetUp();
  store::init_db();
}
