#pragma once
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

#include "core/store/db.h"
#include "gui/pictures/picture.h"

class QWidget;

// The two picture windows every caller opens: the viewer of one picture
// and the side-by-side comparison of two to four.
namespace pictures {

// How a viewer is laid out. The window keeps `window` even where the picture
// and its margins would ask for a few pixels more; the margin gives way.
struct ViewerLook {
  QSize window;
  int margin = 8;
  bool scroll = false;  // the picture in a scroll area (a picture larger than its window)
  QWidget* owner = nullptr;
};

// Opens a new top-level, non-modal viewer titled `title` showing `image`,
// centred on the screen at look.window (or given that size in a scroll
// area). Several can be open at once.
QWidget* open_viewer(const QImage& image, const QString& title, const ViewerLook& look);

// Opens the archive's viewer "影像查看 - {image_type}" on the full picture of
// an image row, fitted by the viewer rule to a main window of `main_window`
// size. Answers the picture loaded: when it is missing() or has no image,
// no window was opened (its error says why).
Picture view_archive_image(const store::PictureRow& row, const QString& image_type, std::optional<QSize> main_window);

// One place of a comparison: the picture loaded for it (a missing file and
// an unreadable one each say so in the cell), and the caption under it.
struct ComparedPicture {
  Picture picture;
  QString stored_path;  // named when the file is missing
  QString caption;
  QString note;  // under the caption; a long one in a text view
  int row = 0;
  int column = 0;
  qint64 image_id = -1;  // the archived image's id; -1 where there is none
};

// The height the alignment row takes under a comparison's footer.
inline constexpr int ALIGNMENT_ROW = 40;

struct Comparison {
  QString title;
  std::vector<ComparedPicture> places;
  QString footer;  // the line under the pictures, across both columns
  int footer_row = 1;
  QSize window;  // at least; larger where the pictures and captions need it
  // Framed: each place a white box with a border and a centred caption;
  // otherwise the picture alone is sunken and the caption left-aligned.
  bool framed = false;
  int caption_width = 330;  // the caption wraps here
  QWidget* owner = nullptr;
  std::optional<store::Record> user;  // who aligns a pair of archived images
};

// Opens the comparison window centred on its owner (or the screen), as
// large as its content asks within the screen (ui::fit_window). Two archived images
// that both show get the alignment row ("对齐对比", "手动对齐") under the
// footer.
QWidget* open_comparison(const Comparison& c);

}  // namespace pictures
