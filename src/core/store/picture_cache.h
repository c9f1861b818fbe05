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

// The cache file of the picture whose SHA-256 is `sha256`, when there is
// one, unchecked: the reader checks the bytes against the name (and renews
// the entry with touched() when they pass). Empty otherwise.
QString cached_entry(const QString& sha256);

// Renews the time of use of a cache file; answers it.
QString touched(const QString& file);

// Keeps `bytes` (whose SHA-256 is `sha256`) in the cache under a temporary
// name renamed into place, then drops the entries used longest ago until
// the cache holds at most `limit` bytes (never the new one). Returns the
// file. Throws FileError when the cache cannot be written.
QString cache_picture(const QString& sha256, const QByteArray& bytes, qint64 limit);

}  // namespace store
