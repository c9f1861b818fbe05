#pragma once
#include <gtest/gtest.h>
#include <QString>
#include <QTemporaryDir>

// Gives each test its own empty data folder through FOLIVRA_HOME and the
// cheapest password-hash cost, and unfixes the clock afterwards.
//
// When FOLIVRA_TEST_SERVER holds the libpq connection string of a throwaway
// PostgreSQL cluster (without dbname; tools/test starts one), each test also
// gets a fresh database of its own on it, named by DATABASE_URL in the data
// folder's settings.ini, and dropped after the test.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  QString home() const { return dir_.path(); }
  // Whether this run's tests use the database server.
  static bool on_server();
  // The connection string of the test's server database (empty on SQLite).
  QString server_url() const { return server_url_; }

 private:
  QTemporaryDir dir_;
  QString server_db_;
  QString server_url_;
};

// The same, with the database already created and seeded.
class SeededHome : public TempHome {
 protected:
  void SetUp() override;
};

// Runs one statement on the test cluster's maintenance database, outside the
// program's own connection (creating and dropping databases, ending another
// session). Fails the test on an error.
void on_test_cluster(const QString& sql);
