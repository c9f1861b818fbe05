/*
 * Runs SQL against the SQLite file and hands rows back as Records, turning SQLite errors into
 * DbError. The free query and execute open a connection for one call, while transaction keeps one
 * connection open across a callback. Each parameterised call goes through Statement, which
 * prepares and binds before the caller steps it; exec_script passes plain SQL straight to SQLite.
 * The busy timeout is shared by the whole process and read when a connection opens.
 */
#include "store/db.h"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>

#include "store/paths.h"

namespace store {
namespace {

// Copied into each connection as it opens, so a change does not reach connections already open.
int g_busy_timeout_ms = 3000;

// The message belongs to the latest call on this handle, so call this before using the handle
// again.
[[noreturn]] void fail(sqlite3* db, const QString& what) {
  const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
  throw DbError((what.isEmpty() ? msg : what + QStringLiteral(": ") + msg).toStdString());
}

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
        rc = sqlite3_bind_int64(st, index, v.toLongLong());
        break;
      case QMetaType::Double:
      case QMetaType::Float:
        rc = sqlite3_bind_double(st, index, v.toDouble());
        break;
      case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes; the local buffer is gone before the
        // statement is stepped.
        rc = sqlite3_bind_blob(st, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        break;
      }
      // Types without a case of their own, dates included, are stored as the text QVariant gives
      // them.
      default: {
        const QByteArray u = v.toString().toUtf8();
        rc = sqlite3_bind_text(st, index, u.constData(), int(u.size()), SQLITE_TRANSIENT);
      }
    }
  }
  if (rc != SQLITE_OK) fail(db, QStringLiteral("bind"));
}

QVariant column_value(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
      return QVariant(qlonglong(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT:
      return QVariant(sqlite3_column_double(st, i));
    case SQLITE_TEXT:
      return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                        sqlite3_column_bytes(st, i)));
    case SQLITE_BLOB:
      return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(st, i)),
                                 sqlite3_column_bytes(st, i)));
    default:
      return QVariant();
  }
}

// A prepared statement that is finalised on every path.
struct Statement {
  sqlite3_stmt* st = nullptr;
  Statement(sqlite3* db, const QString& sql, const Params& params) {
    const QByteArray u = sql.toUtf8();
    // Only the first statement in the SQL is compiled, and text after it is ignored. Use
    // exec_script for several.
    if (sqlite3_prepare_v2(db, u.constData(), int(u.size()), &st, nullptr) != SQLITE_OK) fail(db, {});
    // SQL that is blank or only a comment prepares without error but gives no statement.
    if (!st) throw DbError("empty statement");
    // SQLite would treat an unbound parameter as NULL, so a short list is refused here instead of
    // storing nulls.
    if (sqlite3_bind_parameter_count(st) != params.size())
      throw DbError("wrong number of parameters");
    // SQLite numbers parameters from 1: params[0] goes to index 1.
    for (int i = 0; i < params.size(); ++i) bind(db, st, i + 1, params[i]);
  }
  ~Statement() { sqlite3_finalize(st); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
};

}  // namespace

Record::Record(QStringList columns, QVariantList values) : columns_(std::move(columns)), values_(std::move(values)) {
  if (columns_.size() != values_.size()) throw std::invalid_argument("a record needs one value per column");
}

// Does not look for an existing column of that name; lookups find the first match, so use set to
// replace.
void Record::append(const QString& column, const QVariant& value) {
  columns_.append(column);
  values_.append(value);
}

bool Record::contains(const QString& column) const { return columns_.contains(column); }

QVariant Record::value(const QString& column) const {
  const qsizetype i = columns_.indexOf(column);
  return i < 0 ? QVariant() : values_[i];
}

QString Record::text(const QString& column) const {
  const QVariant v = value(column);
  return v.isNull() ? QString() : v.toString();
}

// Gives nullopt for a missing column, a NULL and text that is no number alike: "12" gives 12,
// "abc" gives nothing.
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

Connection::Connection(const QString& path) {
  const QByteArray u = QFile::encodeName(path);
  if (sqlite3_open_v2(u.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    // SQLite usually leaves a handle even when opening fails; it holds the message, so read that
    // before closing.
    const QString msg = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError(QStringLiteral("无法打开数据库 %1：%2").arg(path, msg).toStdString());
  }
  sqlite3_busy_timeout(db_, g_busy_timeout_ms);
  try {
    // SQLite keeps this switch per connection, so it must be set on every open for foreign keys to
    // be enforced.
    exec_script(QStringLiteral("PRAGMA foreign_keys = ON"));
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the handle is closed here.
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Connection::~Connection() {
  if (db_) sqlite3_close(db_);
}

// Clearing the source leaves one owner, so the handle is closed once.
Connection::Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }

Records Connection::query(const QString& sql, const Params& params) {
  Statement s(db_, sql, params);
  Records rows;
  const int n = sqlite3_column_count(s.st);
  QStringList names;
  // Names are read once and shared by all rows. When a join yields two columns with the same name,
  // Record finds the first, so give them aliases.
  for (int i = 0; i < n; ++i) names.append(QString::fromUtf8(sqlite3_column_name(s.st, i)));
  for (;;) {
    const int rc = sqlite3_step(s.st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) fail(db_, {});
    QVariantList values;
    values.reserve(n);
    for (int i = 0; i < n; ++i) values.append(column_value(s.st, i));
    rows.emplace_back(names, std::move(values));
  }
  return rows;
}

qint64 Connection::execute(const QString& sql, const Params& params) {
  Statement s(db_, sql, params);
  int rc;
  // Rows are discarded, but stepping on to the end lets the statement finish its work.
  while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) fail(db_, {});
  // This is the last insert on this connection. After an UPDATE or DELETE through the free
  // execute, whose connection is new, it is normally 0.
  return sqlite3_last_insert_rowid(db_);
}

void Connection::exec_script(const QString& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
    const QString msg = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errmsg(db_));
    sqlite3_free(err);
    throw DbError(msg.toStdString());
  }
}

Connection get_conn() {
  const QString dir = data_dir();
  if (!QDir().mkpath(dir))
    throw DbError(QStringLiteral("无法创建数据文件夹 %1").arg(dir).toStdString());
  return Connection(db_path());
}

Records query(const QString& sql, const Params& params) { return get_conn().query(sql, params); }

qint64 execute(const QString& sql, const Params& params) { return get_conn().execute(sql, params); }

void transaction(const std::function<void(Connection&)>& fn) {
  Connection c = get_conn();
  // IMMEDIATE takes the write lock at once, so waiting for another writer happens here, before fn
  // has done any work. Inside fn use the given connection: the free execute opens another one,
  // which would wait for this lock until the timeout.
  c.exec_script(QStringLiteral("BEGIN IMMEDIATE"));
  try {
    fn(c);
    c.exec_script(QStringLiteral("COMMIT"));
  } catch (...) {
    try {
      c.exec_script(QStringLiteral("ROLLBACK"));
    } catch (...) {
      // The connection closes anyway, which rolls back what is still open.
    }
    // The caller gets the original error, even when the rollback fails too.
    throw;
  }
}

int busy_timeout_ms() { return g_busy_timeout_ms; }
void set_busy_timeout_ms(int ms) { g_busy_timeout_ms = ms; }

}  // namespace store
