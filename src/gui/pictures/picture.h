#pragma once
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

#include "core/store/picture_store.h"

class QThreadPool;

// The one way a stored picture reaches the screen: a picture's row is
// resolved by the store (store::picture_file: a file followed only into the
// image folder on SQLite, the local cache of the server's bytes otherwise),
// its size read from the header, a JPEG shrunk while it is decoded, and one
// Lanczos pass takes the decoded pixels to the exact size of the fit rule
// (pictures::fit_within). Grids read the thumbnails the store hands out
// (store::thumbnail_sources). Every picture shown (gallery, comparison,
// viewer, timeline, portal, report column) comes from here.
namespace pictures {

struct Picture {
  QString file;    // the file read; empty when the row names none that exists
  QSize original;  // the picture's own size (orientation applied), when readable
  QImage image;    // fitted into the box asked for; null when missing or unreadable
  QString error;   // why an existing picture could not be shown
  bool missing() const { return file.isEmpty(); }
};

// Loads the full picture of a row, fitted into `box` (the picture's own size
// for an invalid box). On the GUI thread only: it may read the database. A
// failure of the store comes back as the picture's error.
Picture load_picture(const store::PictureRow& row, QSize box);

// The same for a file already resolved by the store. Safe on any thread: it
// touches neither widgets nor the database.
Picture load_file(const QString& file, QSize box);

// The same for a grid's source (a file, or a thumbnail's bytes, whose
// `file` reads "<thumbnail>"). A file's thumbnail kept in the cache
// (source.kept) is read instead of the file whenever it holds the pixels
// the box asks for; a file without one, or with a damaged one, is decoded
// once and its thumbnail kept. Safe on any thread.
Picture load_source(const store::PictureSource& source, QSize box);

// The thumbnail kept beside a picture on the server: the picture fitted into
// store::THUMBNAIL_SIDE on its longest side, upright, as a JPEG. Empty when
// the bytes are no picture the program reads.
QByteArray make_thumbnail(const QByteArray& bytes);

// Makes the thumbnail of a file just archived in the image folder and keeps
// it in the cache, so that no grid decodes the file itself. Nothing when
// the file cannot be read or the cache written: a grid makes it then.
void keep_file_thumbnail(const QString& file);

// Why a chosen file cannot be archived, or none: it must be a picture the
// program reads whole, within MAX_PIXELS and the decoder's memory limit, and
// a JPEG must hold all of its data. Decodes the whole file once.
std::optional<QString> upload_refusal(const QString& file);

// The worker threads that decode pictures: one fewer than the cores (the
// GUI thread keeps one), at low priority. Only decoding and resampling run
// there; widgets, pixmaps and the database stay on the GUI thread.
QThreadPool& decode_pool();

}  // namespace pictures
