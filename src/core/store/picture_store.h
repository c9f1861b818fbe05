#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

#include "core/store/db.h"

// Where archived photos and report images are kept, behind one interface.
// On SQLite they are files in the data folder's image folder, as they always
// were. On the database server they are bytes in their own rows (with their
// SHA-256 and a small JPEG thumbnail made once at upload), so that every
// workstation sees them: grids read the thumbnails only, and the full
// picture is fetched when it is opened and kept in the local cache. A
// server row without bytes (a file a workstation keeps from before) is read
// from the image folder as on SQLite.
namespace store {

enum class PictureTable { Images, ReportImages };

// A picture's row as the picture path needs it.
struct PictureRow {
  PictureTable table = PictureTable::Images;
  qint64 id = 0;
  qint64 patient_id = -1;
  QString stored_path;  // image_path: a file (SQLite) or the picture's name
};

// The row's id, patient_id and image_path.
PictureRow picture_row(PictureTable table, const Record& row);

// The columns of the images table a list reads: never the picture's bytes.
inline constexpr const char* IMAGE_COLUMNS = "id, patient_id, visit_date, image_type, image_path, note";

// What an upload stores on the server: the file's bytes and its thumbnail
// (JPEG). Empty on SQLite, where the file itself is the picture.
struct PictureData {
  QByteArray bytes;
  QByteArray thumbnail;
  bool empty() const { return bytes.isEmpty(); }
};

// Makes the thumbnail of a picture's bytes (empty when it cannot): image
// decoding is the display layer's, which hands this in.
using ThumbnailMaker = std::function<QByteArray(const QByteArray&)>;

// The longest side of a thumbnail made at upload.
inline constexpr int THUMBNAIL_SIDE = 400;

// Whether uploads are kept in the database (server mode) rather than as
// files in the image folder.
bool pictures_in_database();

// The bytes of an uploaded file and their thumbnail, for the database.
// Throws FileError when the file cannot be read.
PictureData read_upload(const QString& file, const ThumbnailMaker& thumbnail);

// Stores `data` with its SHA-256 in the row `id` of `table`, on `c` (inside
// the caller's transaction, with the row's insert). Nothing for empty data,
// or on SQLite, whose pictures are files.
void put_picture(Connection& c, PictureTable table, qint64 id, const PictureData& data);

// Where a grid's small picture is read from: a file, or the bytes of the
// thumbnail made at upload. Neither when the picture is missing. For a file
// of the image folder, `kept` names the cache entry of its thumbnail
// (thumbnail_entry), read instead of the file once it has been made.
struct PictureSource {
  QString file;
  QByteArray bytes;
  QString kept;
  bool missing() const { return file.isEmpty() && bytes.isEmpty(); }
};

// The small pictures of `rows`, in their order: on SQLite each row's own
// file (image_file) with its kept thumbnail's entry; on the server the
// thumbnails, one statement for them all (a row kept without bytes is a
// file as on SQLite). Throws DbError.
std::vector<PictureSource> thumbnail_sources(const std::vector<PictureRow>& rows);

// Whether each row has a picture to show (in the order of `rows`).
std::vector<bool> pictures_present(const std::vector<PictureRow>& rows);

// A local file holding the row's full picture, for reading; empty when there
// is none. On SQLite the file of the image folder (image_file); on the
// server the cache entry, fetched when it is missing or damaged. Throws
// DbError when the server cannot be reached or the fetched bytes do not
// hash to the row's SHA-256, FileError when the cache cannot be written.
QString picture_file(const PictureRow& row);

// Hands the picture being opened to whoever shows it: a file to read, or
// its bytes (then `file` is empty).
using PictureOpener = std::function<void(const QString& file, const QByteArray& bytes)>;

// picture_file, with the picture handed to `open` on the way: on the server
// the bytes (from the cache or fetched) are checked against their SHA-256 on
// another thread while `open` decodes them, and only bytes that pass are
// kept; when they fail, what `open` made is to be dropped (a damaged cache
// entry is fetched again and handed over again; fetched bytes that fail
// throw DbError). `open` is not called when there is no picture.
QString open_picture(const PictureRow& row, const PictureOpener& open);

}  // namespace store
