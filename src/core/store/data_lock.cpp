#include "core/store/data_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSysInfo>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "core/store/files.h"
#include "core/store/paths.h"

namespace store {
namespace {

// Kept as plain bytes so that a signal handler can remove the file.
int held_fd = -1;
std::array<char, 4096> held_path{};

[[noreturn]] void lock_fail(const QString& path, const QString& reason) {
  throw FileError(QStringLiteral("%1: %2").arg(path, reason).toStdString());
}

[[noreturn]] void lock_fail(const QString& path, int error) {
  lock_fail(path, QString::fromLocal8Bit(std::strerror(error)));
}

// A termination asked of the process (logout, Ctrl+C, a closed terminal)
// still lets the folder go; the signal then ends the process as it would
// have.
void release_and_reraise(int sig) {
  release_folder_lock();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

QByteArray read_all(int fd) {
  QByteArray out;
  char buf[512];
  ssize_t n;
  while (out.size() < 4096 && (n = ::pread(fd, buf, sizeof buf, out.size())) > 0) out.append(buf, n);
  return out;
}

// What the last holder left, in words, for the notice of a take-over.
QString describe_left_lock(const QByteArray& content) {
  const QList<QByteArray> lines = content.split('\n');
  bool pid_ok = false;
  const qint64 pid = lines.value(0).trimmed().toLongLong(&pid_ok);
  const QString host = QString::fromUtf8(lines.value(1).trimmed());
  if (content.trimmed().isEmpty()) return QStringLiteral("锁文件为空");
  if (!pid_ok || pid <= 0 || host.isEmpty()) return QStringLiteral("锁文件内容无法识别");
  if (host != QSysInfo::machineHostName())
    return QStringLiteral("锁由另一台计算机 %1 的进程 %2 留下").arg(host).arg(pid);
  return QStringLiteral("锁由已结束的进程 %1 留下").arg(pid);
}

bool same_file(int fd, const QByteArray& path) {
  struct stat by_fd, by_name;
  return ::fstat(fd, &by_fd) == 0 && ::stat(path.constData(), &by_name) == 0 && by_fd.st_dev == by_name.st_dev &&
         by_fd.st_ino == by_name.st_ino;
}

// Opens the lock file, creating it when there is none; `existed` tells which.
// A lock file its owner cannot read (mode 000) is made readable again first.
int open_lock_file(const QString& path, bool& existed) {
  const QByteArray name = QFile::encodeName(path);
  for (;;) {
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    existed = fd < 0 && errno == EEXIST;
    if (existed) fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) return fd;
    if (errno == ENOENT) continue;  // removed between the two opens
    const int error = errno;
    if (error != EACCES || !existed || ::chmod(name.constData(), 0600) != 0) lock_fail(path, error);
  }
}

// The computer's name as a file name: letters, digits, "-", "_" and "."
// kept, anything else "_".
QString host_file_name() {
  QString host = QSysInfo::machineHostName();
  for (QChar& c : host)
    if (!(c.unicode() < 128 && (c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.'))) c = u'_';
  return host.isEmpty() || host.startsWith(u'.') ? QStringLiteral("_") + host : host;
}

// Claims the lock file `path` in `dir`, the data folder or a folder inside
// it (each created when missing); `what` names the folder in the notice of a
// take-over.
FolderClaim claim(const QString& dir, const QString& path, const QString& what,
                  const std::function<void(const QString&)>& say) {
  if (held_fd >= 0) return FolderClaim::Claimed;
  for (const QString& folder : {data_dir(), dir}) {
    if (!make_private_dir(folder)) lock_fail(folder, QStringLiteral("cannot create the folder"));
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0) {
      if (errno == EACCES || errno == EROFS) return FolderClaim::ReadOnly;
      lock_fail(folder, errno);
    }
  }
  const QByteArray name = QFile::encodeName(path);
  if (name.size() >= qsizetype(held_path.size())) lock_fail(path, ENAMETOOLONG);
  for (;;) {
    bool existed = false;
    const int fd = open_lock_file(path, existed);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) return FolderClaim::InUse;
      lock_fail(path, error);
    }
    // The holder that just ended removed the file after this process had
    // opened it: the lock taken is on a file no longer in the folder.
    if (!same_file(fd, name)) {
      ::close(fd);
      continue;
    }
    if (existed)
      say(QStringLiteral("%1的锁文件 %2 未被任何运行中的 Folivra 持有（%3），已接管。")
              .arg(what, path, describe_left_lock(read_all(fd))));
    const QByteArray content = QByteArray::number(qint64(::getpid())) + '\n' + QSysInfo::machineHostName().toUtf8() +
                               QByteArrayLiteral("\nFolivra\n");
    if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, content.constData(), size_t(content.size()), 0) != content.size()) {
      const int error = errno;
      ::close(fd);
      lock_fail(path, error);
    }
    std::memcpy(held_path.data(), name.constData(), size_t(name.size()) + 1);
    held_fd = fd;
    [[maybe_unused]] static const bool at_exit = std::atexit(release_folder_lock) == 0;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, release_and_reraise);
    return FolderClaim::Claimed;
  }
}

}  // namespace

FolderClaim claim_data_folder(const std::function<void(const QString&)>& say) {
  return claim(data_dir(), data_dir() + QStringLiteral("/folivra.lock"), QStringLiteral("数据文件夹"), say);
}

QString cache_dir() { return data_dir() + QStringLiteral("/cache"); }
QString cache_lock_path() { return cache_dir() + QStringLiteral("/folivra-%1.lock").arg(host_file_name()); }

FolderClaim claim_cache_folder(const std::function<void(const QString&)>& say) {
  return claim(cache_dir(), cache_lock_path(), QStringLiteral("本机缓存文件夹"), say);
}

void release_folder_lock() {
  if (held_fd < 0) return;
  // Removed while still locked: a process that opens the file now finds,
  // once it holds it, that it is no longer the folder's (see above).
  ::unlink(held_path.data());
  ::close(held_fd);
  held_fd = -1;
}

}  // namespace store
