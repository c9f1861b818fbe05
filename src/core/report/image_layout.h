#pragma once
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "core/report/sections.h"

// The geometry of the report image, as a pure function: a section list and
// a text-measuring function in, drawing primitives with their coordinates,
// colours and fonts out. The painter (report_window.h) only draws them.
namespace report {

inline constexpr int IMAGE_W = 840;                         // image width
inline constexpr int IMAGE_PAD = 44;                        // margin on every side
inline constexpr int WRAP_W = IMAGE_W - 2 * IMAGE_PAD;      // 752, the wrapping width
inline const QString WRAP_PREFIX = QStringLiteral("    ");  // four blanks before wrapped pieces

// The five fonts of the image.
enum class FontRole { h1, title, center, h2, body };

struct FontSpec {
  int pixel_size;
  bool bold;
};

// h1 22 bold, title 17 bold, center 11, h2 14 bold, body 12.
FontSpec font_spec(FontRole role);

enum class Align { left, center, right };

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// One line of the image: its font, text, alignment, colour and the space in
// pixels before it.
struct DrawingLine {
  FontRole font = FontRole::body;
  QString text;
  Align align = Align::left;
  Rgb color;
  int gap = 0;
  bool operator==(const DrawingLine&) const = default;
};

// The advance width in pixels of `text` set in the font of `role`.
using Measure = std::function<double(FontRole role, const QString& text)>;
// The advance width in pixels of `text` in one fixed font.
using TextWidth = std::function<double(const QString& text)>;

// Breaks `text` into pieces by characters, with no regard to words: a piece
// is finished when adding the next character would make it wider than
// `max_w`. A character wider than `max_w` still makes a piece of its own; an
// empty text gives one empty piece. Surrogate pairs are never split; a line
// break in the text always ends a piece (multi-line plans and remarks).
QStringList wrap(const QString& text, const TextWidth& width, double max_w);

// The drawing lines of a section list, in order. kv and line texts are
// wrapped to `max_w` (the image's WRAP_W); every other kind is one
// unwrapped line.
std::vector<DrawingLine> drawing_lines(const Sections& secs, const Measure& measure, double max_w = WRAP_W);

// One text placed on the image; (x, y) is the top-left corner, with the top
// of the font's ascent at y.
struct PlacedText {
  FontRole font = FontRole::body;
  int pixel_size = 12;
  bool bold = false;
  QString text;
  Rgb color;
  double x = 0;
  int y = 0;
};

// A one-pixel outline from (left, top) to (right, bottom), corners included.
struct Outline {
  int left = 0, top = 0, right = 0, bottom = 0;
  Rgb color;
};

struct ImageLayout {
  int width = IMAGE_W;
  int height = 0;
  Rgb background{255, 255, 255};
  Outline border;
  std::vector<PlacedText> texts;  // one per drawing line, empty texts included
};

// The whole image: height 2 × 44 + 16 plus, per drawing line, its font size,
// its gap and 4; the outline at 10 pixels from the edges; the lines stacked
// from y = 44.
ImageLayout layout_report_image(const Sections& secs, const Measure& measure);

// The size an attached report image is shown at in a frame of `frame`
// pixels: bounds max(40, fw − 12) × max(40, fh − 12); none (an empty size)
// while the frame is 1 pixel or less in either direction (not laid out).
QSize fit_in_frame(QSize image, QSize frame);

// The box the image viewer shrinks an image into.
inline constexpr QSize VIEWER_BOX{780, 700};
// The size the image viewer shows an image at: fitted to VIEWER_BOX.
QSize viewer_image_size(QSize image);

}  // namespace report
