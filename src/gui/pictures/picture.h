#pragma once
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

class QThreadPool;

// The one way a stored picture reaches the screen: a stored path of a
// patient's row is followed only into the image folder (store::image_file),
// its size read from the header, a JPEG shrunk while it is decoded, and one
// Lanczos pass takes the decoded pixels to the exact size of the fit rule
// (pictures::fit_within). Every picture shown (gallery, comparison, viewer,
// timeline, portal, report column) comes from here.
namespace pictures {

struct Picture {
  QString file;    // the file read; empty when the row names none that exists
  QSize original;  // the picture's own size (orientation applied), when readable
  QImage image;    // fitted into the box asked for; null when missing or unreadable
  QString error;   // why an existing file could not be shown
  bool missing() const { return file.isEmpty(); }
};

// Loads the picture a row of `patient_id` names, fitted into `box` (the
// picture's own size for an invalid box). Safe on any thread: it touches
// neither widgets nor the database.
Picture load_picture(const QString& stored_path, qint64 patient_id, QSize box);

// The same for a file already resolved inside the image folder.
Picture load_file(const QString& file, QSize box);

// Why a chosen file cannot be archived, or none: it must be a picture the
// program reads whole, within MAX_PIXELS and the decoder's memory limit, and
// a JPEG must hold all of its data. Decodes the whole file once.
std::optional<QString> upload_refusal(const QString& file);

// The worker threads that decode pictures: one fewer than the cores (the
// GUI thread keeps one), at low priority. Only decoding and resampling run
// there; widgets, pixmaps and the database stay on the GUI thread.
QThreadPool& decode_pool();

}  // namespace pictures
