#include "core/store/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

namespace store {
namespace {

[[noreturn]] void fail(const QString& path, const QString& reason) {
  throw FileError(QStringLiteral("%1: %2").arg(path, reason).toStdString());
}

QString system_reason() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

void sync_to_disk(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(path, system_reason());
  const int rc = ::fsync(fd);
  const QString reason = rc == 0 ? QString() : system_reason();
  ::close(fd);
  if (rc != 0) fail(path, reason);
}

void write_file_durably(const QString& path, const QByteArray& bytes) {
  const bool existed = QFileInfo::exists(path);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) fail(path, file.errorString());
  // QSaveFile buffers: a full disk shows only when the buffer is flushed,
  // and commit() would rename a short file over the good one. Flush, check
  // and sync before the rename.
  const bool written = (existed || ::fchmod(file.handle(), 0600) == 0) && file.write(bytes) == bytes.size() &&
                       file.flush() && ::fsync(file.handle()) == 0;
  if (!written) {
    const QString reason = file.error() != QFileDevice::NoError ? file.errorString() : system_reason();
    file.cancelWriting();
    fail(path, reason);
  }
  if (!file.commit()) fail(path, file.errorString());
  sync_to_disk(QFileInfo(path).absolutePath());
}

}  // namespace store
