#include "core/store/backup.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/store/files.h"
#include "core/store/paths.h"
#include "core/store/pg.h"
#include "core/store/settings.h"

namespace {

// Runs one of the server's client programs; false with `error` set when it
// cannot be started or does not end well. The password, if the connection
// string holds one, travels in the environment, never on a command line
// that every user of the machine can read.
bool run_client(const QString& program, const QStringList& args, const QString& url, QString* error) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const QString password = store::pg::password_of(url);
  if (!password.isEmpty()) env.insert(QStringLiteral("PGPASSWORD"), password);
  p.setProcessEnvironment(env);
  p.start(program, args);
  if (!p.waitForStarted()) {
    *error = p.errorString();
    return false;
  }
  p.closeWriteChannel();
  p.waitForFinished(-1);
  if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return true;
  const QString said = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
  *error = store::pg::without_password(said.isEmpty() ? p.errorString() : said, url);
  return false;
}

// The server's database dumped with pg_dump in its custom format, checked
// by reading its table of contents back with pg_restore, synced and renamed
// into place; nothing is left behind when any step fails.
BackupResult backup_server(const QString& target) {
  const QString url = store::database_url();
  const QString pg_dump = QStandardPaths::findExecutable(QStringLiteral("pg_dump"));
  const QString pg_restore = QStandardPaths::findExecutable(QStringLiteral("pg_restore"));
  if (pg_dump.isEmpty() || pg_restore.isEmpty())
    return {BackupResult::Failed,
            {},
            QStringLiteral("未找到 PostgreSQL 的备份程序 %1（请安装 PostgreSQL 客户端程序）")
                .arg(pg_dump.isEmpty() ? QStringLiteral("pg_dump") : QStringLiteral("pg_restore"))};
  const QString partial = target + QStringLiteral(".partial");
  QFile::remove(partial);  // left by a backup that was cut short
  QString error;
  const QString dbname = store::pg::conninfo_without_password(url);
  bool ok = run_client(pg_dump,
                       {QStringLiteral("--format=custom"), QStringLiteral("--file=") + partial,
                        QStringLiteral("--dbname=") + dbname},
                       url, &error) &&
            run_client(pg_restore, {QStringLiteral("--list"), partial}, url, &error);
  if (ok) {
    try {
      QFile::setPermissions(partial, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
      store::sync_to_disk(partial);
      QFile dump(partial);
      if (!dump.rename(target)) throw store::FileError(dump.errorString().toStdString());
      store::sync_to_disk(QFileInfo(target).absolutePath());
    } catch (const store::FileError& e) {
      error = QString::fromUtf8(e.what());
      ok = false;
    }
  }
  if (ok) return {BackupResult::Done, target, {}};
  QFile::remove(partial);
  return {BackupResult::Failed, {}, error};
}

}  // namespace

QString backup_file_name() {
  return QStringLiteral("hair_management_%1.db").arg(store::current_time().toString(QStringLiteral("yyyyMMdd_HHmmss")));
}

BackupResult backup_database() {
  const bool on_server = store::engine() == store::Engine::Postgres;
  if (!on_server && !QFileInfo::exists(store::db_path())) return {BackupResult::NoDatabase, {}, {}};
  const QString dir = store::backup_dir();
  const QString target = dir + QLatin1Char('/') + backup_file_name();
  if (!store::make_private_dir(dir)) return {BackupResult::Failed, {}, QStringLiteral("无法创建文件夹 %1").arg(dir)};
  if (on_server) return backup_server(target);
  try {
    store::backup_to(target);
  } catch (const store::DbError& e) {
    return {BackupResult::Failed, {}, QString::fromUtf8(e.what())};
  }
  return {BackupResult::Done, target, {}};
}
