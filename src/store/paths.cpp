#include "store/paths.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace store {
namespace {

QString executable_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return QDir::currentPath();
  return QFileInfo(QString::fromStdString(exe.string())).absolutePath();
}

}  // namespace

QString base_dir() {
  const QByteArray home = qgetenv("FOLIVRA_HOME");
  if (!home.isEmpty()) return QDir(QString::fromLocal8Bit(home)).absolutePath();
  // A program run from its build folder is not installed: its data lives
  // beside the sources. An installed program keeps it beside the executable.
  const QString exe_dir = executable_dir();
  const QString build_dir = QDir(QStringLiteral(FOLIVRA_BINARY_DIR)).absolutePath();
  if (exe_dir == build_dir || exe_dir.startsWith(build_dir + QLatin1Char('/')))
    return QDir(QStringLiteral(FOLIVRA_SOURCE_DIR)).absolutePath();
  return exe_dir;
}

QString data_dir() { return base_dir() + QStringLiteral("/data"); }
QString db_path() { return data_dir() + QStringLiteral("/hair_management.db"); }
QString image_dir() { return data_dir() + QStringLiteral("/images"); }
QString backup_dir() { return data_dir() + QStringLiteral("/backups"); }

QString file_extension(const QString& path) {
  // Both separators count: a name chosen on Windows may reach us with either.
  const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  const QString base = path.mid(slash + 1);
  const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : base.mid(dot).toLower();
}

}  // namespace store
