#pragma once
#include <QDate>
#include <QRectF>
#include <QString>
#include <vector>

#include "core/timeline/timeline_records.h"
#include "gui/kit/charts.h"

// The treatment-response timeline as drawing items: one date axis shared by
// stacked lanes (measures, photos, plans, medication, adherence, symptoms
// and satisfaction, follow-ups), each present only when the patient has its
// records. A pure function of the records, the part of the axis on show and
// the canvas width; the canvas paints the items and the decoded thumbnails.
namespace timeline {

// The part of the axis on show, in days from the first day of the span:
// the whole span is {0, span.days()}.
struct View {
  double from = 0;
  double to = 0;
  double days() const { return to - from; }
  bool operator==(const View&) const = default;
};
inline constexpr double MIN_VIEW_DAYS = 14;
View full_view(const Span& span);
// The view zoomed by `factor` (below 1 zooms in) around the day `at`, which
// stays where it is; never narrower than MIN_VIEW_DAYS nor beyond the span.
View zoomed(const View& view, const Span& span, double at, double factor);
// The view of the same length moved to start at `from`, kept within the span.
View moved(const View& view, const Span& span, double from);

// Widths of the lane-name column with the left scales, and of the right
// scale; the plot lies between them.
inline constexpr double GUTTER = 124;
inline constexpr double RIGHT_MARGIN = 52;
inline constexpr double AXIS_HEIGHT = 50;
inline constexpr double THUMB = 56;     // side of a thumbnail's box
inline constexpr double THUMB_GAP = 4;  // between thumbnails of one date
inline constexpr int THUMB_ROWS = 2;    // rows of thumbnails before dates are shown as counts

// Something under the pointer: its record's details for the tooltip; a
// photo also names its index in Records::photos.
struct Mark {
  QRectF rect;
  QString tip;
  int photo = -1;
};

// Where a photo's thumbnail goes.
struct Thumb {
  QRectF box;
  int photo = 0;  // index in Records::photos
};

struct Lane {
  QString name;
  double top = 0;
  double height = 0;
};

struct Layout {
  double width = 0;
  double height = 0;  // of the lanes
  double plot_left = GUTTER;
  double plot_right = 0;
  ui::ChartItems axis;    // the axis strip, AXIS_HEIGHT high, drawn above the lanes
  ui::ChartItems labels;  // lane names and scales, outside the plot
  ui::ChartItems items;   // inside the plot (clipped to it when painted)
  std::vector<Lane> lanes;
  std::vector<Thumb> thumbs;
  std::vector<Mark> marks;  // later marks lie above earlier ones
};

// The views of the whole span printed on pages of at most `months` calendar
// months each, split at month lines: the first page starts on the span's
// first day, every later one on the first day of a month, and together they
// cover each day of the span once.
std::vector<View> month_pages(const Span& span, int months);

// The x of the start of day `d` (a view of the span) on a canvas of `width`.
double x_of(const QDate& d, const Span& span, const View& view, double width);
// The day offset from the span's first day under x.
double day_at(double x, const View& view, double width);

Layout layout_timeline(const Records& records, const Span& span, const View& view, double width, const QDate& today);

// The topmost mark under `p` (lane coordinates), or nullptr.
const Mark* hit(const Layout& layout, QPointF p);

}  // namespace timeline
