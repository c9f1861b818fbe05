#pragma once
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

#include "core/store/db.h"

class QThreadPool;
class QWidget;

// The gallery's picture loading and its two kinds of window: the viewer of
// one image and the side-by-side comparison of two to four.
namespace gallery {

// A picture fitted into a box (aspect kept, only ever shrunk, Lanczos), or
// a null image with the reason it could not be opened.
struct Loaded {
  QImage image;
  QSize original;  // the file's own size, when it could be read
  QString error;
};
Loaded load_fitted(const QString& path, QSize box);

// The worker threads that decode thumbnails: one fewer than the cores (the
// GUI thread keeps one), at low priority. Only decoding and resampling run
// there; widgets, pixmaps and the database stay on the GUI thread.
QThreadPool& decode_pool();

// Opens a new top-level viewer "影像查看 - {image_type}" sized by the
// viewer rule for a main window of `main_window` size. Throws
// std::runtime_error when the picture cannot be opened.
QWidget* open_viewer(const QString& path, const QString& image_type, std::optional<QSize> main_window);

// Opens the comparison window "影像四图对比（往期并列）" over `owner` for two to
// four image rows, already in the order to show.
QWidget* open_comparison(const store::Records& rows, QWidget* owner);

}  // namespace gallery
