#include "core/store/paths.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/store/picture_cache.h"

namespace store {
namespace {

QString executable_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return QDir::currentPath();
  return QFileInfo(QString::fromStdString(exe.string())).absolutePath();
}

// A program run from its build folder, or a folder below it, is not installed.
bool in_build_folder(const QString& exe_dir) {
  const QString build_dir = QDir(QStringLiteral(FOLIVRA_BINARY_DIR)).absolutePath();
  return exe_dir == build_dir || exe_dir.startsWith(build_dir + QLatin1Char('/'));
}

}  // namespace

QString base_dir() {
  const QByteArray home = qgetenv("FOLIVRA_HOME");
  if (!home.isEmpty()) return QDir(QString::fromLocal8Bit(home)).absolutePath();
  // A build's data lives beside the sources; an installed program keeps it
  // beside the executable.
  const QString exe_dir = executable_dir();
  return in_build_folder(exe_dir) ? QDir(QStringLiteral(FOLIVRA_SOURCE_DIR)).absolutePath() : exe_dir;
}

QString module_dir() {
  const QString exe_dir = executable_dir();
  return in_build_folder(exe_dir) ? QDir(QStringLiteral(FOLIVRA_BINARY_DIR)).absolutePath() : exe_dir;
}

bool make_private_dir(const QString& path) {
  const QFileInfo info(path);
  if (info.isDir()) return true;
  if (info.exists()) return false;
  const QString parent = info.absolutePath();
  if (parent != info.absoluteFilePath() && !make_private_dir(parent)) return false;
  return QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) ||
         QFileInfo(path).isDir();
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

namespace {

// Whether `path`, fully resolved, lies inside the resolved `folder`.
bool inside(const QString& folder, const QString& path) {
  const QString root = QFileInfo(folder).canonicalFilePath();
  const QString target = QFileInfo(path).canonicalFilePath();
  return !root.isEmpty() && !target.isEmpty() && target.startsWith(root + QLatin1Char('/')) &&
         QFileInfo(target).isFile();
}

}  // namespace

bool names_patient(const QString& file_name, qint64 patient_id) {
  return file_name.startsWith(QStringLiteral("p%1_").arg(patient_id)) ||
         file_name.startsWith(QStringLiteral("report_%1_").arg(patient_id));
}

namespace {

// Whether `path`, fully resolved, is a file of the patient's in `folder`.
bool patients_own(const QString& folder, const QString& path, qint64 patient_id) {
  return inside(folder, path) && names_patient(QFileInfo(QFileInfo(path).canonicalFilePath()).fileName(), patient_id);
}

}  // namespace

QString image_file(const QString& stored_path, qint64 patient_id) {
  if (stored_path.isEmpty()) return {};
  const QString folder = image_dir();
  if (patients_own(folder, stored_path, patient_id)) return stored_path;
  const QString name = QFileInfo(stored_path).fileName();
  if (name.isEmpty()) return {};
  const QString here = QDir(folder).filePath(name);
  return patients_own(folder, here, patient_id) ? here : QString();
}

ImageRemoval remove_image_file(const QString& stored_path, qint64 patient_id) {
  const QString file = image_file(stored_path, patient_id);
  if (!file.isEmpty()) {
    drop_thumbnail(file);
    QFile::remove(file);  // a file that will not go is left; the row is gone either way
    return ImageRemoval::Removed;
  }
  return !stored_path.isEmpty() && QFileInfo::exists(stored_path) ? ImageRemoval::LeftAlone : ImageRemoval::Missing;
}

QString left_alone_text(const QStringList& paths) {
  if (paths.isEmpty()) return {};
  return QStringLiteral("\n以下文件不在影像文件夹内，只删除了记录，文件未动：\n") + paths.join(QLatin1Char('\n'));
}

}  // namespace store
