/*
 * Makes database writes fail or wait, using the SQL of the engine in use. refuse_writes leaves a
 * trigger in the database, while HeldLock opens a second connection whose unfinished transaction
 * holds the lock.
 */
#include "support/faults.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <optional>

#include "core/store/db.h"
#include "core/store/paths.h"
#include "core/store/settings.h"

void refuse_writes(const QString& table, const QString& event, const QString& message) {
  // For example refuse_patients_insert; asking twice for the same table and event fails, as the
  // name is taken.
  const QString name = QStringLiteral("refuse_%1_%2").arg(table, event.toLower());
  if (store::engine() == store::Engine::Sqlite) {
    store::execute(QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 BEGIN SELECT RAISE(ABORT, '%4'); END")
                       .arg(name, event, table, message));
    return;
  }
  store::get_conn().exec_script(
      QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION '%2'; END $$; "
                     "CREATE TRIGGER %1 BEFORE %3 ON %4 FOR EACH ROW EXECUTE FUNCTION %1();")
          .arg(name, message, event, table));
}

struct HeldLock::Impl {
  std::optional<store::Connection> sqlite;
  PGconn* server = nullptr;
  // Closing the connection rolls back its transaction and so frees the locks. PQfinish accepts the
  // null left under SQLite.
  ~Impl() { PQfinish(server); }
};

HeldLock::HeldLock() : impl_(std::make_unique<Impl>()) {
  if (store::engine() == store::Engine::Sqlite) {
    impl_->sqlite.emplace(store::db_path());
    // EXCLUSIVE takes the lock at once, not at the first write.
    impl_->sqlite->exec_script(QStringLiteral("BEGIN EXCLUSIVE"));
    return;
  }
  // A connection of its own, so that a forked process holding the lock never
  // touches the program's.
  impl_->server = PQconnectdb(store::database_url().toUtf8().constData());
  // Yields a list such as "images, patients", ready for LOCK TABLE.
  PGresult* res = PQexec(impl_->server,
                         "SELECT string_agg(tablename, ', ') FROM pg_tables "
                         "WHERE schemaname = current_schema()");
  const QString tables = QString::fromUtf8(PQgetvalue(res, 0, 0));
  PQclear(res);
  res = PQexec(impl_->server,
               QStringLiteral("BEGIN; LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(tables).toUtf8().constData());
  EXPECT_EQ(PQresultStatus(res), PGRES_COMMAND_OK) << PQresultErrorMessage(res);
  PQclear(res);
}

// Defined here, where Impl is complete, as unique_ptr needs to delete it.
HeldLock::~HeldLock() = default;
