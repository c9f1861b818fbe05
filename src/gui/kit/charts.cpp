#include "gui/kit/charts.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QLayout>
#include <QPainter>
#include <QSet>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <utility>

#include "gui/kit/pack_layout.h"

namespace ui {

namespace {

const QColor GRID("#ECF0F1");
const QColor AXIS("#BDC3C7");
constexpr double LEFT = 52;
constexpr double TOP = 44;

QColor c(const char* hex) { return QColor(QString::fromLatin1(hex)); }

void add_title(ChartItems& items, const QString& title, double w) {
  items.push_back(text_item({w / 2, 16}, title, c(PRIMARY_D), 12, true));
}

void add_nothing(ChartItems& items, double w, double h) {
  items.push_back(text_item({w / 2, h / 2}, QStringLiteral("暂无数据"), c(MUTED), 10));
}

// The five grid lines with their tick labels, then the two axes.
void add_frame(ChartItems& items, double right, double bottom, const QStringList& ticks) {
  const double ploth = bottom - TOP;
  for (int i = 0; i < 5; ++i) {
    const double y = bottom - ploth * i / 4;
    items.push_back(line_item({LEFT, y}, {right, y}, GRID, 1));
    items.push_back(text_item({LEFT - 8, y}, ticks.value(i), c(MUTED), 9, false, ChartItem::Anchor::East));
  }
  items.push_back(line_item({LEFT, TOP}, {LEFT, bottom}, AXIS, 1));
  items.push_back(line_item({LEFT, bottom}, {right, bottom}, AXIS, 1));
}

QString fixed_text(double v, int decimals) {
  if (v == 0) v = 0;  // never "-0"
  return QString::asprintf("%.*f", decimals, v);
}

}  // namespace

QStringList tick_labels(const std::vector<double>& ticks) {
  // The fewest decimals that show every tick as it is; where none up to
  // three do (a third of a unit), the fewest that tell the ticks apart.
  const auto labels = [&](int decimals) {
    QStringList out;
    for (double t : ticks) out << fixed_text(t, decimals);
    return out;
  };
  for (int d = 0; d <= 3; ++d) {
    const QStringList out = labels(d);
    bool exact = true;
    for (size_t i = 0; i < ticks.size(); ++i)
      exact =
          exact && std::abs(out[static_cast<int>(i)].toDouble() - ticks[i]) <= 1e-9 * std::max(1.0, std::abs(ticks[i]));
    if (exact) return out;
  }
  for (int d = 3; d < 12; ++d) {
    const QStringList out = labels(d);
    if (QSet<QString>(out.begin(), out.end()).size() == out.size()) return out;
  }
  return labels(12);
}

namespace {

// Adds the x labels of a chart that can be read, the first row at `y`
// (placed by `anchor`), the second 14 below: each sits centred under its
// point (moved inside the canvas where it would stick out of an edge), on the
// first row, or on the second where it would run into the label before it; a
// label that fits neither row is left out, so that many or long labels on a
// narrow chart never print over each other nor under another point. The last
// label (the newest point) is always shown, in place of those it would run
// into.
void add_x_labels(ChartItems& items, const QStringList& x, const std::function<double(size_t)>& px, double w, double y,
                  ChartItem::Anchor anchor) {
  constexpr double GAP = 6;
  const QFontMetricsF fm(font(9));
  struct Placed {
    QString text;
    double centre, half;
    int row;
  };
  const auto place = [&](size_t i) {
    const QString& t = x.at(static_cast<int>(i));
    const double half = fm.horizontalAdvance(t) / 2;
    return Placed{t, std::max(half, std::min(px(i), w - half)), half, 0};
  };
  const auto clear_of = [](const Placed& before, const Placed& p) {
    return p.centre - p.half >= before.centre + before.half + GAP;
  };
  std::vector<Placed> shown;
  // The last label placed on a row, if any.
  const auto last_on = [&](int row) -> const Placed* {
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
      if (it->row == row) return &*it;
    return nullptr;
  };
  const auto fits = [&](Placed& p) {
    for (int row = 0; row < 2; ++row) {
      const Placed* before = last_on(row);
      if (!before || clear_of(*before, p)) {
        p.row = row;
        return true;
      }
    }
    return false;
  };
  const auto n = static_cast<size_t>(x.size());
  for (size_t i = 0; i + 1 < n; ++i) {
    Placed p = place(i);
    if (fits(p)) shown.push_back(std::move(p));
  }
  if (n > 0) {
    Placed last = place(n - 1);
    while (!shown.empty() && !fits(last)) shown.pop_back();
    shown.push_back(std::move(last));
  }
  for (const Placed& p : shown)
    items.push_back(text_item({p.centre, y + 14 * p.row}, p.text, c(TEXT), 9, false, anchor));
}

}  // namespace

ChartItem text_item(QPointF at, const QString& text, const QColor& color, int size, bool bold,
                    ChartItem::Anchor anchor) {
  return {.kind = ChartItem::Kind::Text,
          .a = at,
          .color = color,
          .text = text,
          .anchor = anchor,
          .font_size = size,
          .bold = bold};
}

ChartItem line_item(QPointF a, QPointF b, const QColor& color, double width, bool round_cap) {
  return {.kind = ChartItem::Kind::Line, .a = a, .b = b, .color = color, .width = width, .round_cap = round_cap};
}

ChartItem rect_item(QPointF a, QPointF b, const QColor& fill, const QColor& outline, double width) {
  return {.kind = ChartItem::Kind::Rect, .a = a, .b = b, .color = fill, .outline = outline, .width = width};
}

ChartItem circle_item(QPointF centre, double radius, const QColor& fill, const QColor& outline, double width) {
  return {.kind = ChartItem::Kind::Circle,
          .a = centre,
          .radius = radius,
          .color = fill,
          .outline = outline,
          .width = width};
}

QSize chart_size(QSize canvas) { return {std::max(canvas.width(), 360), std::max(canvas.height(), 260)}; }

QString chart_number(double v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return QString::fromLatin1(buf, static_cast<int>(res.ptr - buf));
}

ChartItems bar_chart(const QString& title, const QStringList& labels, const std::vector<double>& values,
                     const QColor& color, QSizeF size) {
  ChartItems items;
  const double w = size.width(), h = size.height();
  add_title(items, title, w);
  if (values.empty()) {
    add_nothing(items, w, h);
    return items;
  }
  const double right = w - 20, bottom = h - 56;
  const double plotw = right - LEFT, ploth = bottom - TOP;
  double mx = *std::max_element(values.begin(), values.end());
  // Values are counts and never negative; a chart of nothing but zeros (or
  // of negatives, which it cannot show) gets the scale of 1.
  if (!(mx > 0)) mx = 1;
  const auto n = static_cast<double>(values.size());
  const double bw = std::min(plotw / (1.8 * n), 60.0);
  const double gap = plotw / n;

  std::vector<double> ticks;
  for (int i = 0; i < 5; ++i) ticks.push_back(mx * i / 4);
  add_frame(items, right, bottom, tick_labels(ticks));

  for (size_t i = 0; i < values.size(); ++i) {
    const double x = LEFT + gap * static_cast<double>(i) + (gap - bw) / 2;
    const double bh = ploth * values[i] / mx;
    const double y = bottom - bh;
    items.push_back(rect_item({x, y}, {x + bw, bottom}, color, c(PRIMARY_D), 0.5));
    items.push_back(text_item({x + bw / 2, y - 9}, chart_number(values[i]), c(TEXT)));
  }
  // Under the bars, as under a line chart: labels that would run into each
  // other are left out (fourteen dates on a narrow chart), the last one stays.
  QStringList names;
  for (size_t i = 0; i < values.size(); ++i) names << labels.value(static_cast<int>(i));
  const auto centre = [&](size_t i) { return LEFT + gap * static_cast<double>(i) + gap / 2; };
  add_x_labels(items, names, centre, w, bottom + 13, ChartItem::Anchor::North);
  return items;
}

namespace {

// The range of the values of the series on one axis, or 0 to 1 for none.
// A value beyond the last x label has no place on the axis; it is not counted.
std::pair<double, double> value_range(const std::vector<Series>& series, size_t n, bool right_axis) {
  bool any = false;
  double mx = 0, mn = 0;
  for (const Series& s : series) {
    if (s.right_axis != right_axis) continue;
    for (size_t i = 0; i < std::min(n, s.values.size()); ++i) {
      const double v = s.values[i];
      mx = any ? std::max(mx, v) : v;
      mn = any ? std::min(mn, v) : v;
      any = true;
    }
  }
  if (!any) return {0, 1};
  return {mn, mx - mn != 0 ? mx - mn : 1};
}

std::vector<double> quarter_ticks(std::pair<double, double> range) {
  std::vector<double> ticks;
  for (int i = 0; i < 5; ++i) ticks.push_back(range.first + range.second * i / 4);
  return ticks;
}

}  // namespace

ChartItems line_chart(const QString& title, const QStringList& x, const std::vector<Series>& series, QSizeF size) {
  ChartItems items;
  const double w = size.width(), h = size.height();
  add_title(items, title, w);
  if (series.empty() || x.isEmpty()) {
    add_nothing(items, w, h);
    return items;
  }
  const auto n = static_cast<size_t>(x.size());
  const bool two_axes = std::any_of(series.begin(), series.end(), [](const Series& s) { return s.right_axis; });
  // A second axis takes the room of its tick labels on the right.
  const double right = w - (two_axes ? 44 : 20), bottom = h - 50;
  const double plotw = right - LEFT, ploth = bottom - TOP;

  const auto left_range = value_range(series, n, false);
  const auto right_range = value_range(series, n, true);
  add_frame(items, right, bottom, tick_labels(quarter_ticks(left_range)));
  if (two_axes) {
    const QStringList labels = tick_labels(quarter_ticks(right_range));
    for (int i = 0; i < 5; ++i)
      items.push_back(
          text_item({right + 6, bottom - ploth * i / 4}, labels[i], c(MUTED), 9, false, ChartItem::Anchor::West));
    items.push_back(line_item({right, TOP}, {right, bottom}, AXIS, 1));
  }

  const QFontMetricsF fm(font(9));
  std::vector<QRectF> name_boxes;
  const auto px = [&](size_t i) { return LEFT + plotw * static_cast<double>(i) / std::max<double>(n - 1.0, 1.0); };
  for (size_t si = 0; si < series.size(); ++si) {
    const Series& s = series[si];
    const auto& [mn, span] = s.right_axis ? right_range : left_range;
    const QColor color = c(CHART_PALETTE[si % CHART_PALETTE.size()]);
    std::vector<QPointF> pts;
    for (size_t i = 0; i < std::min(n, s.values.size()); ++i)
      pts.emplace_back(px(i), bottom - ploth * (s.values[i] - mn) / span);
    if (pts.empty()) continue;
    for (size_t i = 1; i < pts.size(); ++i) items.push_back(line_item(pts[i - 1], pts[i], color, 2.2, true));
    for (const QPointF& p : pts) items.push_back(circle_item(p, 3.2, color, Qt::white, 1.5));
    if (series.size() < 2) continue;
    // The name above the series' last point, kept inside the canvas (left of
    // the second axis's tick labels when there is one) and moved up (or, at
    // the top, down) past the names already placed.
    const double half = fm.horizontalAdvance(s.name) / 2, line = fm.height() + 3;
    const double cx = std::clamp(pts.back().x(), half + 2, (two_axes ? right : w) - half - 2);
    const auto box_at = [&](double y) { return QRectF(cx - half, y - line / 2, 2 * half, line); };
    const auto clear = [&](double y) {
      return std::none_of(name_boxes.begin(), name_boxes.end(),
                          [&](const QRectF& o) { return o.intersects(box_at(y)); });
    };
    // Above the point, then higher up to the top of the plot, then below it.
    std::vector<double> places;
    for (double y = pts.back().y() - 11; y >= TOP - 12; y -= line) places.push_back(y);
    for (double y = pts.back().y() + 13; y <= bottom - line / 2; y += line) places.push_back(y);
    double cy = pts.back().y() - 11;
    for (double y : places)
      if (clear(y)) {
        cy = y;
        break;
      }
    name_boxes.push_back(box_at(cy));
    items.push_back(text_item({cx, cy}, s.name, color));
  }
  add_x_labels(items, x, px, w, bottom + 12, ChartItem::Anchor::Center);
  return items;
}

void paint_items(QPainter& p, const ChartItems& items) {
  for (const ChartItem& it : items) {
    switch (it.kind) {
      case ChartItem::Kind::Line: {
        QPen pen(it.color, it.width);
        pen.setCapStyle(it.round_cap ? Qt::RoundCap : Qt::FlatCap);
        p.setPen(pen);
        p.drawLine(it.a, it.b);
        break;
      }
      case ChartItem::Kind::Rect:
        p.setPen(it.outline.isValid() ? QPen(it.outline, it.width) : QPen(Qt::NoPen));
        p.setBrush(it.color);
        p.drawRect(QRectF(it.a, it.b));
        break;
      case ChartItem::Kind::Circle:
        p.setPen(it.outline.isValid() ? QPen(it.outline, it.width) : QPen(Qt::NoPen));
        p.setBrush(it.color);
        p.drawEllipse(it.a, it.radius, it.radius);
        break;
      case ChartItem::Kind::Text: {
        p.setFont(ui::font(it.font_size, it.bold));
        p.setPen(it.color);
        constexpr double R = 2000;
        QRectF box;
        int flags = 0;
        switch (it.anchor) {
          case ChartItem::Anchor::Center:
            box = QRectF(it.a.x() - R, it.a.y() - R, 2 * R, 2 * R);
            flags = Qt::AlignCenter;
            break;
          case ChartItem::Anchor::East:
            box = QRectF(it.a.x() - 2 * R, it.a.y() - R, 2 * R, 2 * R);
            flags = Qt::AlignRight | Qt::AlignVCenter;
            break;
          case ChartItem::Anchor::West:
            box = QRectF(it.a.x(), it.a.y() - R, 2 * R, 2 * R);
            flags = Qt::AlignLeft | Qt::AlignVCenter;
            break;
          case ChartItem::Anchor::North:
            box = QRectF(it.a.x() - R, it.a.y(), 2 * R, 2 * R);
            flags = Qt::AlignHCenter | Qt::AlignTop;
            break;
        }
        p.drawText(box, flags, it.text);
        break;
      }
    }
  }
}

ChartCanvas::ChartCanvas(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setFocusPolicy(Qt::NoFocus);
  // Preferred, not Expanding: the canvas fills its frame, but does not make
  // the frame take room from its neighbours.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ChartCanvas::set_items(ChartItems items) {
  items_ = std::move(items);
  update();
}

void ChartCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paint_items(p, items_);
}

namespace {

// Runs the pending layout of the frame's window from the top down, so that
// the frame and the canvas have their final sizes. A frame that is not on
// screen keeps its own layout only (and so the minimum drawing size).
void settle_layouts(QWidget* frame) {
  std::vector<QWidget*> chain;
  if (frame->isVisible())
    for (QWidget* w = frame; w; w = w->isWindow() ? nullptr : w->parentWidget()) chain.push_back(w);
  else
    chain.push_back(frame);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (QLayout* l = (*it)->layout()) l->activate();
}

// Empties the frame and gives it one canvas, sized by its settled layout.
ChartCanvas* fresh_canvas(QWidget* frame) {
  for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
  QLayout* layout = frame->layout();
  if (layout)
    while (QLayoutItem* item = layout->takeAt(0)) delete item;
  auto* canvas = new ChartCanvas(frame);
  if (auto* box = qobject_cast<QBoxLayout*>(layout)) {
    box->addWidget(canvas, 1);
  } else if (layout) {
    layout->addWidget(canvas);
  } else {
    vbox(frame)->addWidget(canvas, 1);
  }
  // Shown at once (a layout ignores hidden widgets), so that the settled
  // layout below already gives the canvas its place.
  canvas->show();
  settle_layouts(frame);
  return canvas;
}

}  // namespace

ChartCanvas* draw_bar(QWidget* frame, const QString& title, const QStringList& labels,
                      const std::vector<double>& values, const char* color) {
  ChartCanvas* canvas = fresh_canvas(frame);
  canvas->set_items(bar_chart(title, labels, values, c(color), chart_size(canvas->size())));
  canvas->setAccessibleName(title);
  QStringList parts;
  for (size_t i = 0; i < values.size(); ++i)
    parts << labels.value(static_cast<int>(i)) + QStringLiteral("：") + chart_number(values[i]);
  canvas->setAccessibleDescription(parts.join(QStringLiteral("，")));
  return canvas;
}

ChartCanvas* draw_line(QWidget* frame, const QString& title, const QStringList& x, const std::vector<Series>& series) {
  ChartCanvas* canvas = fresh_canvas(frame);
  canvas->set_items(line_chart(title, x, series, chart_size(canvas->size())));
  canvas->setAccessibleName(title);
  QStringList parts;
  for (const Series& s : series) {
    QStringList vals;
    for (double v : s.values) vals << chart_number(v);
    parts << s.name + QStringLiteral("：") + vals.join(QStringLiteral("、"));
  }
  canvas->setAccessibleDescription(parts.join(QStringLiteral("；")));
  return canvas;
}

}  // namespace ui
