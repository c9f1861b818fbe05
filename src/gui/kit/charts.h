#pragma once
#include <QColor>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "gui/kit/theme.h"

class QPainter;

// Bar and line charts: a pure layout (inputs and size → drawing items) and
// a canvas that paints the items.
namespace ui {

struct ChartItem {
  enum class Kind { Line, Rect, Circle, Text };
  // Where a text sits relative to its point: centred on it, with its
  // right-hand middle on it, with its left-hand middle on it, or with its
  // top centre on it.
  enum class Anchor { Center, East, West, North };

  Kind kind = Kind::Line;
  QPointF a{};  // line start, rectangle top-left, circle centre, text anchor point
  QPointF b{};  // line end, rectangle bottom-right
  double radius = 0;
  QColor color{};    // line colour, fill of rectangles and circles, text colour
  QColor outline{};  // outline of rectangles and circles
  double width = 1;  // line width, or outline width
  bool round_cap = false;
  QString text{};
  Anchor anchor = Anchor::Center;
  int font_size = 9;  // points, family FONT
  bool bold = false;
};
using ChartItems = std::vector<ChartItem>;

// One named line of a line chart; value i belongs to x label i. A series
// on the right axis (grades 0–4 beside densities around 150) is read against
// its own range there instead of lying flat on the left one.
struct Series {
  QString name;
  std::vector<double> values;
  bool right_axis = false;
};

// One item of each kind.
ChartItem text_item(QPointF at, const QString& text, const QColor& color, int size = 9, bool bold = false,
                    ChartItem::Anchor anchor = ChartItem::Anchor::Center);
ChartItem line_item(QPointF a, QPointF b, const QColor& color, double width, bool round_cap = false);
ChartItem rect_item(QPointF a, QPointF b, const QColor& fill, const QColor& outline = {}, double width = 1);
ChartItem circle_item(QPointF centre, double radius, const QColor& fill, const QColor& outline = {}, double width = 1);

// Paints items in their order.
void paint_items(QPainter& painter, const ChartItems& items);

// The drawing size for a canvas of the given size: at least 360 × 260.
QSize chart_size(QSize canvas);

// The items of a bar chart of `values` (non-negative) under `labels`.
ChartItems bar_chart(const QString& title, const QStringList& labels, const std::vector<double>& values,
                     const QColor& color, QSizeF size);
// The items of a line chart over the x labels `x`; the series of each axis
// share one y range, which runs from the smallest to the largest of their
// values. X labels that would overlap the one before drop to a second row,
// or are left out where that is taken too (the last is always shown), and
// one that would stick out of the canvas is moved inside it. Series names
// stay inside the canvas and clear of each other.
ChartItems line_chart(const QString& title, const QStringList& x, const std::vector<Series>& series, QSizeF size);

// The labels of the five ticks of an axis: whole numbers where every tick is
// one, else the fewest decimals that show each tick truly and apart.
QStringList tick_labels(const std::vector<double>& ticks);

// "3" for 3.0, "2.5" for 2.5: the shortest text that reads back to the value.
QString chart_number(double v);

// A white canvas that paints chart items; it does not redraw on resize.
class ChartCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit ChartCanvas(QWidget* parent = nullptr);
  void set_items(ChartItems items);
  const ChartItems& items() const { return items_; }
  QSize sizeHint() const override { return {360, 260}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ChartItems items_;
};

// Both remove every widget inside `frame`, put one new canvas into it that
// fills and grows, settle the frame's layout and draw once at
// chart_size(canvas size). Call again to follow a new frame size.
ChartCanvas* draw_bar(QWidget* frame, const QString& title, const QStringList& labels,
                      const std::vector<double>& values, const char* color = CHART_PALETTE[0]);
ChartCanvas* draw_line(QWidget* frame, const QString& title, const QStringList& x, const std::vector<Series>& series);

}  // namespace ui
