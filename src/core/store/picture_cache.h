#pragma once
#include <QByteArray>
#include <QSize>
#include <QString>

// The local cache in data/cache. It holds the full pictures fetched from the
// database server, one file per picture named by the SHA-256 of its bytes,
// and the thumbnails kept for pictures that are files ("<hash>.thumb").
// Both count towards one bound (PICTURE_CACHE_MB). It is safe to delete at
// any time: an entry that is missing, or whose bytes no longer hash as they
// should, is fetched or made again.
namespace store {

// The SHA-256 of `bytes` as 64 lower-case hex digits.
QString sha256_hex(const QByteArray& bytes);

// Whether `text` has the form sha256_hex gives (a name safe to use as a file
// name in the cache).
bool is_sha256_hex(const QString& text);

// The cache file of the picture whose SHA-256 is `sha256`, when there is
// one, unchecked: the reader checks the bytes against the name (and renews
// the entry with touched() when they pass). Empty otherwise.
QString cached_entry(const QString& sha256);

// Renews the time of use of a cache file; answers it.
QString touched(const QString& file);

// Keeps `bytes` (whose SHA-256 is `sha256`) in the cache under a temporary
// name renamed into place; when the cache then holds more than `limit`
// bytes, drops the entries used longest ago (never the new one) until it
// holds at most seven eighths of it, so that a full cache is not listed
// again at every entry. Returns the file. Throws FileError when the cache
// cannot be written.
QString cache_picture(const QString& sha256, const QByteArray& bytes, qint64 limit);

// A picture's thumbnail as the cache keeps it: a JPEG and the size of the
// picture it was made from (so that a reader knows whether it holds enough
// pixels for its box).
struct KeptThumbnail {
  QSize original;
  QByteArray jpeg;
  bool empty() const { return jpeg.isEmpty(); }
};

// The cache entry of the thumbnail of the file `file` as it is now: named
// by the SHA-256 of its path, device, inode, size and times of modification
// and change, so that a file rewritten, replaced or renamed over is looked
// up under another name and its old thumbnail is never shown (the old entry
// ages out of the cache). Empty when `file` is no file there is.
QString thumbnail_entry(const QString& file);

// The thumbnail kept in `entry`, its time of use renewed; empty when there
// is none or it is damaged (its bytes fail the SHA-256 written with them),
// and a damaged one is removed. Safe on any thread.
KeptThumbnail kept_thumbnail(const QString& entry);

// Keeps `thumbnail` in `entry` (an entry thumbnail_entry named), readable by
// its owner only, within PICTURE_CACHE_MB as cache_picture keeps pictures.
// Throws FileError when the cache cannot be written. Safe on any thread.
void keep_thumbnail(const QString& entry, const KeptThumbnail& thumbnail);

// Removes the thumbnail kept for the file `file`, before the file itself is
// removed.
void drop_thumbnail(const QString& file);

}  // namespace store
