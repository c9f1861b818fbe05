/*
 * Copies the database file into the backup folder under a name stamped to the second, then gives
 * the copy the original's access and modification times. A failure in making the folder, copying
 * or setting the times ends as Failed with the system's message, carried in `ec`.
 */
#include "app/backup.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "store/clock.h"
#include "store/paths.h"

QString backup_file_name() {
  return QStringLiteral("hair_management_%1.db")
      .arg(store::current_time().toString(QStringLiteral("yyyyMMdd_HHmmss")));
}

BackupResult backup_database() {
  namespace fs = std::filesystem;
  const QString db = store::db_path();
  // Nothing to copy is an outcome of its own, settled before the folder is created.
  if (!QFileInfo::exists(db)) return {BackupResult::NoDatabase, {}, {}};
  const QString dir = store::backup_dir();
  // Two backups within one second share this name, and the later replaces the earlier.
  const QString target = dir + QLatin1Char('/') + backup_file_name();
  std::error_code ec;
  fs::create_directories(QFile::encodeName(dir).toStdString(), ec);
  if (!ec) {
    const std::string from = QFile::encodeName(db).toStdString();
    const std::string to = QFile::encodeName(target).toStdString();
    // copy_file copies the content and the permission bits; the times follow.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    struct stat st {};
    if (!ec && ::stat(from.c_str(), &st) == 0) {
      const struct timespec times[2] = {st.st_atim, st.st_mtim};
      if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) ec = std::error_code(errno, std::generic_category());
    }
  }
  if (ec) return {BackupResult::Failed, {}, QString::fromLocal8Bit(ec.message().c_str())};
  return {BackupResult::Done, target, {}};
}
