#include "core/store/row_version.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <stdexcept>

namespace store {
namespace {

// Table names are the program's own; anything else never reaches the SQL.
const QString& checked(const QString& table) {
  static const QRegularExpression name(QStringLiteral("^[a-z_]+$"));
  if (!name.match(table).hasMatch()) throw std::invalid_argument("not a table name: " + table.toStdString());
  return table;
}

// On SQLite, the row's values: each with its type, so that a null and an
// empty text differ.
RowVersion digest(const Record& row) {
  QCryptographicHash h(QCryptographicHash::Sha256);
  for (const QVariant& v : row.values()) {
    const QByteArray type = QByteArray::number(v.isNull() ? 0 : v.typeId());
    const QByteArray value = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
    h.addData(type + ':' + QByteArray::number(value.size()) + ':' + value);
  }
  return QString::fromLatin1(h.result().toHex());
}

RowVersion read_version(Connection& conn, const QString& table, qint64 id, bool lock) {
  if (conn.on_server()) {
    const Records r = conn.query(QStringLiteral("SELECT xmin::text AS v FROM %1 WHERE id=?%2")
                                     .arg(checked(table), lock ? QStringLiteral(" FOR UPDATE") : QString()),
                                 {id});
    return r.empty() ? RowVersion() : r.front().text(QStringLiteral("v"));
  }
  // SQLite's transaction holds the whole file already.
  const Records r = conn.query(QStringLiteral("SELECT * FROM %1 WHERE id=?").arg(checked(table)), {id});
  return r.empty() ? RowVersion() : digest(r.front());
}

}  // namespace

RowVersion row_version(Connection& conn, const QString& table, qint64 id) {
  return read_version(conn, table, id, false);
}

void expect_unchanged(Connection& conn, const QString& table, qint64 id, const RowVersion& seen) {
  // Locked, so that a save under way elsewhere finishes first and is seen.
  if (const RowVersion now = read_version(conn, table, id, true); now.isEmpty() || now != seen) throw RecordChanged();
}

RowVersion row_version(const QString& table, qint64 id) {
  Connection c = get_conn();
  return row_version(c, table, id);
}

RowVersion write_if_unchanged(const QString& table, qint64 id, const RowVersion& seen,
                              const std::function<void()>& write) {
  if (engine() == Engine::Sqlite) {
    Connection c = get_conn();
    expect_unchanged(c, table, id, seen);
    write();
    return row_version(c, table, id);
  }
  RowVersion after;
  transaction([&](Connection& c) {
    expect_unchanged(c, table, id, seen);
    write();
    after = read_version(c, table, id, false);
  });
  return after;
}

}  // namespace store
