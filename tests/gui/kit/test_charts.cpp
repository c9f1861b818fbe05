/*
 * Checks the chart builders through the list of drawing items they return, so most cases compare
 * coordinates, colours and texts without painting anything. Expected positions are worked out by
 * hand from the plot margins, and small helpers pick items out of the list by kind, anchor and
 * font size. List order is part of what is checked: title, grid lines from the bottom up, the two
 * axes, then the data. The canvas test is the one that goes through real widgets, a layout and a
 * grabbed image. Fonts are measured as well, so a QApplication must exist before these tests run.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/kit/charts.h"

namespace {

using Kind = ui::ChartItem::Kind;
using Anchor = ui::ChartItem::Anchor;

// Copies the matches in list order, so an index into the result tells which line, bar or dot was
// added first. Because they are copies, the result may outlive a temporary chart passed in
// directly.
std::vector<ui::ChartItem> of_kind(const ui::ChartItems& items, Kind k) {
  std::vector<ui::ChartItem> out;
  for (const auto& it : items)
    if (it.kind == k) out.push_back(it);
  return out;
}

// The tick labels, from the bottom grid line up.
QStringList ticks(const ui::ChartItems& items) {
  QStringList out;
  // The anchor tells the axes apart: left tick labels are anchored East, while those of a second
  // axis are anchored West and stay out of this list.
  for (const auto& it : items)
    if (it.kind == Kind::Text && it.anchor == Anchor::East) out << it.text;
  return out;
}

// Returns the first match, or null when there is none. The pointer points into `items`, so the
// chart must be held in a variable for as long as the result is used. A tick label with the same
// wording also matches; plot_text is there for that case.
const ui::ChartItem* text(const ui::ChartItems& items, const QString& t) {
  for (const auto& it : items)
    if (it.kind == Kind::Text && it.text == t) return &it;
  return nullptr;
}

// A text that is not a tick label.
const ui::ChartItem* plot_text(const ui::ChartItems& items, const QString& t) {
  // Font size 9 rules out the title (12) and the empty-chart hint (10); the anchor rules out the
  // left tick labels. The result points into `items`, as with text().
  for (const auto& it : items)
    if (it.kind == Kind::Text && it.text == t && it.anchor != Anchor::East && it.font_size == 9) return &it;
  return nullptr;
}

TEST(ChartSize, NeverBelowTheMinimum) {
  // Each side is raised to its own minimum separately: 800 × 200 keeps its width and grows only to
  // 260 in height.
  EXPECT_EQ(ui::chart_size({1, 1}), QSize(360, 260));
  EXPECT_EQ(ui::chart_size({800, 200}), QSize(800, 260));
  EXPECT_EQ(ui::chart_size({800, 300}), QSize(800, 300));
}

TEST(Charts, NothingToDrawShowsTitleAndHintOnly) {
  const QSizeF size(400, 300);
  // Three ways to have nothing to plot: no bars, labels without a series, and a series whose
  // values have no x labels to stand at. All must give the same two items, title first, both
  // centred on x = 400 / 2.
  const ui::ChartItems cases[] = {
      ui::bar_chart("周统计", {}, {}, QColor(ui::PRIMARY), size),
      ui::line_chart("趋势", {"a"}, {}, size),
      ui::line_chart("趋势", {}, {{"s", {1, 2}}}, size),
  };
  for (const auto& items : cases) {
    // Asserted rather than expected, because the lines below index both items.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].a, QPointF(200, 16));
    EXPECT_EQ(items[0].font_size, 12);
    EXPECT_TRUE(items[0].bold);
    EXPECT_EQ(items[0].color, QColor(ui::PRIMARY_D));
    EXPECT_EQ(items[1].text, QStringLiteral("暂无数据"));
    EXPECT_EQ(items[1].a, QPointF(200, 150));
    EXPECT_EQ(items[1].font_size, 10);
    EXPECT_EQ(items[1].color, QColor(ui::MUTED));
  }
}

TEST(BarChart, TickLabelsAreTrueAndDistinct) {
  // The axis runs from 0 to the largest value in four equal steps. Here a step is 3 / 4 = 0.75, so
  // two decimals are needed for a label to state its grid line's exact value; one decimal would
  // turn 0.75 into 0.8.
  const auto items = ui::bar_chart("t", {"a", "b", "c"}, {1, 3, 2}, QColor(ui::PRIMARY), {400, 300});
  EXPECT_EQ(ticks(items), (QStringList{"0.00", "0.75", "1.50", "2.25", "3.00"}));
  // The step is 8 / 4 = 2, a whole number, so the labels carry no decimals.
  const auto eight = ui::bar_chart("t", {"a", "b"}, {8, 5}, QColor(ui::PRIMARY), {400, 300});
  EXPECT_EQ(ticks(eight), (QStringList{"0", "2", "4", "6", "8"}));
  // With a largest value of 0 there is no range to scale by, so the axis falls back to 0 to 1.
  const auto zeros = ui::bar_chart("t", {"a", "b"}, {0, 0}, QColor(ui::PRIMARY), {400, 300});
  EXPECT_EQ(ticks(zeros), (QStringList{"0.00", "0.25", "0.50", "0.75", "1.00"}));
  const double bottom = 300 - 56;
  // A zero bar is still in the list, as a rectangle without height lying on the axis.
  for (const auto& r : of_kind(zeros, Kind::Rect)) {
    EXPECT_EQ(r.a.y(), bottom);
    EXPECT_EQ(r.b.y(), bottom);
  }
  // One title, five tick labels, two bar labels and two values. The last term is unsigned, which
  // makes the whole sum match the type of size().
  EXPECT_EQ(of_kind(zeros, Kind::Text).size(), 1 + 5 + 2 + 2u);
  for (const auto& t : of_kind(zeros, Kind::Text)) {
    // These conditions leave just the values above the bars: tick labels are anchored East, and
    // bar labels hang below the axis.
    if (t.a.y() < bottom && t.anchor == Anchor::Center && t.font_size == 9) {
      EXPECT_EQ(t.text, "0");
    }
  }
}

TEST(BarChart, BarGeometry) {
  // A plot 400 wide: left 52, right w − 20.
  const double w = 400 + 52 + 20, h = 300, bottom = h - 56, ploth = bottom - 44;
  std::vector<double> fourteen(14, 1);
  // The label list is empty here; the bars come from the values alone.
  const auto many = of_kind(ui::bar_chart("t", {}, fourteen, QColor(ui::PRIMARY), {w, h}), Kind::Rect);
  ASSERT_EQ(many.size(), 14u);
  // Each bar has a slot of 400 / 14 ≈ 28.57 and takes up 1 / 1.8 of it, about 15.87, which is well
  // under the 60-pixel cap.
  const double gap = 400.0 / 14, bw = 400.0 / (1.8 * 14);
  EXPECT_NEAR(gap, 28.57, 0.01);
  EXPECT_NEAR(bw, 15.87, 0.01);
  EXPECT_DOUBLE_EQ(many[3].b.x() - many[3].a.x(), bw);
  // The bar is centred in its slot: 52 + 85.71 + 6.35 ≈ 144.06 for the fourth one.
  EXPECT_DOUBLE_EQ(many[3].a.x(), 52 + gap * 3 + (gap - bw) / 2);

  const auto items = ui::bar_chart("t", {"一", "二", "三"}, {4, 2, 0}, QColor("#123456"), {w, h});
  const auto three = of_kind(items, Kind::Rect);
  ASSERT_EQ(three.size(), 3u);
  // Three slots of 133.33 would give bars of 400 / 5.4 ≈ 74 wide, so the cap of 60 applies.
  EXPECT_DOUBLE_EQ(three[0].b.x() - three[0].a.x(), 60);  // capped
  const double gap3 = 400.0 / 3;
  // Centring uses the capped width: 52 + 133.33 + 36.67 = 222.
  EXPECT_DOUBLE_EQ(three[1].a.x(), 52 + gap3 + (gap3 - 60) / 2);
  // The largest value, 4, reaches the top of the plot at y = 44; the value 2 stops halfway, at y =
  // 144.
  EXPECT_DOUBLE_EQ(three[0].a.y(), bottom - ploth);
  EXPECT_DOUBLE_EQ(three[1].a.y(), bottom - ploth / 2);
  EXPECT_EQ(three[1].color, QColor("#123456"));
  EXPECT_EQ(three[1].outline, QColor(ui::PRIMARY_D));
  EXPECT_EQ(three[1].width, 0.5);

  // The ticks run 0, 1, 2, 3, 4, so "2" is also a tick label and text() could return that one
  // instead.
  const auto* value = plot_text(items, "2");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->a, QPointF(three[1].a.x() + 30, three[1].a.y() - 9));
  const auto* label = text(items, "二");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->a, QPointF(three[1].a.x() + 30, bottom + 13));
  EXPECT_EQ(label->anchor, Anchor::North);
  EXPECT_EQ(label->color, QColor(ui::TEXT));
}

TEST(BarChart, DateLabelsTakeASecondRowOnANarrowChart) {
  const double h = 300, bottom = h - 56;
  QStringList days;
  // Pads the day to two digits, giving fourteen dates from 05-04 to 05-17.
  for (int d = 4; d <= 17; ++d) days << QStringLiteral("05-%1").arg(d, 2, 10, QLatin1Char('0'));
  const std::vector<double> values(14, 2);
  // Must be the font the labels are drawn in, or the overlap check below measures the wrong
  // widths.
  const QFontMetricsF fm(ui::font(9));
  // The labels under the bars, on either of the two rows.
  auto labels_of = [&](double w) {
    std::vector<ui::ChartItem> out;
    for (const auto& it : ui::bar_chart("t", days, values, QColor(ui::PRIMARY), {w, h}))
      if (it.kind == Kind::Text && (it.a.y() == bottom + 13 || it.a.y() == bottom + 27)) out.push_back(it);
    return out;
  };
  // On the narrowest chart every second date drops to the second row.
  const auto narrow = labels_of(360);
  // Crowded dates move to the second row; none is dropped. The slots are only 288 / 14 ≈ 20.6
  // pixels wide here.
  ASSERT_EQ(narrow.size(), 14u);
  EXPECT_EQ(narrow.back().text, QStringLiteral("05-17"));
  EXPECT_EQ(narrow[1].a.y(), bottom + 27);
  for (size_t i = 1; i < narrow.size(); ++i)
    for (size_t j = 0; j < i; ++j) {
      // Labels on different rows cannot collide, so only pairs sharing a row are compared.
      if (narrow[j].a.y() != narrow[i].a.y()) continue;
      // Labels are centred on their x, so half a width each way gives their edges. The later label
      // must start strictly right of where the earlier one ends.
      EXPECT_GT(narrow[i].a.x() - fm.horizontalAdvance(narrow[i].text) / 2,
                narrow[j].a.x() + fm.horizontalAdvance(narrow[j].text) / 2)
          << i;
    }
  // Every bar and its value stay; on a wide chart every date is shown.
  EXPECT_EQ(of_kind(ui::bar_chart("t", days, values, QColor(ui::PRIMARY), {360, h}), Kind::Rect).size(), 14u);
  const auto wide = labels_of(1200);
  EXPECT_EQ(wide.size(), 14u);
  EXPECT_TRUE(std::all_of(wide.begin(), wide.end(), [&](const auto& l) { return l.a.y() == bottom + 13; }));
}

TEST(BarChart, ValuesReadAsWritten) {
  // A whole number loses its decimal point, and a fraction shows no more digits than it needs, so
  // 0.1 does not reveal its binary rounding.
  EXPECT_EQ(ui::chart_number(3.0), "3");
  EXPECT_EQ(ui::chart_number(0.0), "0");
  EXPECT_EQ(ui::chart_number(2.5), "2.5");
  EXPECT_EQ(ui::chart_number(0.1), "0.1");
}

TEST(Charts, GridThenAxes) {
  const double w = 500, h = 300;
  const auto items = ui::line_chart("t", {"a", "b"}, {{"s", {1, 2}}}, {w, h});
  const auto lines = of_kind(items, Kind::Line);
  // Five grid lines and two axes come before any data segment; the indexes below rely on that.
  ASSERT_GE(lines.size(), 7u);
  // A line chart leaves 50 pixels under the plot where a bar chart leaves 56, so bottom is 250 and
  // the plot 206 high.
  const double bottom = h - 50, ploth = bottom - 44;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(lines[i].a, QPointF(52, bottom - ploth * i / 4));
    EXPECT_EQ(lines[i].b, QPointF(w - 20, bottom - ploth * i / 4));
    EXPECT_EQ(lines[i].color, QColor("#ECF0F1"));
  }
  EXPECT_EQ(lines[5].a, QPointF(52, 44));
  EXPECT_EQ(lines[5].b, QPointF(52, bottom));
  EXPECT_EQ(lines[6].a, QPointF(52, bottom));
  EXPECT_EQ(lines[6].b, QPointF(w - 20, bottom));
  EXPECT_EQ(lines[6].color, QColor("#BDC3C7"));
  // The lowest label is the smallest value, 1, since a line chart's axis need not start at 0 as a
  // bar chart's does.
  const auto* tick = text(items, "1.00");
  ASSERT_NE(tick, nullptr);
  EXPECT_EQ(tick->a, QPointF(52 - 8, bottom));
  EXPECT_EQ(tick->anchor, Anchor::East);
}

TEST(LineChart, TickLabelsAreTrueAndDistinct) {
  struct Case {
    std::vector<double> values;
    QStringList expected;
  };
  // The axis spans the smallest to the largest value in four steps, and the step decides the
  // decimals: 10 / 4 = 2.5 needs one, 4 / 4 = 1 needs none. A series without values still gets
  // axes, unlike a chart without any series, which shows the hint.
  const Case cases[] = {
      {{0, 10}, {"0.0", "2.5", "5.0", "7.5", "10.0"}},
      {{5, 5, 5}, {"5.00", "5.25", "5.50", "5.75", "6.00"}},  // one value: 5 to 6
      {{-3, 1}, {"-3", "-2", "-1", "0", "1"}},
      {{0, 4.0 / 3}, {"0.000", "0.333", "0.667", "1.000", "1.333"}},  // thirds: apart, if not exact
      {{}, {"0.00", "0.25", "0.50", "0.75", "1.00"}},                 // no values at all: 0 to 1
  };
  for (const Case& c : cases) {
    const auto items = ui::line_chart("t", {"a", "b", "c"}, {{"s", c.values}}, {400, 300});
    // The expected labels in the message tell which case failed.
    EXPECT_EQ(ticks(items), c.expected) << c.expected.join(",").toStdString();
  }
}

TEST(LineChart, PointsSegmentsDotsAndNames) {
  const double w = 420, h = 300, bottom = h - 50, ploth = bottom - 44, plotw = w - 20 - 52;
  const auto one = ui::line_chart("t", {"1月", "2月", "3月"}, {{"脱发", {0, 5, 10}}}, {w, h});
  EXPECT_EQ(text(one, "脱发"), nullptr);  // a single series carries no name
  const auto dots = of_kind(one, Kind::Circle);
  ASSERT_EQ(dots.size(), 3u);
  // The value 5 lies halfway between 0 and 10 and the second of three labels halfway across, which
  // gives (226, 147).
  EXPECT_EQ(dots[1].a, QPointF(52 + plotw / 2, bottom - ploth / 2));
  EXPECT_EQ(dots[1].radius, 3.2);
  EXPECT_EQ(dots[1].outline, QColor(Qt::white));
  EXPECT_EQ(dots[1].width, 1.5);
  EXPECT_EQ(dots[1].color, QColor(ui::CHART_PALETTE[0]));
  const auto lines = of_kind(one, Kind::Line);
  // Three points are joined by two segments, which follow the seven grid and axis lines.
  ASSERT_EQ(lines.size(), 7u + 2);
  EXPECT_EQ(lines[7].a, dots[0].a);
  EXPECT_EQ(lines[7].b, dots[1].a);
  EXPECT_EQ(lines[7].width, 2.2);
  EXPECT_TRUE(lines[7].round_cap);
  const auto* label = text(one, "3月");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->a, QPointF(w - 20, bottom + 12));

  const auto two = ui::line_chart("t", {"a", "b", "c"}, {{"甲", {1, 2, 3}}, {"乙", {3, 1}}}, {w, h});
  const auto* first = text(two, "甲");
  const auto* second = text(two, "乙");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The shorter series ends at the second position, left of the last label.
  EXPECT_EQ(second->a, QPointF(52 + plotw / 2, bottom - ploth * (1 - 1) / 2 - 11));
  EXPECT_EQ(first->a, QPointF(w - 20, bottom - ploth - 11));
  EXPECT_EQ(first->color, QColor(ui::CHART_PALETTE[0]));
  EXPECT_EQ(second->color, QColor(ui::CHART_PALETTE[1]));
}

TEST(LineChart, XLabelsNeverOverlapOrLeaveTheCanvas) {
  const double w = 420, h = 300, bottom = h - 50;
  QStringList x;
  std::vector<double> values;
  for (int i = 1; i <= 12; ++i) {
    x << QStringLiteral("治疗第%1个月").arg(i);
    values.push_back(i);
  }
  const QFontMetricsF fm(ui::font(9));
  const auto items = ui::line_chart("t", x, {{"s", values}}, {w, h});
  const double plotw = w - 20 - 52;
  std::vector<ui::ChartItem> labels;
  // Picks the x labels by their height, as they may stand on either of two rows 14 pixels apart.
  for (const auto& it : items)
    if (it.kind == Kind::Text && (it.a.y() == bottom + 12 || it.a.y() == bottom + 26)) labels.push_back(it);
  ASSERT_GE(labels.size(), 2u);
  EXPECT_LT(labels.size(), 12u);  // some had to give way
  EXPECT_EQ(labels.front().text, x.front());
  EXPECT_EQ(labels.back().text, x.back());  // the newest point keeps its label
  for (size_t i = 0; i < labels.size(); ++i) {
    const double half = fm.horizontalAdvance(labels[i].text) / 2;
    EXPECT_GE(labels[i].a.x() - half, 0) << i;
    EXPECT_LE(labels[i].a.x() + half, w) << i;
    // Under its own point: nearer to it than to either neighbour.
    const int k = static_cast<int>(x.indexOf(labels[i].text));
    // Labels may shift sideways to stay on the canvas, but by less than half the point spacing of
    // 348 / 11 ≈ 31.6, plus one pixel of slack.
    EXPECT_LT(std::abs(labels[i].a.x() - (52 + plotw * k / 11)), plotw / 11 / 2 + 1) << i;
    for (size_t j = 0; j < i; ++j)
      if (labels[j].a.y() == labels[i].a.y()) {
        EXPECT_GT(labels[i].a.x() - half, labels[j].a.x() + fm.horizontalAdvance(labels[j].text) / 2) << i;
      }
  }
  // Every value keeps its point, labelled or not.
  EXPECT_EQ(of_kind(items, Kind::Circle).size(), 12u);
  // The same labels on a wide chart are all shown, each under its point.
  const auto wide = ui::line_chart("t", x, {{"s", values}}, {2000, h});
  const auto* fifth = plot_text(wide, x[4]);
  ASSERT_NE(fifth, nullptr);
  EXPECT_EQ(fifth->a.x(), 52 + (2000.0 - 20 - 52) * 4 / 11);
  EXPECT_NE(plot_text(wide, x[10]), nullptr);
}

TEST(LineChart, SingleLabelSeriesColoursAndEmptySeries) {
  // A single label leaves no spacing to divide the width by; its point stands at the left edge of
  // the plot.
  const auto single = ui::line_chart("t", {"今天"}, {{"s", {4}}}, {400, 300});
  const auto dots = of_kind(single, Kind::Circle);
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_EQ(dots[0].a.x(), 52);

  // Nine named series against a palette that repeats after eight: index 7 takes the last colour
  // and index 8 starts again at 0. The tenth has no values, so it gets neither a dot nor a name.
  std::vector<ui::Series> nine;
  for (int i = 0; i < 9; ++i) nine.push_back({QStringLiteral("系列%1").arg(i), {double(i)}});
  nine.push_back({"空", {}});
  const auto items = ui::line_chart("t", {"a"}, nine, {400, 300});
  EXPECT_EQ(text(items, "系列8")->color, QColor(ui::CHART_PALETTE[0]));
  EXPECT_EQ(text(items, "系列7")->color, QColor(ui::CHART_PALETTE[7]));
  EXPECT_EQ(text(items, "空"), nullptr);
  EXPECT_EQ(of_kind(items, Kind::Circle).size(), 9u);

  // Values past the last x label have no position and are left out.
  const auto longer = ui::line_chart("t", {"a", "b"}, {{"s", {1, 2, 100}}}, {400, 300});
  EXPECT_EQ(of_kind(longer, Kind::Circle).size(), 2u);
  // The unplaced 100 must not stretch the axis either: the top label stays at 2, the largest value
  // with a position.
  EXPECT_EQ(ticks(longer).last(), "2.00");
}

TEST(DrawChart, OneCanvasAtTheSettledSizeOrTheMinimum) {
  QWidget window;
  auto* frame = new QWidget(&window);
  new QLabel("old", frame);
  ui::draw_line(frame, "趋势", {"a"}, {{"s", {1}}});
  // Drawing into a frame replaces what it held, both the label and the canvas of the earlier
  // draw_line.
  ui::ChartCanvas* canvas = ui::draw_bar(frame, "周统计", {"一"}, {2});
  EXPECT_EQ(frame->findChildren<ui::ChartCanvas*>().size(), 1);
  EXPECT_EQ(frame->findChildren<QLabel*>().size(), 0);
  // Never shown, so not laid out: drawn at 360 × 260.
  EXPECT_EQ(canvas->items().front().a, QPointF(180, 16));
  EXPECT_EQ(canvas->accessibleName(), QStringLiteral("周统计"));

  QWidget shown;
  auto* layout = new QVBoxLayout(&shown);
  // Without margins and spacing the frame's expected size is simply the window's, 600 × 400.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* chart_frame = new QWidget(&shown);
  layout->addWidget(chart_frame);
  shown.resize(600, 400);
  shown.show();
  // Lets the layout run, so that the frame has its real size before the chart is drawn into it.
  QApplication::processEvents();
  canvas = ui::draw_bar(chart_frame, "周统计", {"一", "二"}, {2, 1}, ui::SUCCESS);
  EXPECT_EQ(canvas->size(), QSize(600, 400));
  EXPECT_EQ(canvas->items().front().a, QPointF(300, 16));
  QApplication::processEvents();

  // A layout change still pending when the chart is drawn is settled first.
  auto* below = new QWidget(&shown);
  below->setFixedHeight(50);
  layout->addWidget(below);
  // A widget added to a window already on screen stays hidden, and takes no room in the layout,
  // until it is shown.
  below->show();
  QApplication::processEvents();
  below->setFixedHeight(100);  // posts a layout request
  canvas = ui::draw_bar(chart_frame, "周统计", {"一", "二"}, {2, 1}, ui::SUCCESS);
  // 400 − 100 = 300. Drawing at the size from before the pending request would give 350.
  EXPECT_EQ(canvas->size(), QSize(600, 300));
  EXPECT_EQ(canvas->items()[1].a, QPointF(52, 300 - 56));  // the bottom grid line
  QApplication::processEvents();

  // RGB32 has no alpha, so pixels can be compared directly with opaque colours.
  const QImage img = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const auto bar = of_kind(canvas->items(), Kind::Rect).front();
  // The middle of the bar keeps clear of its outline. Item coordinates serve as pixel positions
  // here, which holds at a device pixel ratio of 1.
  const QPointF mid = (bar.a + bar.b) / 2;
  EXPECT_EQ(img.pixelColor(mid.toPoint()), QColor(ui::SUCCESS));
  EXPECT_EQ(img.pixelColor(5, 5), QColor(Qt::white));
}

}  // namespace

namespace {

// The rectangle a series name covers, taking its position as the centre of the text in the 9-point
// font.
QRectF name_box(const ui::ChartItem& t) {
  const QFontMetricsF fm(ui::font(9));
  const double half = fm.horizontalAdvance(t.text) / 2;
  return QRectF(t.a.x() - half, t.a.y() - fm.height() / 2, 2 * half, fm.height());
}

}  // namespace

TEST(LineChart, SeriesNamesStayInsideTheCanvasAndApart) {
  const double w = 360, h = 260;
  // Three long names whose lines all end in the same top-right point.
  const std::vector<ui::Series> series{
      {"毛囊密度(个/cm²)", {1, 10}}, {"毛发直径(μm)", {2, 10}}, {"毳毛占比(%)", {3, 10}}};
  const auto items = ui::line_chart("t", {"a", "b"}, series, {w, h});
  std::vector<QRectF> boxes;
  for (const auto& s : series) {
    const auto* t = text(items, s.name);
    ASSERT_NE(t, nullptr) << s.name.toStdString();
    boxes.push_back(name_box(*t));
  }
  for (size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_GE(boxes[i].left(), 0) << i;
    EXPECT_LE(boxes[i].right(), w) << i;
    EXPECT_GE(boxes[i].top(), 0) << i;
    for (size_t j = 0; j < i; ++j) EXPECT_FALSE(boxes[i].intersects(boxes[j])) << i << " meets " << j;
  }
}

TEST(LineChart, ASeriesOnTheRightAxisHasItsOwnRange) {
  const double w = 500, h = 300, bottom = h - 50, ploth = bottom - 44;
  ui::Series grade{"炎症程度(0-4级)", {1, 3}};
  grade.right_axis = true;
  // On a shared axis from 1 to 160 the grades would be a nearly flat line at the bottom. With
  // their own axis, 1 to 3, the step is 0.5 on the right and 2.5 on the left.
  const auto items = ui::line_chart("t", {"a", "b"}, {{"毛囊密度(个/cm²)", {150, 160}}, grade}, {w, h});
  EXPECT_EQ(ticks(items), (QStringList{"150.0", "152.5", "155.0", "157.5", "160.0"}));
  QStringList right_ticks;
  for (const auto& it : items)
    if (it.kind == Kind::Text && it.anchor == Anchor::West) right_ticks << it.text;
  EXPECT_EQ(right_ticks, (QStringList{"1.0", "1.5", "2.0", "2.5", "3.0"}));
  // Both lines run the plot's full height instead of the grades lying flat.
  const auto dots = of_kind(items, Kind::Circle);
  // Dots come series by series: 0 and 1 for the density, 2 and 3 for the grades.
  ASSERT_EQ(dots.size(), 4u);
  EXPECT_DOUBLE_EQ(dots[2].a.y(), bottom);
  EXPECT_DOUBLE_EQ(dots[3].a.y(), bottom - ploth);
  // The second axis needs room for its labels, so the right margin grows from 20 to 44 and the
  // last point moves to x = 456.
  EXPECT_DOUBLE_EQ(dots[3].a.x(), w - 44);
  // The series names end left of the second axis's tick labels.
  for (const QString& name : {QStringLiteral("毛囊密度(个/cm²)"), QStringLiteral("炎症程度(0-4级)")}) {
    const auto* t = text(items, name);
    ASSERT_NE(t, nullptr) << name.toStdString();
    EXPECT_LT(name_box(*t).right(), w - 44 + 6) << name.toStdString();
  }
}
