/*
 * Runs SQL on an SQLite file or a PostgreSQL session, depending on whether the settings hold a
 * server URL. The free functions take a Connection from get_conn() and call its member of the same
 * name, which passes the work to the session when pg_ is set and otherwise prepares, binds and
 * steps a statement on db_. On SQLite each such call opens and closes its own connection; on the
 * server they share g_session. The settings read, the session and the busy timeout are unlocked
 * globals, so worker threads go through with_own_connection().
 */
#include "core/store/db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QAnyStringView>
#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <memory>

#include "core/store/files.h"
#include "core/store/paths.h"
#include "core/store/pg.h"
#include "core/store/settings.h"

namespace store {
namespace {

int g_busy_timeout_ms = 3000;
// Atomic because connections used on worker threads count their statements here too.
std::atomic<quint64> g_statements = 0;

// The settings last read, for the data folder they were read in, and the
// kept server connection.
struct Chosen {
  // Tells "not read yet" from "read, and no server is named": url is empty in both cases.
  bool read = false;
  QString dir;
  QString url;
};
Chosen g_chosen;
std::unique_ptr<pg::Session> g_session;

// Settings are read again only when the data folder changes or disconnect() has cleared g_chosen,
// so an edit within the same folder goes unnoticed until then. The session is dropped first
// because it belongs to the old folder's URL.
const Chosen& chosen() {
  const QString dir = data_dir();
  if (!g_chosen.read || g_chosen.dir != dir) {
    g_session.reset();
    g_chosen = {true, dir, database_url()};
  }
  return g_chosen;
}

// Call it straight after the failing call: sqlite3_errmsg() describes the connection's latest
// error, and another call in between could replace it.
[[noreturn]] void fail(sqlite3* db, const QString& what) {
  const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
  throw DbError((what.isEmpty() ? msg : what + QStringLiteral(": ") + msg).toStdString());
}

// `index` counts from 1, as SQLite numbers its placeholders.
void bind(sqlite3* db, sqlite3_stmt* st, int index, const QVariant& v) {
  int rc = SQLITE_OK;
  if (!v.isValid() || v.isNull()) {
    rc = sqlite3_bind_null(st, index);
  } else {
    switch (v.typeId()) {
      case QMetaType::Bool:
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::Long:
      case QMetaType::LongLong:
      case QMetaType::ULongLong:
        // SQLite has one integer type, signed 64-bit, and no boolean: true is stored as 1.
        rc = sqlite3_bind_int64(st, index, v.toLongLong());
        break;
      case QMetaType::Double:
      case QMetaType::Float:
        rc = sqlite3_bind_double(st, index, v.toDouble());
        break;
      case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. Without it the statement
        // would point into `b`, which is gone before the first step.
        rc = sqlite3_bind_blob(st, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        break;
      }
      // Text, and any other type in its toString() form: a QDate is stored as 2024-03-07.
      default: {
        const QByteArray u = v.toString().toUtf8();
        rc = sqlite3_bind_text(st, index, u.constData(), int(u.size()), SQLITE_TRANSIENT);
      }
    }
  }
  if (rc != SQLITE_OK) fail(db, QStringLiteral("bind"));
}

// The value of column i of the current row. A text equal to `above` (the
// value above it in its column) is returned as that one, sharing its
// storage: long lists ordered by a column repeat many texts (dates, tiers,
// status words), and allocating each anew dominates reading them.
QVariant column_value(sqlite3_stmt* st, int i, const QVariant& above = {}) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
      return QVariant(qlonglong(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT:
      return QVariant(sqlite3_column_double(st, i));
    case SQLITE_TEXT: {
      const QUtf8StringView text(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                 sqlite3_column_bytes(st, i));
      // `above` is not a text before the first row or after a null or number, so its type is
      // checked before the cast. The comparison allocates nothing: 2024-03-07, 2024-03-07,
      // 2024-03-08 down a column make two strings, not three.
      if (above.typeId() == QMetaType::QString &&
          QAnyStringView::equal(text, *static_cast<const QString*>(above.constData())))
        return above;
      return QVariant(text.toString());
    }
    case SQLITE_BLOB:
      return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i)));
    default:
      return QVariant();
  }
}

// A prepared statement that is finalised on every path, also when binding
// fails half way through the constructor.
struct Statement {
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> handle{nullptr, &sqlite3_finalize};
  Statement(sqlite3* db, const QString& sql, const Params& params) {
    const QByteArray u = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    // Only the first statement in `sql` is compiled; the null last argument means that text after
    // it is not reported. Several statements belong in exec_script().
    const int rc = sqlite3_prepare_v2(db, u.constData(), int(u.size()), &raw, nullptr);
    // Owned before the checks below can throw: the destructor of a half-built Statement does not
    // run, but that of its finished member does.
    handle.reset(raw);
    if (rc != SQLITE_OK) fail(db, {});
    // SQLite accepts blank or comment-only SQL without an error and returns no statement.
    if (!raw) throw DbError("empty statement");
    // SQLite would read an unbound placeholder as NULL without complaint, so two "?" with one
    // value must be refused here.
    if (sqlite3_bind_parameter_count(raw) != params.size()) throw DbError("wrong number of parameters");
    for (int i = 0; i < params.size(); ++i) bind(db, raw, i + 1, params[i]);
  }
  sqlite3_stmt* get() const { return handle.get(); }
};

// A row of an SQLite statement, read in place.
class SqliteRow final : public RowView {
 public:
  explicit SqliteRow(sqlite3_stmt* st) : st_(st) {}
  bool is_null(int column) const override { return sqlite3_column_type(st_, column) == SQLITE_NULL; }
  qint64 integer(int column) const override { return sqlite3_column_int64(st_, column); }
  // The view points into SQLite's buffer, which the next step invalidates. A null column gives a
  // null pointer, hence the length of 0.
  QUtf8StringView text(int column) const override {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st_, column));
    return QUtf8StringView(t, t ? sqlite3_column_bytes(st_, column) : 0);
  }

 private:
  sqlite3_stmt* st_;
};

}  // namespace

Record::Record(QStringList columns, QVariantList values) : columns_(std::move(columns)), values_(std::move(values)) {
  // Compares the members, since the parameters have already been moved from.
  if (columns_.size() != values_.size()) throw std::invalid_argument("a record needs one value per column");
}

void Record::append(const QString& column, const QVariant& value) {
  columns_.append(column);
  values_.append(value);
}

bool Record::contains(const QString& column) const { return columns_.contains(column); }

// The first match wins: when a join returns two columns named id, only the first can be reached by
// name. set() changes that same one.
QVariant Record::value(const QString& column) const {
  const qsizetype i = columns_.indexOf(column);
  return i < 0 ? QVariant() : values_[i];
}

QString Record::text(const QString& column) const {
  const QVariant v = value(column);
  return v.isNull() ? QString() : v.toString();
}

// Empty for a missing column, a null, and a text that is no whole number: "12" gives 12, "abc"
// gives nothing.
std::optional<qint64> Record::integer(const QString& column) const {
  const QVariant v = value(column);
  if (v.isNull()) return std::nullopt;
  bool ok = false;
  const qint64 n = v.toLongLong(&ok);
  return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<double> Record::real(const QString& column) const {
  const QVariant v = value(column);
  if (v.isNull()) return std::nullopt;
  bool ok = false;
  const double d = v.toDouble(&ok);
  return ok ? std::optional<double>(d) : std::nullopt;
}

void Record::set(const QString& column, const QVariant& value) {
  const qsizetype i = columns_.indexOf(column);
  if (i < 0)
    append(column, value);
  else
    values_[i] = value;
}

Connection::Connection(const QString& path, Mode mode) {
  const QByteArray u = QFile::encodeName(path);
  // A connection lives for one statement on the thread that opened it, so
  // it needs no lock of its own; locking on every column read costs a tenth
  // of reading a long list.
  const int flags = mode == ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // Even a failed open usually leaves a handle. It holds the message and must be closed here,
  // because the destructor does not run when the constructor throws. The message is copied out
  // before the close.
  if (sqlite3_open_v2(u.constData(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    const QString msg = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError(QStringLiteral("无法打开数据库 %1：%2").arg(path, msg).toStdString());
  }
  sqlite3_busy_timeout(db_, g_busy_timeout_ms);
  try {
    // Deleted rows (replaced password values among them) are overwritten,
    // whatever the system's SQLite was built with.
    exec_script(QStringLiteral("PRAGMA foreign_keys = ON; PRAGMA secure_delete = ON"));
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Connection::~Connection() {
  if (db_) sqlite3_close(db_);
}

// Clearing the source leaves one owner of db_; otherwise both destructors would close the same
// handle.
Connection::Connection(Connection&& other) noexcept : db_(other.db_), pg_(other.pg_) {
  other.db_ = nullptr;
  other.pg_ = nullptr;
}

Records Connection::query(const QString& sql, const Params& params) {
  ++g_statements;
  if (pg_) return pg_->query(sql, params);
  Statement s(db_, sql, params);
  Records rows;
  const int n = sqlite3_column_count(s.get());
  QStringList names;
  for (int i = 0; i < n; ++i) names.append(QString::fromUtf8(sqlite3_column_name(s.get(), i)));
  // The previous row's value for each column, which column_value() reuses when a text repeats;
  // invalid before the first row.
  std::vector<QVariant> above(static_cast<size_t>(n));
  for (;;) {
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) fail(db_, {});
    QVariantList values;
    values.reserve(n);
    for (int i = 0; i < n; ++i) {
      QVariant& last = above[static_cast<size_t>(i)];
      last = column_value(s.get(), i, last);
      values.append(last);
    }
    rows.emplace_back(names, std::move(values));
  }
  return rows;
}

std::vector<qint64> Connection::query_integers(const QString& sql, const Params& params) {
  ++g_statements;
  if (pg_) return pg_->query_integers(sql, params);
  Statement s(db_, sql, params);
  std::vector<qint64> values;
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) values.push_back(sqlite3_column_int64(s.get(), 0));
  // The loop stops at any code other than a row, so an error half way throws and the values
  // gathered so far are discarded.
  if (rc != SQLITE_DONE) fail(db_, {});
  return values;
}

void Connection::each_row(const QString& sql, const Params& params, const RowFn& fn) {
  if (pg_) return pg_->each_row(sql, params, fn);
  Statement s(db_, sql, params);
  const SqliteRow row(s.get());
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) fn(row);
  // Rows already handed to `fn` are not taken back when a later step fails, so a caller may have
  // seen part of the result before the exception.
  if (rc != SQLITE_DONE) fail(db_, {});
}

std::vector<QByteArrayList> Connection::query_bytes(const QString& sql, const Params& params) {
  ++g_statements;
  if (pg_) return pg_->query_bytes(sql, params);
  Statement s(db_, sql, params);
  const int n = sqlite3_column_count(s.get());
  std::vector<QByteArrayList> rows;
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    QByteArrayList cells;
    cells.reserve(n);
    for (int i = 0; i < n; ++i) {
      // On a number this call would make SQLite convert the value, leaving the type asked for
      // below undefined; that is why the columns must hold text or bytes.
      const auto* data = static_cast<const char*>(sqlite3_column_blob(s.get(), i));
      cells.append(sqlite3_column_type(s.get(), i) == SQLITE_NULL ? QByteArray()
                                                                  : QByteArray(data, sqlite3_column_bytes(s.get(), i)));
    }
    rows.push_back(std::move(cells));
  }
  if (rc != SQLITE_DONE) fail(db_, {});
  return rows;
}

qint64 Connection::execute(const QString& sql, const Params& params) {
  ++g_statements;
  if (pg_) return pg_->execute(sql, params);
  Statement s(db_, sql, params);
  int rc;
  // Steps to the end and ignores result rows, so that a statement which returns some is still run
  // to completion.
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) fail(db_, {});
  // This is the connection's latest insert, not necessarily this statement's: in a transaction, an
  // UPDATE after an INSERT that got id 7 returns 7 again. On a fresh connection an UPDATE returns
  // 0.
  return sqlite3_last_insert_rowid(db_);
}

void Connection::exec_script(const QString& sql) {
  if (pg_) return pg_->exec_script(sql);
  char* err = nullptr;
  // Stops at the first failing statement; those before it stay in effect unless the script runs
  // inside a transaction. SQLite allocates `err`, so it is freed once copied.
  if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
    const QString msg = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errmsg(db_));
    sqlite3_free(err);
    throw DbError(msg.toStdString());
  }
}

Engine engine() { return chosen().url.isEmpty() ? Engine::Sqlite : Engine::Postgres; }

// Clearing g_chosen forces a reread even in the same folder. A server Connection still in scope
// would be left pointing at the destroyed session, so none may be used afterwards.
void disconnect() {
  g_session.reset();
  g_chosen = {};
}

Connection get_conn() {
  const Chosen& c = chosen();
  if (!c.url.isEmpty()) {
    // If connecting throws, g_session stays empty and the next call tries again.
    if (!g_session) g_session = std::make_unique<pg::Session>(c.url);
    return Connection(g_session.get());
  }
  const QString dir = data_dir();
  if (!make_private_dir(dir)) throw DbError(QStringLiteral("无法创建数据文件夹 %1").arg(dir).toStdString());
  const QString path = db_path();
  if (!QFileInfo::exists(path)) {
    // A new database file is the owner's alone (SQLite would make it readable
    // by everyone); its journals take the same permission bits.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    // SQLite treats the empty file as a new database. If it could not be created, the Connection
    // below meets the same path and reports the failure.
    if (fd >= 0) ::close(fd);
  }
  return Connection(path);
}

// Returns its own strings, so a worker thread need not touch g_chosen, which chosen() may rewrite.
ConnectionPlace connection_place() {
  const Chosen& c = chosen();
  return {c.url, c.url.isEmpty() ? db_path() : QString()};
}

void with_own_connection(const ConnectionPlace& place, const std::function<void(Connection&)>& fn) {
  if (!place.url.isEmpty()) {
    pg::Session session(place.url, pg::Session::Clock::LeftAlone);
    Connection own(&session);
    fn(own);
    return;
  }
  // Opened read-only, a missing file is an error rather than being created.
  Connection own(place.file, Connection::ReadOnly);
  fn(own);
}

Records query(const QString& sql, const Params& params) { return get_conn().query(sql, params); }

std::vector<qint64> query_integers(const QString& sql, const Params& params) {
  return get_conn().query_integers(sql, params);
}

// The temporary connection lives until the last row has been handed over, so a slow `fn` keeps the
// read open.
void each_row(const QString& sql, const Params& params, const RowFn& fn) { get_conn().each_row(sql, params, fn); }

std::vector<QByteArrayList> query_bytes(const QString& sql, const Params& params) {
  return get_conn().query_bytes(sql, params);
}

qint64 execute(const QString& sql, const Params& params) { return get_conn().execute(sql, params); }

// `fn` must work through the Connection it is given. On SQLite the free functions open another
// connection, which stands outside this transaction and whose writes wait for its lock.
void transaction(const std::function<void(Connection&)>& fn) {
  Connection c = get_conn();
  // Needed on the server because get_conn() returns the same session inside `fn`. On SQLite a
  // nested call gets a second connection, whose BEGIN IMMEDIATE waits out the busy timeout and
  // throws.
  if (c.on_server() && c.pg_->in_transaction()) throw DbError("transactions do not nest");
  // SQLite takes the write lock at once, so that two writers wait for each
  // other instead of one failing half way; the server locks rows as written.
  c.exec_script(c.on_server() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
  try {
    fn(c);
    // Inside the try, so a COMMIT that fails is followed by a ROLLBACK too.
    c.exec_script(QStringLiteral("COMMIT"));
  } catch (...) {
    // An error from ROLLBACK is swallowed so that the throw below passes on the original one.
    try {
      c.exec_script(QStringLiteral("ROLLBACK"));
    } catch (...) {
      // The connection closes anyway, which rolls back what is still open.
    }
    throw;
  }
}

namespace {

// The destination connection of a backup; closed on every path.
struct RawConnection {
  sqlite3* db = nullptr;
  ~RawConnection() { sqlite3_close(db); }
};

// Expects `partial` to exist already: it is opened without SQLITE_OPEN_CREATE, so the permissions
// backup_to() gave it are kept.
void copy_pages(sqlite3* source, const QString& partial) {
  RawConnection dest;
  if (sqlite3_open_v2(QFile::encodeName(partial).constData(), &dest.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    fail(dest.db, partial);
  sqlite3_backup* b = sqlite3_backup_init(dest.db, "main", source, "main");
  if (!b) fail(dest.db, {});
  // One step copies every page under one read lock; a writer holding the
  // file makes it wait for the busy timeout and then fail.
  const int step = sqlite3_backup_step(b, -1);
  // Called before either result is checked, since it also releases the backup object after a
  // failed step.
  const int finish = sqlite3_backup_finish(b);
  if (step != SQLITE_DONE) throw DbError(sqlite3_errstr(step));
  if (finish != SQLITE_OK) fail(dest.db, {});
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(dest.db, "PRAGMA integrity_check", -1, &raw, nullptr) != SQLITE_OK) fail(dest.db, {});
  // Declared after `dest`, so the statement is finalised before its connection closes.
  const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> check(raw, &sqlite3_finalize);
  QStringList problems;
  while (sqlite3_step(raw) == SQLITE_ROW)
    problems << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)));
  // A sound database yields the single row "ok", a damaged one a row per problem. No rows at all,
  // as when the first step fails, also differs from that and throws.
  if (problems != QStringList{QStringLiteral("ok")})
    throw DbError(QStringLiteral("integrity_check: %1").arg(problems.join(QLatin1Char(' '))).toStdString());
}

}  // namespace

void backup_to(const QString& target) {
  const QString partial = target + QStringLiteral(".partial");
  const QByteArray from = QFile::encodeName(db_path());
  const QByteArray part = QFile::encodeName(partial);
  struct stat st {};
  // Taken before the database is opened, so the copy gets the permissions and times it had
  // beforehand.
  if (::stat(from.constData(), &st) != 0) throw DbError(std::strerror(errno));
  const auto remove_partial = [&] {
    ::unlink(part.constData());
    ::unlink((part + "-journal").constData());
  };
  remove_partial();  // left by a backup that was cut short
  try {
    // The mask drops the file-type bits: 0100600 becomes 0600. O_EXCL refuses a file that has
    // appeared since the cleanup above.
    const int fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (fd < 0)
      throw DbError(QStringLiteral("%1: %2").arg(partial, QString::fromLocal8Bit(std::strerror(errno))).toStdString());
    ::fchmod(fd, st.st_mode & 07777);  // whatever the umask took away
    ::close(fd);
    {
      // Opened read-write because a read-only connection cannot roll back the journal of a writer
      // that died. The block closes both connections before the times are set, so no later write
      // disturbs them.
      Connection source(db_path());
      copy_pages(source.db_, partial);
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, part.constData(), times, 0) != 0) throw DbError(std::strerror(errno));
    // Synced before the rename, so that a power loss cannot leave `target` naming unwritten data.
    // Syncing the folder afterwards makes the rename itself last.
    sync_to_disk(partial);
    if (::rename(part.constData(), QFile::encodeName(target).constData()) != 0) throw DbError(std::strerror(errno));
    sync_to_disk(QFileInfo(target).absolutePath());
  } catch (const FileError& e) {
    remove_partial();
    throw DbError(e.what());
  } catch (...) {
    remove_partial();
    throw;
  }
}

quint64 statements_run() { return g_statements; }

int server_process_id() { return g_session ? g_session->backend_pid() : 0; }

int busy_timeout_ms() { return g_busy_timeout_ms; }
// SQLite connections pick the value up when they open, so one already open keeps its old timeout;
// the kept session has to be told.
void set_busy_timeout_ms(int ms) {
  g_busy_timeout_ms = ms;
  if (g_session) g_session->set_lock_timeout(ms);
}

}  // namespace store
