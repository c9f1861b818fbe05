#pragma once
#include <QString>
#include <functional>

#include "core/store/db.h"

// No silent overwrite: a form remembers the version of the row it was
// filled from, and its save writes only while the row is still that
// version. Several workstations may edit one record; the second to save
// learns of the first instead of undoing it.
namespace store {

// What changes with every write of a row: on the server its `xmin` (the
// transaction that wrote it last), without a column of its own; on SQLite
// a digest of its values. Empty for a row that does not exist.
using RowVersion = QString;

// The version of row `id` of `table` (a table name of the program's own,
// never from input).
RowVersion row_version(const QString& table, qint64 id);
RowVersion row_version(Connection& conn, const QString& table, qint64 id);

// A save refused because the row changed (or went) since its form was
// filled: nothing of it was written.
class RecordChanged : public DbError {
 public:
  RecordChanged() : DbError("该记录已被其他工作站修改，请刷新后再保存") {}
};

// The check every guarded write makes before it writes: within the
// transaction of `conn`, throws RecordChanged unless row `id` of `table`
// still exists at version `seen`, the version read when its form or action
// was opened. On the server the row stays locked until that transaction
// ends, so that the write cannot be overtaken by another workstation's
// (SQLite's transaction holds the whole file already).
void expect_unchanged(Connection& conn, const QString& table, qint64 id, const RowVersion& seen);

// The title and text a refused save shows.
inline const QString RECORD_CHANGED_TITLE = QStringLiteral("保存失败");
inline const QString RECORD_CHANGED_TEXT = QStringLiteral("该记录已被其他工作站修改，请刷新后再保存");

// Runs `write` (statements through the store's ordinary functions, no
// transaction of its own) once row `id` of `table` is found still at version
// `seen`; throws RecordChanged, and runs nothing, when it is not. On the
// server the check and the write are one transaction, the row locked from
// the check on, so that of two saves begun together the second sees the
// first; on SQLite one program holds the data folder, so nothing can come
// between them. Returns the row's version after the write: what the form
// remembers next.
RowVersion write_if_unchanged(const QString& table, qint64 id, const RowVersion& seen,
                              const std::function<void()>& write);

}  // namespace store
