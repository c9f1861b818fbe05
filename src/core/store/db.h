#pragma once
#include <QByteArrayList>
#include <QString>
#include <QStringList>
#include <QUtf8StringView>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

struct sqlite3;

// The only road to the database. Two engines sit behind it: the embedded
// default, one SQLite file in the data folder, where every call opens its own
// connection, turns foreign keys on, runs one statement, commits and closes;
// and a PostgreSQL server, chosen by DATABASE_URL in settings.ini, reached
// through one connection kept for the process. Statements are written once
// with "?" placeholders in SQL both engines read; what must differ between
// them stays in the store.
namespace store {

namespace pg {
class Session;
}

using Params = QVariantList;

// A failing statement: carries the engine's own message and, from the
// server, the SQLSTATE code.
class DbError : public std::runtime_error {
 public:
  explicit DbError(const std::string& what, std::string sqlstate = {})
      : std::runtime_error(what), sqlstate_(std::move(sqlstate)) {}
  const std::string& sqlstate() const { return sqlstate_; }

 private:
  std::string sqlstate_;
};

// The database server named in the settings cannot be reached: its host and
// the server's or libpq's text, with any password taken out.
class ServerUnreachable : public DbError {
 public:
  ServerUnreachable(const QString& host, const QString& detail)
      : DbError((host + QStringLiteral(": ") + detail).toStdString()), host_(host), detail_(detail) {}
  const QString& host() const { return host_; }
  const QString& detail() const { return detail_; }

 private:
  QString host_, detail_;
};

enum class Engine { Sqlite, Postgres };

// The engine the data folder's settings choose. Read again when the data
// folder changes.
Engine engine();

// Closes the kept server connection and forgets the settings read; the next
// statement reads them and connects again.
void disconnect();

// One result row: column name → value (text, whole number, real, or null),
// in the order of the result's columns.
class Record {
 public:
  Record() = default;
  // A row of `columns`, one value each. The rows of one query share one
  // list of column names (implicitly shared until a row changes its own).
  Record(QStringList columns, QVariantList values);
  void append(const QString& column, const QVariant& value);
  bool contains(const QString& column) const;
  // The value, or a null QVariant when the row has no such column.
  QVariant value(const QString& column) const;
  // The value as text; null reads as the empty text.
  QString text(const QString& column) const;
  std::optional<qint64> integer(const QString& column) const;
  std::optional<double> real(const QString& column) const;
  void set(const QString& column, const QVariant& value);
  const QStringList& columns() const { return columns_; }
  const QVariantList& values() const { return values_; }

 private:
  QStringList columns_;
  QVariantList values_;
};

using Records = std::vector<Record>;

// The current row of a statement being stepped, read where the engine keeps
// it: valid only during the call it is handed to.
class RowView {
 public:
  virtual ~RowView() = default;
  virtual bool is_null(int column) const = 0;
  // The value as a whole number; null reads as 0.
  virtual qint64 integer(int column) const = 0;
  // The value as UTF-8 text, without a copy; null reads as the empty text.
  virtual QUtf8StringView text(int column) const = 0;
};

// Called with each result row of a statement as it is read.
using RowFn = std::function<void(const RowView&)>;

struct ConnectionPlace;

// An open connection; closed when it goes out of scope (a server connection
// is the process's kept one, and stays open).
class Connection {
 public:
  enum Mode { ReadWrite, ReadOnly };
  // A connection to the SQLite file at `path` (created when missing, unless
  // it is opened read-only).
  explicit Connection(const QString& path, Mode mode = ReadWrite);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&&) = delete;
  bool on_server() const { return pg_ != nullptr; }

  Records query(const QString& sql, const Params& params = {});
  // The first column of every result row as a whole number (null reads as
  // 0): a long list of ids without a Record per row.
  std::vector<qint64> query_integers(const QString& sql, const Params& params = {});
  // Hands every result row to `fn` as it is stepped: a long list goes
  // straight into what shows it, without a Record per row.
  void each_row(const QString& sql, const Params& params, const RowFn& fn);
  // Every result row's cells as bytes, for columns of text and bytes only
  // (a picture's bytes come without the server's hex form): a text as its
  // UTF-8, null as a null QByteArray.
  std::vector<QByteArrayList> query_bytes(const QString& sql, const Params& params = {});
  // Runs one statement and returns the id of the row an INSERT added (on the
  // server the store adds RETURNING id itself).
  qint64 execute(const QString& sql, const Params& params = {});
  // Runs several statements separated by semicolons, without parameters.
  void exec_script(const QString& sql);

 private:
  friend void backup_to(const QString& target);
  friend Connection get_conn();
  friend void transaction(const std::function<void(Connection&)>& fn);
  friend void with_own_connection(const ConnectionPlace& place, const std::function<void(Connection&)>& fn);
  explicit Connection(pg::Session* session) : pg_(session) {}
  sqlite3* db_ = nullptr;
  pg::Session* pg_ = nullptr;  // the kept server connection, not owned
};

// On SQLite: creates the data folder, opens the database file (created when
// missing), sets the busy timeout and turns foreign-key enforcement on. On
// the server: the kept connection, connected when it is not yet (throws
// ServerUnreachable when that fails).
Connection get_conn();

Records query(const QString& sql, const Params& params = {});
std::vector<qint64> query_integers(const QString& sql, const Params& params = {});
void each_row(const QString& sql, const Params& params, const RowFn& fn);
std::vector<QByteArrayList> query_bytes(const QString& sql, const Params& params = {});
qint64 execute(const QString& sql, const Params& params = {});

// Where the database is: the server's connection string, or the SQLite file.
struct ConnectionPlace {
  QString url, file;
};
ConnectionPlace connection_place();
// Runs fn on a connection of its own to `place` (read beforehand on the GUI
// thread), for a read on a worker thread that must not share the process's:
// on SQLite the file opened read-only, on the server a session of its own
// (leaving the store's clock alone), closed when fn returns. Throws DbError.
void with_own_connection(const ConnectionPlace& place, const std::function<void(Connection&)>& fn);

// Runs fn on one connection inside one transaction: either every statement
// of it is committed or, when fn throws, none is (the error is re-thrown).
// On SQLite it takes the write lock at once; transactions do not nest.
void transaction(const std::function<void(Connection&)>& fn);

// Copies the database file into `target` with SQLite's online backup API,
// so that a copy taken while another process writes, or after a writer died
// mid-transaction, is still a consistent database. The copy is made under a
// temporary name beside `target`, checked with PRAGMA integrity_check, given
// the database's permission bits and times, synced and renamed over
// `target`; on any failure the partial file is removed and DbError thrown.
void backup_to(const QString& target);

// How many statements (query, query_integers, execute) this process has run,
// on either engine: what a screen costs on a network, where each is a round
// trip. A transaction adds its BEGIN and COMMIT, which are not counted.
quint64 statements_run();

// The server process that serves this program's kept connection (0 when
// there is none): a change announced by it is this program's own.
int server_process_id();

// How long a statement waits for a file (on the server: a table or row)
// locked by another process.
int busy_timeout_ms();
void set_busy_timeout_ms(int ms);

}  // namespace store
