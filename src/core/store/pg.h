#pragma once
#include <QByteArrayList>
#include <QString>
#include <vector>

#include "core/store/db.h"

struct pg_conn;

// The database server side of the store (libpq). Only db.cpp and schema.cpp
// use it; callers see store::query and friends.
namespace store::pg {

// The process's one kept connection to the server a libpq connection string
// (URI or keyword form) names. Statements are sent with their parameters
// bound, never spliced; a connection found lost is opened again once per
// statement, outside a transaction.
class Session {
 public:
  // Whether the session carries the store's clock (the process's kept
  // session), or is one apart for a read on another thread, which leaves
  // the clock alone.
  enum class Clock { Carried, LeftAlone };
  // Connects; throws ServerUnreachable when the server cannot be reached.
  explicit Session(QString conninfo, Clock clock = Clock::Carried);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Records query(const QString& sql, const Params& params);
  std::vector<qint64> query_integers(const QString& sql, const Params& params);
  // Hands each row of the result to `fn`, read in place.
  void each_row(const QString& sql, const Params& params, const RowFn& fn);
  // Every row's cells as the server's binary form of their values: a text
  // as its UTF-8, bytes as they are, without the hex form's double size.
  std::vector<QByteArrayList> query_bytes(const QString& sql, const Params& params);
  // An INSERT is sent with RETURNING id and answers the new id; anything
  // else answers 0.
  qint64 execute(const QString& sql, const Params& params);
  void exec_script(const QString& sql);
  bool in_transaction() const;
  // How long a statement waits for a row or table another session locked.
  void set_lock_timeout(int ms);
  const QString& conninfo() const { return conninfo_; }
  // The server process at the other end (0 when not connected).
  int backend_pid() const;

 private:
  struct Result;
  Result run(const QString& sql, const Params& params, int result_format = 0);
  void connect();
  // Sets the store's clock to the server's (clock.h).
  void read_server_time();
  [[noreturn]] void fail_with_connection_error() const;
  QString scrub(const QString& text) const;

  QString conninfo_;
  Clock clock_;
  QString password_;  // scrubbed from every message
  pg_conn* conn_ = nullptr;
};

// "?" placeholders as "$1", "$2", …, outside quoted texts, quoted names and
// comments; `count`, when given, receives how many there are.
QString numbered_placeholders(const QString& sql, int* count = nullptr);

// The host a connection string names ("localhost" when it names none, the
// socket folder for a local socket).
QString host_of(const QString& conninfo);

// `text` with the connection string's password, if it holds one, replaced.
QString without_password(const QString& text, const QString& conninfo);

// The password a connection string holds (empty when none).
QString password_of(const QString& conninfo);

// The connection string in keyword form, without its password: what a
// client program is given on its command line.
QString conninfo_without_password(const QString& conninfo);

}  // namespace store::pg
