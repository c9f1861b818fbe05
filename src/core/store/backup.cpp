#include "core/store/backup.h"

#include <QFileInfo>

#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/store/paths.h"

QString backup_file_name() {
  return QStringLiteral("hair_management_%1.db").arg(store::current_time().toString(QStringLiteral("yyyyMMdd_HHmmss")));
}

BackupResult backup_database() {
  if (!QFileInfo::exists(store::db_path())) return {BackupResult::NoDatabase, {}, {}};
  const QString dir = store::backup_dir();
  const QString target = dir + QLatin1Char('/') + backup_file_name();
  if (!store::make_private_dir(dir)) return {BackupResult::Failed, {}, QStringLiteral("无法创建文件夹 %1").arg(dir)};
  try {
    store::backup_to(target);
  } catch (const store::DbError& e) {
    return {BackupResult::Failed, {}, QString::fromUtf8(e.what())};
  }
  return {BackupResult::Done, target, {}};
}
