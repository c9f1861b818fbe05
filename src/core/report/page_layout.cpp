#include "core/report/page_layout.h"

namespace report {
namespace {

// The image's gaps are pixels at 96 per inch; a pixel is 0.75 point.
constexpr double POINTS_PER_PIXEL = 0.75;
// Between a rule and the line above it, and the room it takes below.
constexpr double RULE_DROP = 1.5;
constexpr double RULE_ROOM = 4;
// The top of the page number, below the bottom margin's edge.
constexpr double NUMBER_DROP = 16;

struct Line {
  DrawingLine line;
  bool rule_after = false;
};

double text_height(const Line& l) { return print_font(l.line.font).point_size * LINE_HEIGHT; }
double height_of(const Line& l) {
  return l.line.gap * POINTS_PER_PIXEL + text_height(l) + (l.rule_after ? RULE_ROOM : 0);
}

// The drawing lines at print sizes, every one within the text width.
std::vector<Line> print_lines(const Sections& secs, const Measure& measure, const PageGeometry& page) {
  const double width = page.text_width();
  // Wrapped pieces of kv and line texts get four blanks in front, which the
  // wrapping does not count: they must fit as well.
  const double wrap_w = width - measure(FontRole::body, WRAP_PREFIX);
  std::vector<Line> out;
  for (const DrawingLine& l : drawing_lines(secs, measure, wrap_w)) {
    const bool ruled = l.font == FontRole::center || l.font == FontRole::h2;
    if (measure(l.font, l.text) <= width) {
      out.push_back({l, ruled});
      continue;
    }
    const QStringList pieces = wrap(
        l.text, [&](const QString& t) { return measure(l.font, t); }, width);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
      DrawingLine piece = l;
      piece.text = pieces[i];
      if (i > 0) piece.gap = 0;
      out.push_back({piece, ruled && i + 1 == pieces.size()});
    }
  }
  return out;
}

}  // namespace

PrintFont print_font(FontRole role) {
  switch (role) {
    case FontRole::h1:
      return {16, true};
    case FontRole::title:
      return {14, true};
    case FontRole::center:
      return {9, false};
    case FontRole::h2:
      return {12, true};
    case FontRole::body:
      return {10, false};
  }
  return {10, false};
}

QString page_number_text(int n, int m) { return QStringLiteral("第 %1 页 / 共 %2 页").arg(n).arg(m); }

std::vector<ReportPage> layout_report_pages(const Sections& secs, const Measure& measure, const PageGeometry& page) {
  const std::vector<Line> lines = print_lines(secs, measure, page);
  const double limit = page.height - page.bottom;
  std::vector<ReportPage> pages(1);
  double y = page.top;
  bool at_top = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    if (at_top && l.line.text.isEmpty()) continue;
    // A chapter heading stays with the line under it.
    double need = at_top ? height_of(l) - l.line.gap * POINTS_PER_PIXEL : height_of(l);
    if (l.line.font == FontRole::h2 && i + 1 < lines.size()) need += height_of(lines[i + 1]);
    if (!at_top && y + need > limit) {
      pages.emplace_back();
      y = page.top;
      at_top = true;
      if (l.line.text.isEmpty()) continue;
    }
    if (!at_top) y += l.line.gap * POINTS_PER_PIXEL;
    double x = page.left;
    if (l.line.align != Align::left) {
      const double w = measure(l.line.font, l.line.text);
      x = l.line.align == Align::center ? (page.width - w) / 2 : page.width - page.right - w;
    }
    ReportPage& p = pages.back();
    if (!l.line.text.isEmpty()) p.texts.push_back({l.line.font, l.line.text, l.line.color, x, y});
    at_top = false;
    y += text_height(l);
    if (l.rule_after) {
      const Rgb color = l.line.font == FontRole::h2 ? Rgb{30, 90, 140} : Rgb{200, 200, 200};
      p.rules.push_back({page.left, y + RULE_DROP, page.width - page.right, y + RULE_DROP, 0.5, color});
      y += RULE_ROOM;
    }
  }
  const int m = static_cast<int>(pages.size());
  if (m > 1)
    for (int n = 1; n <= m; ++n) {
      const QString number = page_number_text(n, m);
      const double w = measure(FontRole::center, number);
      pages[static_cast<size_t>(n - 1)].texts.push_back(
          {FontRole::center, number, {90, 90, 90}, (page.width - w) / 2, limit + NUMBER_DROP});
    }
  return pages;
}

}  // namespace report
