#pragma once
#include <QByteArray>
#include <QString>

// The local cache of full pictures fetched from the database server, in
// data/cache: one file per picture, named by the SHA-256 of its bytes. It is
// safe to delete at any time: an entry that is missing, or whose bytes no
// longer hash to its name, is fetched again.
namespace store {

// The SHA-256 of `bytes` as 64 lower-case hex digits.
QString sha256_hex(const QByteArray& bytes);

// Whether `text` has the form sha256_hex gives (a name safe to use as a file
// name in the cache).
bool is_sha256_hex(const QString& text);

// The cache file of the picture whose SHA-256 is `sha256`, when it is there
// and its bytes still hash to it; its time of use is renewed. A damaged
// entry is removed. Empty otherwise.
QString cached_picture(const QString& sha256);

// Keeps `bytes` (whose SHA-256 is `sha256`) in the cache under a temporary
// name renamed into place, then drops the entries used longest ago until
// the cache holds at most `limit` bytes (never the new one). Returns the
// file. Throws FileError when the cache cannot be written.
QString cache_picture(const QString& sha256, const QByteArray& bytes, qint64 limit);

}  // namespace store
