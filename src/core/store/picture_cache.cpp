#include "core/store/picture_cache.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/store/data_lock.h"
#include "core/store/files.h"
#include "core/store/paths.h"

namespace store {

QString sha256_hex(const QByteArray& bytes) {
  // libsodium's SHA-256 takes half the time of Qt's: a photo is hashed each
  // time it is opened from the cache.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()));
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

bool is_sha256_hex(const QString& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](QChar c) {
           return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
         });
}

namespace {

QString entry_path(const QString& sha256) { return QDir(cache_dir()).filePath(sha256); }

// Drops the entries used longest ago until at most `limit` bytes are left;
// `keep` stays whatever its size.
void trim(qint64 limit, const QString& keep) {
  const QFileInfoList entries =
      QDir(cache_dir()).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Time);
  // Only the pictures count and go: the workstation's lock and another
  // process's entry still being written stay.
  QFileInfoList pictures;
  for (const QFileInfo& e : entries)
    if (is_sha256_hex(e.fileName())) pictures.append(e);
  qint64 total = 0;
  for (const QFileInfo& e : pictures) total += e.size();
  // Newest first: the oldest are at the end.
  for (auto it = pictures.crbegin(); it != pictures.crend() && total > limit; ++it) {
    if (it->absoluteFilePath() == QFileInfo(keep).absoluteFilePath()) continue;
    if (QFile::remove(it->absoluteFilePath())) total -= it->size();
  }
}

}  // namespace

QString cached_entry(const QString& sha256) {
  if (!is_sha256_hex(sha256)) return {};
  const QString path = entry_path(sha256);
  return QFileInfo(path).isFile() ? path : QString();
}

QString touched(const QString& file) {
  // The time of use orders what the trim drops first.
  ::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), nullptr, 0);
  return file;
}

QString cache_picture(const QString& sha256, const QByteArray& bytes, qint64 limit) {
  if (!is_sha256_hex(sha256)) throw FileError("not a picture's SHA-256: " + sha256.toStdString());
  const QString dir = cache_dir();
  if (!make_private_dir(dir)) throw FileError(QStringLiteral("无法创建文件夹 %1").arg(dir).toStdString());
  const QString path = entry_path(sha256);
  // A cache is not worth a sync to the disk: an entry cut short by a crash
  // fails its hash and is fetched again. The rename keeps a reader from ever
  // seeing half an entry.
  const QString temp = QStringLiteral("%1.%2.part").arg(path).arg(QCoreApplication::applicationPid());
  QFile out(temp);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    throw FileError(QStringLiteral("%1: %2").arg(temp, out.errorString()).toStdString());
  const bool written = out.write(bytes) == bytes.size() && out.flush();
  const QString why = out.errorString();
  out.close();
  if (!written || std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
    const QString reason = written ? QString::fromLocal8Bit(std::strerror(errno)) : why;
    QFile::remove(temp);
    throw FileError(QStringLiteral("%1: %2").arg(path, reason).toStdString());
  }
  trim(limit, path);
  return path;
}

}  // namespace store
