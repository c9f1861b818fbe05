#pragma once
#include <QString>
#include <stdexcept>
#include <vector>

#include "core/store/picture_store.h"

// Copies a department's SQLite file onto the database server that
// DATABASE_URL names, every id kept.
namespace store {

// One table's rows on each side and a checksum over their values, both read
// in id order after the rows were written.
struct TableCopy {
  QString table;
  qint64 local_rows = 0;
  qint64 server_rows = 0;
  QString local_sum;
  QString server_sum;
  bool matches() const { return local_rows == server_rows && local_sum == server_sum; }
};

// The pictures of one table carried into its rows: the files found in the
// image folder and copied, the rows whose file is missing (kept without
// bytes, as they were), and how many of the copies the server's SHA-256 of
// the stored bytes confirms.
struct PictureCopy {
  QString table;
  qint64 copied = 0;
  qint64 missing = 0;
  qint64 confirmed = 0;
  bool matches() const { return confirmed == copied; }
};

struct CopyReport {
  std::vector<TableCopy> tables;
  std::vector<PictureCopy> pictures;
  bool copied = false;  // false: a table or a picture did not match, and nothing was kept
  bool matches() const;
};

// The server database already holds patients: nothing is copied.
class CopyRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Creates the schema on the server (as the program's start does), then, in
// one transaction under the schema lock: refuses a database holding
// patients, replaces the server's rows (the seeded accounts and price list)
// with the file's, ids and all, moves each id counter past every id the
// file handed out, and compares row counts and checksums of every table.
// Then the pictures of the image folder go into their rows (archived photos
// and report images, each with its SHA-256 and a thumbnail made by
// `thumbnail`), and the server hashes what it stored. A table or picture
// that does not match undoes the whole copy. The SQLite file is opened
// read-only and left as it is. Throws DbError (ServerUnreachable among them)
// or CopyRefused.
CopyReport copy_to_server(const QString& sqlite_path, const ThumbnailMaker& thumbnail);

}  // namespace store
