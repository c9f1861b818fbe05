#pragma once
#include <QString>
#include <vector>

#include "core/report/image_layout.h"
#include "core/report/sections.h"

// The printed report (the PDF and the printer) as a pure function: a
// section list and a text-measuring function in, pages of drawing
// primitives out, in points (1/72 inch) from the paper's top-left corner.
// The lines are the report image's (fonts by role, colours, alignment,
// indents of wrapped pieces), set at print sizes on A4 and broken into
// pages; the painter (report_print.h) only draws them.
namespace report {

// A sheet of paper and the margins of the text, in points.
struct PageGeometry {
  double width = 0;
  double height = 0;
  double left = 0, right = 0, top = 0, bottom = 0;
  double text_width() const { return width - left - right; }
};
// A4 portrait (210 × 297 mm), margins of 20 mm at the sides and 15 mm above
// and below.
inline constexpr PageGeometry A4_PORTRAIT{595.276, 841.89, 56.693, 56.693, 42.520, 42.520};

// The print sizes of the five fonts: h1 16 pt bold, title 14 bold, center 9,
// h2 12 bold, body 10.
struct PrintFont {
  double point_size;
  bool bold;
};
PrintFont print_font(FontRole role);

// One text on a page; (x, y) is its top-left corner, with the top of the
// font's ascent at y.
struct PageText {
  FontRole font = FontRole::body;
  QString text;
  Rgb color;
  double x = 0;
  double y = 0;
  bool operator==(const PageText&) const = default;
};

// A straight rule from (x1, y1) to (x2, y2), `width` points thick.
struct PageRule {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double width = 0.5;
  Rgb color;
};

struct ReportPage {
  std::vector<PageRule> rules;
  std::vector<PageText> texts;  // in drawing order, never an empty text
};

// The vertical room a line takes: its gap, then 1.4 × its font size.
inline constexpr double LINE_HEIGHT = 1.4;

// "第 {n} 页 / 共 {m} 页".
QString page_number_text(int n, int m);

// The pages of a report. `measure` gives advance widths in points at the
// print sizes. Every text fits the text width: the lines the image never
// wraps (headings, the centred line, the signature) are wrapped here too
// when they are wider than the paper. A page breaks before a line that
// would run into the bottom margin, never right after a chapter heading;
// blank lines at the top of a page are dropped. A rule runs under the
// centred line and under each chapter heading. With more than one page,
// each gets its number centred in the bottom margin.
std::vector<ReportPage> layout_report_pages(const Sections& secs, const Measure& measure,
                                            const PageGeometry& page = A4_PORTRAIT);

}  // namespace report
