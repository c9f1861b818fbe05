#include "core/store/picture_cache.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "core/store/data_lock.h"
#include "core/store/files.h"
#include "core/store/paths.h"
#include "core/store/settings.h"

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

constexpr QLatin1String THUMBNAIL_SUFFIX(".thumb");

// Whether `name` is that of a kept thumbnail: a SHA-256 and the suffix.
bool is_thumbnail_name(const QString& name) {
  return name.size() == 64 + THUMBNAIL_SUFFIX.size() && name.endsWith(THUMBNAIL_SUFFIX) && is_sha256_hex(name.left(64));
}

// Drops the entries used longest ago, when the cache holds more than
// `limit` bytes, until at most seven eighths of it are left; `keep` stays
// whatever its size. Answers the bytes the cache holds then.
qint64 trim(qint64 limit, const QString& keep) {
  const QFileInfoList entries =
      QDir(cache_dir()).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Time);
  // Only the pictures and thumbnails count and go: the workstation's lock
  // and another process's entry still being written stay.
  QFileInfoList pictures;
  for (const QFileInfo& e : entries)
    if (is_sha256_hex(e.fileName()) || is_thumbnail_name(e.fileName())) pictures.append(e);
  qint64 total = 0;
  for (const QFileInfo& e : pictures) total += e.size();
  if (total <= limit) return total;
  const qint64 left = limit / 8 * 7;
  // Newest first: the oldest are at the end.
  const QString kept = QFileInfo(keep).absoluteFilePath();
  for (auto it = pictures.crbegin(); it != pictures.crend() && total > left; ++it) {
    if (it->absoluteFilePath() == kept) continue;
    if (QFile::remove(it->absoluteFilePath())) total -= it->size();
  }
  return total;
}

// What this process knows of the cache's size: one listing, then what it
// has written since. The folder is listed again only when the bound is
// passed or a minute has gone by (another program may share it): a full
// cache holds tens of thousands of thumbnails, and a listing of them costs
// tens of milliseconds.
struct Tally {
  std::mutex mutex;
  QString dir;
  qint64 bytes = 0;
  QElapsedTimer counted;
};

constexpr qint64 RECOUNT_MS = 60'000;

// Counts `added` bytes just written to `entry` against `limit`, trimming
// when they pass it.
void account(const QString& entry, qint64 added, qint64 limit) {
  static Tally tally;
  const std::lock_guard lock(tally.mutex);
  const QString dir = cache_dir();
  if (tally.dir == dir && tally.counted.isValid() && tally.counted.elapsed() < RECOUNT_MS &&
      tally.bytes + added <= limit) {
    tally.bytes += added;
    return;
  }
  tally.bytes = trim(limit, entry);
  tally.dir = dir;
  tally.counted.start();
}

// Writes `bytes` to the cache file `path` under a temporary name renamed
// into place, readable by its owner only. A cache is not worth a sync to
// the disk: an entry cut short by a crash fails its hash and is made again.
// The rename keeps a reader from ever seeing half an entry.
void write_entry(const QString& path, const QByteArray& bytes) {
  const QString dir = cache_dir();
  if (!make_private_dir(dir)) throw FileError(QStringLiteral("无法创建文件夹 %1").arg(dir).toStdString());
  // A name of its own for every writer: threads of this program, and the
  // programs of other workstations sharing the folder.
  const QString temp =
      QStringLiteral("%1.%2.part").arg(path).arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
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
}

// A kept thumbnail's file: the SHA-256 of the rest, the picture's width
// and height (32 bits each, most significant byte first), the JPEG.
constexpr qsizetype DIGEST_BYTES = 32;
constexpr qsizetype HEADER_BYTES = DIGEST_BYTES + 8;

QByteArray digest(const QByteArray& bytes) { return QByteArray::fromHex(sha256_hex(bytes).toLatin1()); }

void put_side(QByteArray& out, int side) {
  for (int shift = 24; shift >= 0; shift -= 8) out.append(char((quint32(side) >> shift) & 0xFF));
}

int side_at(const QByteArray& bytes, qsizetype at) {
  quint32 v = 0;
  for (qsizetype i = at; i < at + 4; ++i) v = v << 8 | quint8(bytes[i]);
  return v > quint32(std::numeric_limits<int>::max()) ? 0 : int(v);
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
  const QString path = entry_path(sha256);
  write_entry(path, bytes);
  account(path, bytes.size(), limit);
  return path;
}

QString thumbnail_entry(const QString& file) {
  struct stat st {};
  if (file.isEmpty() || ::stat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  // The change time moves with every write, rename or restore of the
  // file, and no program can set it back.
  QByteArray identity = QFile::encodeName(QFileInfo(file).absoluteFilePath());
  for (const qint64 n : {qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec),
                         qint64(st.st_mtim.tv_nsec), qint64(st.st_ctim.tv_sec), qint64(st.st_ctim.tv_nsec)})
    identity += '\0' + QByteArray::number(n);
  return QDir(cache_dir()).filePath(sha256_hex(identity) + THUMBNAIL_SUFFIX);
}

KeptThumbnail kept_thumbnail(const QString& entry) {
  if (!is_thumbnail_name(QFileInfo(entry).fileName())) return {};
  QFile in(entry);
  if (!in.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = in.readAll();
  in.close();
  const bool whole = bytes.size() > HEADER_BYTES && digest(bytes.mid(DIGEST_BYTES)) == bytes.left(DIGEST_BYTES);
  const KeptThumbnail kept =
      whole ? KeptThumbnail{{side_at(bytes, DIGEST_BYTES), side_at(bytes, DIGEST_BYTES + 4)}, bytes.mid(HEADER_BYTES)}
            : KeptThumbnail{};
  if (kept.empty() || kept.original.isEmpty()) {
    QFile::remove(entry);
    return {};
  }
  touched(entry);
  return kept;
}

void keep_thumbnail(const QString& entry, const KeptThumbnail& thumbnail) {
  if (!is_thumbnail_name(QFileInfo(entry).fileName()) || thumbnail.empty() || thumbnail.original.isEmpty())
    throw FileError("not a thumbnail to keep: " + entry.toStdString());
  QByteArray body;
  put_side(body, thumbnail.original.width());
  put_side(body, thumbnail.original.height());
  body += thumbnail.jpeg;
  const QString path = QDir(cache_dir()).filePath(QFileInfo(entry).fileName());
  write_entry(path, digest(body) + body);
  account(path, HEADER_BYTES + thumbnail.jpeg.size(), picture_cache_bytes());
}

void drop_thumbnail(const QString& file) {
  if (const QString entry = thumbnail_entry(file); !entry.isEmpty()) QFile::remove(entry);
}

}  // namespace store
