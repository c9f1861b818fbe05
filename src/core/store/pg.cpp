/*
 * Runs the store's SQL, written with ? placeholders, on a PostgreSQL server through libpq. The
 * query functions and execute() go through run(), which numbers the placeholders, binds the
 * parameters, asks a plain INSERT for its id, reopens a lost connection and turns failures into
 * DbError; they differ in how they read the result. exec_script() sends its text as it is, without
 * parameters. A Session holds one connection, and with Clock::Carried it also sets the server time
 * on connecting and clears it at its end. Server messages pass through scrub() before they are
 * thrown.
 */
#include "core/store/pg.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/store/clock.h"
#include "core/store/libpq.h"

namespace store::pg {
namespace {

// Type oids of the server's built-in types (pg_type.dat).
constexpr Oid BOOL_OID = 16;
constexpr Oid BYTEA_OID = 17;
constexpr Oid INT8_OID = 20;
constexpr Oid INT2_OID = 21;
constexpr Oid INT4_OID = 23;
constexpr Oid TEXT_OID = 25;
constexpr Oid OID_OID = 26;
constexpr Oid FLOAT4_OID = 700;
constexpr Oid FLOAT8_OID = 701;
constexpr Oid NUMERIC_OID = 1700;

using ResultHandle = std::unique_ptr<PGresult, decltype(&PQclear)>;

// libpq's parsed form of a connection string; freed on every path.
struct ConninfoOptions {
  PQconninfoOption* options = nullptr;
  explicit ConninfoOptions(const QString& conninfo) {
    // A malformed string gives null, which value() and PQconninfoFree both accept. Only options
    // the string itself sets have a val; libpq's defaults are not filled in.
    options = pq().PQconninfoParse(conninfo.toUtf8().constData(), nullptr);
  }
  ~ConninfoOptions() { pq().PQconninfoFree(options); }
  QString value(const char* keyword) const {
    for (PQconninfoOption* o = options; o && o->keyword; ++o)
      if (!std::strcmp(o->keyword, keyword) && o->val) return QString::fromUtf8(o->val);
    return {};
  }
};

// The parameters as libpq takes them. Reals go as float8, bytes as bytea;
// whole numbers and texts as text of an unknown type, so that the server
// types them from where they stand (a length given to substr, an id given as
// text), as SQLite's column affinity does. `typed` names every parameter's
// own type, for a statement whose parameters the server cannot place
// ("? IS NULL").
struct BoundParams {
  // Owns the bytes that values points into: it is sized once, before any pointer is taken, and
  // must outlive the PQexecParams call.
  std::vector<QByteArray> texts;
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  std::vector<Oid> types;

  BoundParams(const Params& params, bool typed) {
    const auto n = static_cast<size_t>(params.size());
    texts.resize(n);
    values.assign(n, nullptr);
    lengths.assign(n, 0);
    formats.assign(n, 0);
    types.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
      const QVariant& v = params[qsizetype(i)];
      // A null keeps its null pointer and type 0, typed or not: libpq sends NULL and the server
      // infers the type.
      if (!v.isValid() || v.isNull()) continue;
      Oid type = TEXT_OID;
      switch (v.typeId()) {
        case QMetaType::Bool:
          texts[i] = v.toBool() ? "1" : "0";
          type = INT8_OID;
          break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
          texts[i] = QByteArray::number(v.toLongLong());
          type = INT8_OID;
          break;
        case QMetaType::Double:
        case QMetaType::Float:
          // The shortest digits that read back as the same double: 0.1 goes as "0.1".
          texts[i] = QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
          type = FLOAT8_OID;
          break;
        case QMetaType::QByteArray:
          texts[i] = v.toByteArray();
          // Format 1 sends the bytes raw, with their size taken from lengths, so zero bytes
          // survive; a text parameter ends at its first zero.
          formats[i] = 1;
          types[i] = BYTEA_OID;
          break;
        default:
          texts[i] = v.toString().toUtf8();
      }
      if (typed || type == FLOAT8_OID) types[i] = type;
      values[i] = texts[i].constData();
      lengths[i] = int(texts[i].size());
    }
  }
};

// A statement that must return the new id: an INSERT without RETURNING.
bool wants_returning_id(const QString& sql) {
  // Only a statement that begins with INSERT counts, not one behind WITH or a leading comment. The
  // word RETURNING anywhere, even inside a quoted text, rules it out.
  const QString s = sql.trimmed();
  return s.startsWith(QLatin1String("INSERT"), Qt::CaseInsensitive) &&
         !s.contains(QLatin1String("RETURNING"), Qt::CaseInsensitive);
}

QVariant integer_value(const char* text) { return QVariant(qlonglong(std::strtoll(text, nullptr, 10))); }

// The value of one cell, typed by its column's type. A text equal to the one
// above it in its column shares that one's storage, as on SQLite.
QVariant cell(const PGresult* r, int row, int col, Oid type, const QVariant& above) {
  if (pq().PQgetisnull(r, row, col)) return {};
  const char* text = pq().PQgetvalue(r, row, col);
  const int length = pq().PQgetlength(r, row, col);
  switch (type) {
    case INT8_OID:
    case INT4_OID:
    case INT2_OID:
    case OID_OID:
      return integer_value(text);
    case BOOL_OID:
      return QVariant(qlonglong(text[0] == 't' ? 1 : 0));
    case FLOAT4_OID:
    case FLOAT8_OID:
      return QVariant(QByteArray::fromRawData(text, length).toDouble());
    // The server's sum over bigint is numeric: "12" becomes the whole number 12, "12.50" the
    // double 12.5.
    case NUMERIC_OID:
      // Sums and averages: whole ones read as whole numbers, as on SQLite.
      if (!std::strpbrk(text, ".eEN")) return integer_value(text);
      return QVariant(QByteArray::fromRawData(text, length).toDouble());
    case BYTEA_OID: {
      size_t n = 0;
      // A text result carries bytea in escaped form. The decoded buffer belongs to libpq, so it is
      // copied and then given back through PQfreemem.
      unsigned char* raw = pq().PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &n);
      QByteArray bytes(reinterpret_cast<const char*>(raw), qsizetype(n));
      pq().PQfreemem(raw);
      return QVariant(bytes);
    }
    default: {
      const QUtf8StringView view(text, length);
      // Compared as UTF-8, so a repeated text builds no new QString. The type check comes first
      // because the cast needs a QString; after a null cell `above` is invalid and the next text
      // gets its own storage.
      if (above.typeId() == QMetaType::QString &&
          QAnyStringView::equal(view, *static_cast<const QString*>(above.constData())))
        return above;
      return QVariant(view.toString());
    }
  }
}

// SQLSTATEs of a statement whose unknown-typed parameters the server cannot
// place ("? IS NULL", "? || ?"): sent again with typed parameters.
bool parameters_unplaced(const char* sqlstate) {
  return sqlstate && (!std::strcmp(sqlstate, "42P18") || !std::strcmp(sqlstate, "42725"));
}

}  // namespace

// PQclear is a pointer found at run time, so the handle must be given it explicitly. Pointers read
// out of the result die with the handle.
struct Session::Result {
  ResultHandle handle{nullptr, pq().PQclear};
  PGresult* get() const { return handle.get(); }
};

// Turns "a = ? AND b = '?'" into "a = $1 AND b = '?'" with a count of 1: quoted parts and comments
// are copied unchanged. A ? elsewhere is taken as a parameter, so the server's ? operators cannot
// be written here.
QString numbered_placeholders(const QString& sql, int* count) {
  QString out;
  out.reserve(sql.size() + 16);
  int n = 0;
  const qsizetype len = sql.size();
  for (qsizetype i = 0; i < len; ++i) {
    const QChar c = sql[i];
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      // A quoted text or name runs to its closing quote; a doubled quote is
      // one quote inside it.
      const qsizetype start = i;
      for (++i; i < len; ++i) {
        if (sql[i] != c) continue;
        if (i + 1 < len && sql[i + 1] == c) {
          ++i;
          continue;
        }
        break;
      }
      // For 'it''s' the loop skips the pair at 3 and 4 and stops at 6, so seven characters are
      // copied. An unclosed quote leaves i at len, and mid() cuts the excess length.
      out += QStringView(sql).mid(start, i - start + 1);
    } else if (c == QLatin1Char('-') && i + 1 < len && sql[i + 1] == QLatin1Char('-')) {
      const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
      const qsizetype stop = end < 0 ? len : end;
      out += QStringView(sql).mid(i, stop - i);
      // The loop's ++i then lands on the newline, which is copied like any other character.
      i = stop - 1;
    } else if (c == QLatin1Char('/') && i + 1 < len && sql[i + 1] == QLatin1Char('*')) {
      const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
      const qsizetype stop = end < 0 ? len : end + 2;
      out += QStringView(sql).mid(i, stop - i);
      i = stop - 1;
    } else if (c == QLatin1Char('?')) {
      out += QLatin1Char('$') + QString::number(++n);
    } else {
      out += c;
    }
  }
  if (count) *count = n;
  return out;
}

// "host=db port=5433" gives db:5433, and an empty string gives localhost. Nothing is connected or
// looked up.
QString host_of(const QString& conninfo) {
  const ConninfoOptions o(conninfo);
  QString host = o.value("host");
  if (host.isEmpty()) host = o.value("hostaddr");
  if (host.isEmpty()) host = QStringLiteral("localhost");
  const QString port = o.value("port");
  return port.isEmpty() ? host : host + QLatin1Char(':') + port;
}

QString without_password(const QString& text, const QString& conninfo) {
  const QString password = ConninfoOptions(conninfo).value("password");
  // An empty search text would match around every character and fill the message with stars.
  if (password.isEmpty()) return text;
  return QString(text).replace(password, QStringLiteral("******"));
}

QString password_of(const QString& conninfo) { return ConninfoOptions(conninfo).value("password"); }

// Rebuilds the string from its parsed options, so a URI also comes out as keyword='value' pairs. A
// string that does not parse gives an empty result.
QString conninfo_without_password(const QString& conninfo) {
  const ConninfoOptions o(conninfo);
  QStringList parts;
  for (PQconninfoOption* opt = o.options; opt && opt->keyword; ++opt) {
    if (!opt->val || !std::strcmp(opt->keyword, "password")) continue;
    QString value = QString::fromUtf8(opt->val);
    // Backslashes are doubled first: a'b becomes a\'b. In the other order the backslash added for
    // the quote would be doubled too, and the quote would end the value.
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    parts << QStringLiteral("%1='%2'").arg(QString::fromUtf8(opt->keyword), value);
  }
  return parts.join(QLatin1Char(' '));
}

Session::Session(QString conninfo, Clock clock) : conninfo_(std::move(conninfo)), clock_(clock) {
  // Must come before connect(), whose error text is scrubbed with it.
  password_ = ConninfoOptions(conninfo_).value("password");
  connect();
}

Session::~Session() {
  pq().PQfinish(conn_);
  // Clears the server time that read_server_time() set.
  if (clock_ == Clock::Carried) set_server_time(std::nullopt);
}

QString Session::scrub(const QString& text) const {
  return password_.isEmpty() ? text : QString(text).replace(password_, QStringLiteral("******"));
}

void Session::connect() {
  // Serves the first opening and a reopening, as PQfinish accepts null. A new connection starts
  // with the server's defaults, so encoding, notice handling and lock timeout are set again below.
  pq().PQfinish(conn_);
  conn_ = pq().PQconnectdb(conninfo_.toUtf8().constData());
  if (pq().PQstatus(conn_) == CONNECTION_OK) {
    // Texts travel as UTF-8 whatever the server's or client's locale; the
    // server's notices ("already exists, skipping") are not errors and are
    // not written anywhere.
    pq().PQsetClientEncoding(conn_, "UTF8");
    pq().PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    set_lock_timeout(busy_timeout_ms());
    if (clock_ == Clock::Carried) read_server_time();
    return;
  }
  const QString detail = scrub(QString::fromUtf8(pq().PQerrorMessage(conn_)).trimmed());
  pq().PQfinish(conn_);
  // When the constructor called, the throw means no destructor runs, so the connection is freed
  // here; when run() called, the null makes a later statement connect again.
  conn_ = nullptr;
  throw ServerUnreachable(host_of(conninfo_), detail);
}

void Session::fail_with_connection_error() const {
  // 08006 is SQLSTATE's connection failure, supplied here because a lost connection brings no
  // state from the server.
  throw DbError(scrub(QString::fromUtf8(pq().PQerrorMessage(conn_)).trimmed()).toStdString(), "08006");
}

void Session::read_server_time() {
  QElapsedTimer round_trip;
  round_trip.start();
  const ResultHandle r(pq().PQexec(conn_, "SELECT (EXTRACT(EPOCH FROM clock_timestamp()) * 1000)::bigint"),
                       pq().PQclear);
  if (pq().PQresultStatus(r.get()) != PGRES_TUPLES_OK || pq().PQntuples(r.get()) != 1)
    return;  // the workstation's clock stays
  // The server read its clock about halfway through the round trip: an answer of 1000000 after 40
  // ms is set as 1000020.
  set_server_time(std::strtoll(pq().PQgetvalue(r.get(), 0, 0), nullptr, 10) + round_trip.elapsed() / 2);
}

// SET takes no bound parameters, so the number is written into the text; the server reads it as
// milliseconds, and 0 as no limit. The result is not checked: after a refusal the previous limit
// stays.
void Session::set_lock_timeout(int ms) {
  // A locked table waits as long as a locked SQLite file does, then fails.
  ResultHandle r(pq().PQexec(conn_, QStringLiteral("SET lock_timeout = %1").arg(ms).toUtf8().constData()),
                 pq().PQclear);
}

int Session::backend_pid() const { return conn_ ? pq().PQbackendPID(conn_) : 0; }

bool Session::in_transaction() const {
  const PGTransactionStatusType t = conn_ ? pq().PQtransactionStatus(conn_) : PQTRANS_UNKNOWN;
  // A failed transaction counts until it is rolled back. A lost connection reports PQTRANS_UNKNOWN
  // and counts as none, so run() asks before it sends.
  return t == PQTRANS_INTRANS || t == PQTRANS_INERROR;
}

// typed and may_reconnect each change at most once, so a statement is sent three times at most.
// result_format is 0 for text cells and 1 for binary ones.
Session::Result Session::run(const QString& sql, const Params& params, int result_format) {
  int placeholders = 0;
  QByteArray text = numbered_placeholders(sql, &placeholders).toUtf8();
  if (placeholders != params.size()) throw DbError("wrong number of parameters");
  if (wants_returning_id(sql)) {
    // RETURNING must stand before the closing semicolon, so "…); " loses its end first. The table
    // needs an id column, unless the INSERT brings its own RETURNING.
    while (text.endsWith(';') || (!text.isEmpty() && std::isspace(static_cast<unsigned char>(text.back()))))
      text.chop(1);
    text += " RETURNING id";
  }
  bool typed = false;
  // A connection lost outside a transaction is opened again once; inside
  // one, what the transaction did is gone with it, so the error stands.
  bool may_reconnect = !in_transaction();
  for (;;) {
    if (!conn_ || pq().PQstatus(conn_) == CONNECTION_BAD) {
      if (!may_reconnect) fail_with_connection_error();
      may_reconnect = false;
      connect();
    }
    const BoundParams b(params, typed);
    Result r;
    r.handle.reset(pq().PQexecParams(conn_, text.constData(), int(params.size()), b.types.data(), b.values.data(),
                                     b.lengths.data(), b.formats.data(), result_format));
    const ExecStatusType status = pq().PQresultStatus(r.get());
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) return r;
    if (pq().PQstatus(conn_) == CONNECTION_BAD) {
      if (!may_reconnect) fail_with_connection_error();
      // The next round finds the connection bad and reopens it.
      continue;
    }
    const char* sqlstate = r.get() ? pq().PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
    // Inside a transaction the error has already aborted it and a second try would be refused, so
    // statements there need parameters the server can place at once.
    if (!typed && parameters_unplaced(sqlstate) && !in_transaction()) {
      typed = true;
      continue;
    }
    // The primary field is the bare message, without the severity prefix that PQerrorMessage adds.
    const char* primary = r.get() ? pq().PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const QString msg = QString::fromUtf8(primary ? primary : pq().PQerrorMessage(conn_)).trimmed();
    throw DbError(scrub(msg).toStdString(), sqlstate ? sqlstate : "");
  }
}

Records Session::query(const QString& sql, const Params& params) {
  const Result r = run(sql, params);
  const int cols = pq().PQnfields(r.get());
  const int rows = pq().PQntuples(r.get());
  QStringList names;
  std::vector<Oid> types;
  for (int c = 0; c < cols; ++c) {
    names.append(QString::fromUtf8(pq().PQfname(r.get(), c)));
    types.push_back(pq().PQftype(r.get(), c));
  }
  Records out;
  out.reserve(size_t(rows));
  // One value for each column, carried from row to row for cell() to share; all are invalid before
  // the first row.
  std::vector<QVariant> above(static_cast<size_t>(cols));
  for (int row = 0; row < rows; ++row) {
    QVariantList values;
    values.reserve(cols);
    for (int c = 0; c < cols; ++c) {
      QVariant& last = above[size_t(c)];
      last = cell(r.get(), row, c, types[size_t(c)], last);
      values.append(last);
    }
    out.emplace_back(names, std::move(values));
  }
  return out;
}

// Reads the first column only, which must hold whole numbers; a null reads as 0.
std::vector<qint64> Session::query_integers(const QString& sql, const Params& params) {
  const Result r = run(sql, params);
  const int rows = pq().PQntuples(r.get());
  std::vector<qint64> out;
  out.reserve(size_t(rows));
  for (int row = 0; row < rows; ++row)
    out.push_back(pq().PQgetisnull(r.get(), row, 0) ? 0 : std::strtoll(pq().PQgetvalue(r.get(), row, 0), nullptr, 10));
  return out;
}

namespace {

// A row of a server result, read in place. Whole numbers and booleans come
// as text from the server; a boolean reads as 1 or 0, as on SQLite.
class ResultRow final : public RowView {
 public:
  // Borrows the result, which must outlive this view.
  explicit ResultRow(const PGresult* r) : r_(r) {}
  void at(int row) { row_ = row; }
  bool is_null(int column) const override { return pq().PQgetisnull(r_, row_, column); }
  qint64 integer(int column) const override {
    if (is_null(column)) return 0;
    const char* text = pq().PQgetvalue(r_, row_, column);
    if (pq().PQftype(r_, column) == BOOL_OID) return text[0] == 't' ? 1 : 0;
    return std::strtoll(text, nullptr, 10);
  }
  // Points into the result without copying. A null also gives an empty text; is_null() tells them
  // apart.
  QUtf8StringView text(int column) const override {
    return QUtf8StringView(pq().PQgetvalue(r_, row_, column), pq().PQgetlength(r_, row_, column));
  }

 private:
  const PGresult* r_;
  int row_ = 0;
};

}  // namespace

// The whole result is in memory before the first call, so fn may send further statements. One
// ResultRow is moved along the rows and its texts go with the result: fn must copy what it keeps.
void Session::each_row(const QString& sql, const Params& params, const RowFn& fn) {
  const Result r = run(sql, params);
  ResultRow row(r.get());
  for (int i = 0, n = pq().PQntuples(r.get()); i < n; ++i) {
    row.at(i);
    fn(row);
  }
}

std::vector<QByteArrayList> Session::query_bytes(const QString& sql, const Params& params) {
  // Format 1 asks for binary cells: bytea arrives raw and text as UTF-8, but numbers come in the
  // server's binary form, not as digits. A null cell becomes a null QByteArray, an empty one a
  // non-null empty one.
  const Result r = run(sql, params, 1);
  const int cols = pq().PQnfields(r.get());
  const int rows = pq().PQntuples(r.get());
  std::vector<QByteArrayList> out(static_cast<size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    QByteArrayList& cells = out[static_cast<size_t>(row)];
    cells.reserve(cols);
    for (int c = 0; c < cols; ++c)
      cells.append(pq().PQgetisnull(r.get(), row, c)
                       ? QByteArray()
                       : QByteArray(pq().PQgetvalue(r.get(), row, c), pq().PQgetlength(r.get(), row, c)));
  }
  return out;
}

qint64 Session::execute(const QString& sql, const Params& params) {
  const Result r = run(sql, params);
  const int rows = pq().PQntuples(r.get());
  // The same test as in run(), on the same sql, tells whether RETURNING id was added. An INSERT
  // that adds no row, as ON CONFLICT DO NOTHING may, also gives 0.
  if (!wants_returning_id(sql) || rows == 0 || pq().PQnfields(r.get()) == 0) return 0;
  // An INSERT of several rows returns one id for each; the last is taken.
  const qint64 id = std::strtoll(pq().PQgetvalue(r.get(), rows - 1, 0), nullptr, 10);
  // A row inserted with an id of its own moves the table's id counter past
  // it, as SQLite's AUTOINCREMENT does, so a later row never collides with
  // it; the counter never moves back.
  static const QRegularExpression explicit_id(QStringLiteral("^\\s*INSERT\\s+INTO\\s+(\\w+)\\s*\\(\\s*id\\s*[,)]"),
                                              QRegularExpression::CaseInsensitiveOption);
  // Matches only when id is the first column listed and the table name is plain. With the counter
  // at 12, an id of 50 moves it to 50 and the next row gets 51; an id of 5 leaves it at 12. The 1
  // keeps setval within a sequence's usual minimum.
  const QRegularExpressionMatch m = explicit_id.match(sql);
  if (m.hasMatch())
    run(QStringLiteral("SELECT setval(s, GREATEST(?, COALESCE(pg_sequence_last_value(s), 0), 1)) "
                       "FROM (SELECT pg_get_serial_sequence(?, 'id')::regclass AS s) AS q"),
        {id, m.captured(1)});
  return id;
}

// PQexec takes several statements at once and, unless the script has its own BEGIN or COMMIT, runs
// them as one transaction; the status checked is that of the last one run. A lost connection is
// reopened only before sending, so a script is never sent twice.
void Session::exec_script(const QString& sql) {
  const bool may_reconnect = !in_transaction();
  if ((!conn_ || pq().PQstatus(conn_) == CONNECTION_BAD)) {
    if (!may_reconnect) fail_with_connection_error();
    connect();
  }
  ResultHandle r(pq().PQexec(conn_, sql.toUtf8().constData()), pq().PQclear);
  const ExecStatusType status = pq().PQresultStatus(r.get());
  if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) return;
  const char* sqlstate = r ? pq().PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
  const char* primary = r ? pq().PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  throw DbError(scrub(QString::fromUtf8(primary ? primary : pq().PQerrorMessage(conn_)).trimmed()).toStdString(),
                sqlstate ? sqlstate : (pq().PQstatus(conn_) == CONNECTION_BAD ? "08006" : ""));
}

}  // namespace store::pg
