// The timeline's records, spans, weekly adherence and layout, without a
// window: what lies where on the axis and what the pointer finds there.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <algorithm>

#include "core/store/db.h"
#include "core/store/paths.h"
#include "core/timeline/timeline_records.h"
#include "gui/kit/theme.h"
#include "gui/timeline/timeline_layout.h"
#include "support/qt_printers.h"
#include "support/temp_home.h"

using namespace timeline;

namespace {

// Every layout and span call takes today as an argument, so a fixed date makes the results
// independent of the clock. It is a Sunday, which the weekly adherence test needs for its last
// week to be a full seven days.
const QDate TODAY(2024, 6, 30);
// Text that is not an ISO date gives an invalid QDate and no error, so a typo in a test date shows
// up only as a failed comparison later.
QDate D(const char* text) { return QDate::fromString(QString::fromLatin1(text), Qt::ISODate); }

// Keeps the order of l.lanes, so comparing the result with a list checks the order of the lanes as
// well as which of them are there.
QStringList lane_names(const Layout& l) {
  QStringList out;
  for (const Lane& lane : l.lanes) out << lane.name;
  return out;
}

// The span comes from the records themselves and the view covers all of it, so nothing is cut off
// by zoom. Tests that also need x_of work out the same span on their own.
Layout lay_out(const Records& r, double width = 1200) {
  const Span span = axis_span(r, TODAY);
  return layout_timeline(r, span, full_view(span), width, TODAY);
}

// One record in every lane.
Records everything() {
  // The records are filled by position, so a field added or moved in one of the structs shifts the
  // values here. The pointer test relies on the first detection, the photo and the reaction, and
  // the lane test on every kind being present.
  Records r;
  r.detections = {{1, D("2024-01-10"), 120.0, 60.0, QStringLiteral("中度"), QStringLiteral("高")},
                  {2, D("2024-04-10"), 135.5, std::nullopt, QString(), QStringLiteral("低")}};
  r.photos = {{1, D("2024-01-10"), QString(), QStringLiteral("皮肤镜"), QString()}};
  r.plans = {{D("2024-01-12"), QStringLiteral("米诺地尔方案"), QStringLiteral("治疗期"), false, QString()}};
  r.medications = {{1, D("2024-01-12"), QStringLiteral("米诺地尔"), QStringLiteral("5%"), QString(), QString(), {}}};
  r.reactions = {
      {D("2024-02-01"), QStringLiteral("头皮瘙痒"), QStringLiteral("中"), QString(), QStringLiteral("米诺地尔")}};
  r.checkins = {{D("2024-06-24"), true}};
  r.diary = {{D("2024-03-01"), 2.5}};
  r.evaluations = {{D("2024-05-01"), 8.0, QStringLiteral("第3个月"), QStringLiteral("有效")}};
  r.followups = {{D("2024-07-15"), QStringLiteral("常规随访"), QStringLiteral("pending"), false, QString()}};
  return r;
}

// Where a text item is drawn, by its anchor and its font.
QRectF text_box(const ui::ChartItem& it) {
  // The box is only right if the painter uses the same font: the size and weight come from the
  // item, the family from ui::font.
  const QFontMetricsF fm(ui::font(it.font_size, it.bold));
  const QSizeF size(fm.horizontalAdvance(it.text), fm.height());
  switch (it.anchor) {
    case ui::ChartItem::Anchor::West:
      // West puts the anchor at the middle of the left edge: text 40 wide and 10 high anchored at
      // (100, 50) covers x 100 to 140 and y 45 to 55. East mirrors this, so the text ends at the
      // anchor.
      return {QPointF(it.a.x(), it.a.y() - size.height() / 2), size};
    case ui::ChartItem::Anchor::East:
      return {QPointF(it.a.x() - size.width(), it.a.y() - size.height() / 2), size};
    case ui::ChartItem::Anchor::North:
      return {QPointF(it.a.x() - size.width() / 2, it.a.y()), size};
    case ui::ChartItem::Anchor::Center:
      break;
  }
  // Center leaves the switch and arrives here, so the function returns a box for an anchor without
  // a case of its own too.
  return {it.a - QPointF(size.width() / 2, size.height() / 2), size};
}

}  // namespace

TEST(TimelineAxis, LabelsSitUnderTheLineAndNeverTouch) {
  const QDate today(2026, 12, 21);
  // The cases run from roomy to tight: 40 days on 1000 pixels leave up to 25 pixels a day, 3650
  // days on 1800 less than half a pixel, so most days cannot have a label of their own.
  const struct {
    int days;
    double width;
  } cases[] = {{121, 1000}, {121, 600}, {121, 1800}, {40, 1000}, {1100, 700}, {3650, 1800}};
  for (const auto& c : cases) {
    // Both ends belong to the span, hence 1 - days: 40 days start 39 days before today.
    const Span span{today.addDays(1 - c.days), today};
    const Layout l = layout_timeline(Records{}, span, full_view(span), c.width, today);
    // The axis line is picked out by shape: horizontal and more than 100 pixels long. Upright
    // ticks and short strokes do not match.
    const auto line = std::find_if(l.axis.begin(), l.axis.end(), [](const ui::ChartItem& it) {
      return it.kind == ui::ChartItem::Kind::Line && it.a.y() == it.b.y() && it.b.x() - it.a.x() > 100;
    });
    ASSERT_NE(line, l.axis.end());
    std::vector<const ui::ChartItem*> labels;
    for (const ui::ChartItem& it : l.axis)
      if (it.kind == ui::ChartItem::Kind::Text) labels.push_back(&it);
    // Counts the labels with a hyphen, which are the dates; the label for today has none.
    int dates = 0;
    for (size_t i = 0; i < labels.size(); ++i) {
      const QRectF box = text_box(*labels[i]);
      const std::string what =
          (labels[i]->text + QStringLiteral(" at %1 days, %2 wide").arg(c.days).arg(c.width)).toStdString();
      EXPECT_LE(box.bottom(), AXIS_HEIGHT) << what;
      // The label for today stands above the axis line and the others below it, so it cannot run
      // into a date at the same x.
      if (labels[i]->text == QStringLiteral("今天"))
        EXPECT_LE(box.bottom(), line->a.y()) << what;
      else
        EXPECT_GT(box.top(), line->a.y()) << what;
      if (labels[i]->text.contains(QLatin1Char('-'))) ++dates;
      // Comparing with the earlier labels only covers each pair once. Boxes that merely share an
      // edge do not count as intersecting.
      for (size_t j = 0; j < i; ++j)
        EXPECT_FALSE(box.intersects(text_box(*labels[j]))) << what << " touches " << labels[j]->text.toStdString();
    }
    // Without this check an axis that dropped its labels would pass, since missing labels touch
    // nothing. Two dates are the least from which a reader can tell the scale.
    EXPECT_GE(dates, 2) << c.days << " days, " << c.width;
  }
}

TEST(TimelineSpan, RunsFromTheFirstRecordToTodayForAtLeastThirtyDays) {
  struct Case {
    const char* what;
    std::vector<QDate> dates;  // detection dates
    std::vector<QDate> due;    // follow-up due dates
    QDate first, last;
  };
  // The bounds are inclusive, so thirty days ending today start at TODAY - 29. When a follow-up
  // moves the end to TODAY + 7, the start is TODAY - 22, and 22 + 7 + 1 is again thirty. A due
  // date in 2204 is held to 366 days after today, so one typing error cannot squeeze the real
  // records into a sliver.
  const Case cases[] = {
      {"no records", {}, {}, TODAY.addDays(-29), TODAY},
      {"one record today", {TODAY}, {}, TODAY.addDays(-29), TODAY},
      {"all on one day, ten days ago", {TODAY.addDays(-10), TODAY.addDays(-10)}, {}, TODAY.addDays(-29), TODAY},
      {"one record a year ago", {D("2023-06-30")}, {}, D("2023-06-30"), TODAY},
      {"years of records", {D("2019-02-01"), D("2022-05-05"), D("2024-01-01")}, {}, D("2019-02-01"), TODAY},
      {"a follow-up due later", {D("2024-01-01")}, {D("2024-08-20")}, D("2024-01-01"), D("2024-08-20")},
      {"only a follow-up due next week", {}, {TODAY.addDays(7)}, TODAY.addDays(-22), TODAY.addDays(7)},
      {"a follow-up with a mistyped year", {D("2024-01-01")}, {D("2204-07-10")}, D("2024-01-01"), TODAY.addDays(366)},
  };
  for (const Case& c : cases) {
    Records r;
    // Only the dates matter to the span; the other values are fillers.
    for (const QDate& d : c.dates) r.detections.push_back({0, d, 1.0, 1.0, {}, {}});
    for (const QDate& d : c.due) r.followups.push_back({d, {}, QStringLiteral("pending"), false, {}});
    const Span s = axis_span(r, TODAY);
    EXPECT_EQ(s.first, c.first) << c.what;
    EXPECT_EQ(s.last, c.last) << c.what;
    EXPECT_GE(s.days(), MIN_SPAN_DAYS) << c.what;
  }
}

TEST(TimelinePlans, EachBarEndsWhereTheNextPlanStarts) {
  const std::vector<Plan> plans = {{D("2024-01-01"), QStringLiteral("A"), {}, false, {}},
                                   {D("2024-03-01"), QStringLiteral("B"), {}, true, QStringLiteral("无效")},
                                   {D("2024-05-15"), QStringLiteral("C"), {}, false, {}}};
  // A plan carries no end date, so plan_bars takes the start of the following plan: A runs from 1
  // January to 1 March, B to 15 May, and C, the newest, to today.
  const auto bars = plan_bars(plans, TODAY);
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_EQ(bars[0].from, D("2024-01-01"));
  EXPECT_EQ(bars[0].to, D("2024-03-01"));
  EXPECT_EQ(bars[1].to, D("2024-05-15"));
  EXPECT_EQ(bars[2].to, TODAY);
  // A newest plan that starts after today ends where it starts.
  const auto later = plan_bars({{TODAY.addDays(3), QStringLiteral("D"), {}, false, {}}}, TODAY);
  // Ending at today would give a bar of minus three days, so the end is never before the start.
  EXPECT_EQ(later.front().to, TODAY.addDays(3));

  // On the canvas: the bars touch, each labelled, the personalised one
  // marked and outlined.
  Records r;
  r.plans = plans;
  const Span span = axis_span(r, TODAY);
  const Layout l = layout_timeline(r, span, full_view(span), 1200, TODAY);
  std::vector<const ui::ChartItem*> rects;
  // With only plans in the records, the rectangles are the three bars. The ground behind a label
  // that stands beside its bar is a rectangle too, so the count holds only while each name fits
  // inside its bar.
  for (const ui::ChartItem& it : l.items)
    if (it.kind == ui::ChartItem::Kind::Rect) rects.push_back(&it);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_DOUBLE_EQ(rects[0]->a.x(), x_of(D("2024-01-01"), span, full_view(span), 1200));
  // Adjoining bars share one x, with neither a gap nor an overlap between them.
  EXPECT_DOUBLE_EQ(rects[0]->b.x(), rects[1]->a.x());
  EXPECT_DOUBLE_EQ(rects[1]->b.x(), rects[2]->a.x());
  EXPECT_NE(rects[1]->outline, rects[0]->outline);
  const bool marked = std::any_of(l.items.begin(), l.items.end(), [](const ui::ChartItem& it) {
    return it.kind == ui::ChartItem::Kind::Text && it.text.startsWith(QStringLiteral("★B"));
  });
  EXPECT_TRUE(marked);
}

TEST(TimelineAdherence, WeeksCountDistinctDaysFromTheFirstCheckInToToday) {
  // Thursday 2024-06-13 is the first check-in; today is Sunday 2024-06-30.
  const std::vector<Checkin> checkins = {
      {D("2024-06-13"), true},  {D("2024-06-13"), true},  // one day twice
      {D("2024-06-14"), false},                           // a check-in without medication
      {D("2024-06-17"), true},  {D("2024-06-18"), true}, {D("2024-06-19"), true},
      {D("2024-06-20"), true},  {D("2024-06-21"), true}, {D("2024-06-22"), true},
      {D("2024-06-23"), true},  {D("2024-06-26"), true}, {D("2024-07-02"), true},  // after today: not counted
  };
  const std::vector<Week> weeks = weekly_adherence(checkins, TODAY);
  ASSERT_EQ(weeks.size(), 3u);
  EXPECT_EQ(weeks[0].monday, D("2024-06-10"));
  // The week is keyed by its Monday, 10 June, but the days before the first check-in do not count
  // against the patient.
  EXPECT_EQ(weeks[0].days, 4);  // Thursday to Sunday
  // 13 June appears twice and counts once; 14 June was a check-in without medication. That makes
  // one day of four, or 25%.
  EXPECT_EQ(weeks[0].days_taken, 1);
  EXPECT_DOUBLE_EQ(weeks[0].rate, 25.0);
  EXPECT_EQ(weeks[1].days_taken, 7);
  EXPECT_DOUBLE_EQ(weeks[1].rate, 100.0);
  // The last week, 24 to 30 June, has only the 26th. The entry for 2 July opens no fourth week.
  EXPECT_EQ(weeks[2].days_taken, 1);
  // One day of seven is 14.2857%, and the rate is rounded to one decimal. The comparison is nearly
  // exact, so an unrounded rate would fail.
  EXPECT_DOUBLE_EQ(weeks[2].rate, 14.3);
  // Without check-ins there is no first day to count from, so the result is no weeks and not a
  // week at 0%.
  EXPECT_TRUE(weekly_adherence({}, TODAY).empty());
}

TEST(TimelineLayout, ALaneIsShownOnlyWithItsRecords) {
  EXPECT_TRUE(lay_out(Records{}).lanes.empty());
  // The layout is kept in a variable because begin() and end() must come from the same object.
  const Layout none = lay_out(Records{});
  EXPECT_TRUE(std::any_of(none.items.begin(), none.items.end(),
                          [](const ui::ChartItem& it) { return it.text == QStringLiteral("暂无病程记录"); }));

  // Nine kinds of record fill seven lanes: reactions share the medication lane, and the diary
  // shares one with the satisfaction scores.
  EXPECT_EQ(lane_names(lay_out(everything())),
            (QStringList{"检测指标", "影像", "治疗方案", "用药", "用药依从率", "症状与满意度", "随访"}));

  Records only_detections;
  only_detections.detections = everything().detections;
  EXPECT_EQ(lane_names(lay_out(only_detections)), QStringList{"检测指标"});

  // Reactions alone still open the medication lane; an evaluation without a
  // satisfaction has nothing to draw.
  Records reactions;
  reactions.reactions = everything().reactions;
  reactions.evaluations = {{D("2024-05-01"), std::nullopt, {}, {}}};
  EXPECT_EQ(lane_names(lay_out(reactions)), QStringList{"用药"});

  // Lanes stack without overlapping, inside the canvas.
  const Layout full = lay_out(everything());
  // Each top is compared with the bottom of the lane above, which also proves that the lanes are
  // stored from top to bottom.
  for (size_t i = 1; i < full.lanes.size(); ++i)
    EXPECT_GE(full.lanes[i].top, full.lanes[i - 1].top + full.lanes[i - 1].height) << i;
  EXPECT_LE(full.lanes.back().top + full.lanes.back().height, full.height);
}

TEST(TimelineLayout, PhotosOfOneDateSitSideBySideOnTheirDate) {
  Records r;
  for (int i = 0; i < 3; ++i) r.photos.push_back({i, D("2024-03-10"), QString(), QStringLiteral("皮肤镜"), QString()});
  r.photos.push_back({3, D("2024-05-20"), QString(), QStringLiteral("头皮全景"), QString()});
  r.plans = {{D("2023-12-01"), QStringLiteral("A"), {}, false, {}}};  // so that the photos lie inside the axis
  const Span span = axis_span(r, TODAY);
  const Layout l = layout_timeline(r, span, full_view(span), 1200, TODAY);
  ASSERT_EQ(l.thumbs.size(), 4u);
  for (int i : {1, 2}) {
    EXPECT_DOUBLE_EQ(l.thumbs[i].box.top(), l.thumbs[0].box.top());
    EXPECT_DOUBLE_EQ(l.thumbs[i].box.left(), l.thumbs[i - 1].box.right() + THUMB_GAP);
  }
  // A day covers the stretch from its own x to that of the next day, so its middle is the mean of
  // the two.
  const double day_mid =
      (x_of(D("2024-03-10"), span, full_view(span), 1200) + x_of(D("2024-03-11"), span, full_view(span), 1200)) / 2;
  // The group is centred as a whole on the middle of the day: with three photos, the second one
  // sits on the date.
  EXPECT_NEAR((l.thumbs[0].box.left() + l.thumbs[2].box.right()) / 2, day_mid, 0.01);
  // The number is the position in r.photos, not the record's id. Here the two agree, but in
  // everything() the photo has id 1 and its mark says 0.
  EXPECT_EQ(l.thumbs[3].photo, 3);

  // Far more dates than room: never more than THUMB_ROWS rows, no two
  // thumbnails overlapping, and the dates left over are counted.
  Records crowded;
  // 120 weekly dates with three photos each make 360 photos. The axis runs from 2022-01-01 to
  // today, 912 days on at most 1000 pixels, so neighbouring dates are less than 8 pixels apart.
  for (int i = 0; i < 120; ++i)
    for (int k = 0; k < 3; ++k)
      crowded.photos.push_back({i * 3 + k, D("2022-01-01").addDays(i * 7), QString(), QString(), QString()});
  const Layout c = lay_out(crowded, 1000);
  ASSERT_FALSE(c.thumbs.empty());
  std::vector<double> rows;
  // Thumbnails of one row share exactly the same top, so the distinct tops are the rows.
  for (const Thumb& t : c.thumbs)
    if (std::find(rows.begin(), rows.end(), t.box.top()) == rows.end()) rows.push_back(t.box.top());
  EXPECT_LE(rows.size(), static_cast<size_t>(THUMB_ROWS));
  for (size_t i = 0; i < c.thumbs.size(); ++i)
    for (size_t j = i + 1; j < c.thumbs.size(); ++j)
      ASSERT_FALSE(c.thumbs[i].box.intersects(c.thumbs[j].box)) << i << " " << j;
  // Every photo is either a thumbnail or in a count, and no two counts touch.
  int counted = 0;
  std::vector<double> count_x;
  for (const Mark& m : c.marks) {
    const QString first = m.tip.section(QLatin1Char('\n'), 0, 0);
    // Only the marks that stand for left-over photos have a first tip line ending in this unit.
    // Marks of other lanes have a negative photo and are skipped.
    if (m.photo < 0 || !first.endsWith(QStringLiteral(" 张"))) continue;
    // The number is the second word of that line, so "x 3 张" gives 3. A changed wording would
    // parse as 0 and leave the total short of 360.
    counted += first.section(QLatin1Char(' '), 1, 1).toInt();
    count_x.push_back(m.rect.center().x());
  }
  EXPECT_FALSE(count_x.empty());
  EXPECT_EQ(counted + static_cast<int>(c.thumbs.size()), 360);
  // Also requires the counts to be stored from left to right, as a mark out of order gives a
  // negative distance.
  for (size_t i = 1; i < count_x.size(); ++i) EXPECT_GE(count_x[i] - count_x[i - 1], 18) << i;
}

TEST(TimelinePlans, ABarTooShortForItsNameIsLabelledBesideIt) {
  // A plan started today is a sliver at the right end: its name stands left
  // of it, clear of the plan before, on a white ground.
  Records r;
  // The second plan starts and ends today, on an axis of 201 days with less than 5 pixels a day,
  // so no name fits inside its bar.
  r.plans = {{TODAY.addDays(-200), QStringLiteral("斑秃-进展期方案"), {}, false, {}},
             {TODAY, QStringLiteral("斑秃-稳定期方案"), {}, false, {}}};
  r.medications = {{1, TODAY.addDays(-100), QStringLiteral("米诺地尔"), QStringLiteral("5%"), QString(), QString(),
                    TODAY.addDays(-99)}};
  const Span span = axis_span(r, TODAY);
  const Layout l = layout_timeline(r, span, full_view(span), 1000, TODAY);
  // Finds a label by its exact text, so a shortened name is not found. The pointer leads into
  // l.items and is null when nothing matches, which is why each result is asserted before use.
  const auto item = [&](const QString& text) {
    const auto it = std::find_if(l.items.begin(), l.items.end(), [&](const ui::ChartItem& i) {
      return i.kind == ui::ChartItem::Kind::Text && i.text == text;
    });
    return it == l.items.end() ? nullptr : &*it;
  };
  const ui::ChartItem* before = item(QStringLiteral("斑秃-进展期方案"));
  const ui::ChartItem* today = item(QStringLiteral("斑秃-稳定期方案"));
  ASSERT_NE(before, nullptr);
  ASSERT_NE(today, nullptr);
  // The left edge of the sliver; the name has to end at or before it.
  const double start = x_of(TODAY, span, full_view(span), 1000);
  const QRectF box = text_box(*today);
  EXPECT_LE(box.right(), start);
  EXPECT_GE(box.left(), l.plot_left);
  EXPECT_FALSE(box.intersects(text_box(*before)));
  // The label reaches back over the bar of the plan before, so a white rectangle behind it is
  // needed to keep it readable.
  const bool ground = std::any_of(l.items.begin(), l.items.end(), [&](const ui::ChartItem& i) {
    return i.kind == ui::ChartItem::Kind::Rect && i.color == QColor(Qt::white) &&
           QRectF(i.a, i.b).contains(box.center());
  });
  EXPECT_TRUE(ground);
  // A two-day medication in the middle of its row is named too, whole.
  const ui::ChartItem* med = item(QStringLiteral("米诺地尔 5%"));
  ASSERT_NE(med, nullptr);
  EXPECT_GE(text_box(*med).left(), l.plot_left);
  EXPECT_LE(text_box(*med).right(), l.plot_right);
}

TEST(TimelineLayout, ThePointerFindsTheRecordUnderIt) {
  const Records r = everything();
  const Span span = axis_span(r, TODAY);
  const Layout l = layout_timeline(r, span, full_view(span), 1200, TODAY);
  // The first detection's density point: its details, all of them.
  const auto detection = std::find_if(l.marks.begin(), l.marks.end(), [](const Mark& m) {
    return m.tip.startsWith(QStringLiteral("检测 2024-01-10"));
  });
  ASSERT_NE(detection, l.marks.end());
  // The lookup goes through hit() with a position, as the pointer does, so a mark covered by
  // another one would be noticed here.
  const Mark* found = hit(l, detection->rect.center());
  ASSERT_NE(found, nullptr);
  // Whole numbers are shown without a decimal part: 120.0 reads as 120.
  EXPECT_TRUE(found->tip.contains(QStringLiteral("毛囊密度：120 个/cm²"))) << found->tip.toStdString();
  EXPECT_TRUE(found->tip.contains(QStringLiteral("毛发直径：60 μm")));
  EXPECT_TRUE(found->tip.contains(QStringLiteral("风险预警：高")));
  // The photo answers with its index; the reaction with symptom and severity.
  const auto photo = std::find_if(l.marks.begin(), l.marks.end(), [](const Mark& m) { return m.photo == 0; });
  ASSERT_NE(photo, l.marks.end());
  EXPECT_EQ(hit(l, photo->rect.center())->photo, 0);
  const auto reaction = std::find_if(l.marks.begin(), l.marks.end(),
                                     [](const Mark& m) { return m.tip.startsWith(QStringLiteral("不良反应")); });
  ASSERT_NE(reaction, l.marks.end());
  EXPECT_TRUE(reaction->tip.contains(QStringLiteral("症状：头皮瘙痒")));
  EXPECT_TRUE(reaction->tip.contains(QStringLiteral("严重程度：中")));
  // Nothing in the name column, nor in an empty stretch of a lane.
  EXPECT_EQ(hit(l, {20, detection->rect.center().y()}), nullptr);
  // The follow-up of 15 July stretches the axis beyond the last detection of 10 April, which
  // leaves the right end of the first lane empty.
  EXPECT_EQ(hit(l, {l.plot_right - 2, l.lanes.front().top + 4}), nullptr);
}

TEST(TimelineView, ZoomKeepsTheDayUnderThePointerAndStaysInTheSpan) {
  const Span span{D("2020-01-01"), D("2024-12-31")};
  const View full = full_view(span);
  EXPECT_DOUBLE_EQ(full.days(), span.days());
  const double at = 800;
  // A view counts in days from the start of the span and may hold fractions. Halving the 1827 days
  // around day 800 gives 913.5 days from 400 to 1313.5.
  const View in = zoomed(full, span, at, 0.5);
  EXPECT_DOUBLE_EQ(in.days(), full.days() / 2);
  // Day 800 lay 800/1827 of the way across the full view and must lie at the same share of the new
  // one: 400 + 800/1827 * 913.5 is 800 again.
  EXPECT_NEAR(in.from + (at - full.from) / full.days() * in.days(), at, 1e-9);  // the anchor keeps its share
  // Never narrower than two weeks, never beyond the span.
  View v = full;
  // Seven halvings bring 1827 days down to about 14.3, so the limit is reached early and the
  // remaining rounds show that it holds.
  for (int i = 0; i < 60; ++i) v = zoomed(v, span, 10, 0.5);
  EXPECT_DOUBLE_EQ(v.days(), MIN_VIEW_DAYS);
  EXPECT_GE(v.from, 0);
  // Zooming out by 4 would give 3654 days, twice the span, so the result is the full view itself.
  EXPECT_EQ(zoomed(in, span, 5, 4), full);
  EXPECT_EQ(moved(in, span, -50).from, 0);
  // A shift far past the end stops with the right edge on the end of the span.
  EXPECT_DOUBLE_EQ(moved(in, span, 1e9).to, full.to);
  // Zoomed in, the records outside the view leave no marks.
  Records r;
  r.detections = {{1, D("2020-02-01"), 100.0, 50.0, {}, {}}, {2, D("2024-12-01"), 110.0, 55.0, {}, {}}};
  // A 60-day view at the very end of the span takes in the detection of December 2024 and leaves
  // out that of February 2020.
  const View late = moved({0, 60}, span, span.days() - 60);
  EXPECT_EQ(layout_timeline(r, span, late, 1200, D("2024-12-31")).marks.size(), 2u);  // both points of one date
  // A detection with both values has one mark for the density and one for the diameter, so two
  // detections give four.
  EXPECT_EQ(layout_timeline(r, span, full, 1200, D("2024-12-31")).marks.size(), 4u);
}

// ---- Reading the records ----

namespace {

class TimelineRecords : public SeededHome {};

}  // namespace

TEST_F(TimelineRecords, ReadsEveryKindInDateOrderAndLeavesUndatedRowsOut) {
  const qint64 pid = store::execute(QStringLiteral("INSERT INTO patients (patient_no, name) VALUES ('M1', '甲')"));
  const qint64 other = store::execute(QStringLiteral("INSERT INTO patients (patient_no, name) VALUES ('M2', '乙')"));
  // The statements hold Chinese text and must be read as UTF-8. The helper drops the id that
  // execute() returns; the inserts whose id is needed later call execute() directly.
  const auto run = [](const char* sql, const QVariantList& args) { store::execute(QString::fromUtf8(sql), args); };
  // March goes in before January, so the order checked below has to come from the reading and not
  // from the inserting.
  run("INSERT INTO detections (patient_id, visit_date, follicle_density, risk) VALUES (?, '2024-03-01', 110, '中')",
      {pid});
  // A visit date with a time of day is valid; only its date is kept.
  run("INSERT INTO detections (patient_id, visit_date, follicle_density) VALUES (?, '2024-01-05 10:00:00', 100)",
      {pid});
  // This date cannot be parsed, so the row has no place on the axis and is left out.
  run("INSERT INTO detections (patient_id, visit_date, follicle_density) VALUES (?, '三月', 90)", {pid});
  // Belongs to the other patient. If it showed up, the count of two detections below would be
  // three.
  run("INSERT INTO detections (patient_id, visit_date, follicle_density) VALUES (?, '2024-02-01', 95)", {other});
  // QImage::save does not create folders, so the folder has to exist first.
  QDir().mkpath(store::image_dir());
  const QString kept = QDir(store::image_dir()).filePath(QStringLiteral("p1_a.jpg"));
  QImage(8, 8, QImage::Format_RGB32).save(kept, "JPG");
  run("INSERT INTO images (patient_id, visit_date, image_type, image_path) VALUES (?, '2024-03-01', '皮肤镜', ?)",
      {pid, kept});
  // The file behind this path does not exist. The photo must be listed all the same, as the visit
  // took place.
  run("INSERT INTO images (patient_id, visit_date, image_type, image_path) VALUES (?, '2024-03-02', '皮肤镜', "
      "'/gone/x.jpg')",
      {pid});
  const qint64 med = store::execute(
      QStringLiteral(
          "INSERT INTO medications (patient_id, name, dose, start_date) VALUES (?, '非那雄胺', '1mg', '2024-01-10')"),
      {pid});
  // The row holds only the id of the medication; the reading has to turn it into the name.
  run("INSERT INTO adverse_reactions (patient_id, medication_id, symptom, severity, record_date) "
      "VALUES (?, ?, '性欲减退', '轻', '2024-02-10')",
      {pid, med});
  run("INSERT INTO followups (patient_id, tier, due_date, status, relapse_recorded) VALUES (?, '常规随访', "
      "'2024-04-01', 'done', 1)",
      {pid});
  run("INSERT INTO followups (patient_id, tier, due_date, status, form_data, completed_at) VALUES "
      "(?, '居家自查', '2024-03-05', 'done', '{\"scores\": {\"fall\": 3, \"oil\": 1, \"newhair\": 4}}', '2024-03-05 "
      "20:00:00')",
      {pid});
  run("INSERT INTO efficacy (patient_id, period, satisfaction, eval_date) VALUES (?, '第1个月', 7, '2024-02-20')",
      {pid});

  const Records r = read_records(pid);
  // The sizes are asserted, not just expected, because the lines after them index into the
  // vectors.
  ASSERT_EQ(r.detections.size(), 2u);
  EXPECT_EQ(r.detections[0].date, D("2024-01-05"));
  EXPECT_EQ(r.detections[1].risk, QStringLiteral("中"));
  ASSERT_EQ(r.photos.size(), 2u);
  EXPECT_EQ(r.photos[0].stored_path, kept);
  EXPECT_EQ(r.photos[1].type, QStringLiteral("皮肤镜"));
  ASSERT_EQ(r.reactions.size(), 1u);
  EXPECT_EQ(r.reactions[0].medication, QStringLiteral("非那雄胺"));
  // The home diary is a symptom point, not a follow-up task.
  ASSERT_EQ(r.followups.size(), 1u);
  EXPECT_TRUE(r.followups[0].relapse);
  ASSERT_EQ(r.diary.size(), 1u);
  // The index is the mean of the two complaints, (3 + 1) / 2. Counting new hair as well would give
  // 8 / 3.
  EXPECT_DOUBLE_EQ(r.diary[0].neg_index, 2.0);  // fall 3 and oil 1; new hair is not a complaint
  ASSERT_EQ(r.evaluations.size(), 1u);
  EXPECT_EQ(r.evaluations[0].satisfaction, 7.0);
  // A patient without any rows gives an empty result and no error.
  EXPECT_TRUE(
      read_records(store::execute(QStringLiteral("INSERT INTO patients (patient_no, name) VALUES ('M3', '丙')")))
          .empty());
}

TEST(TimelinePages, MonthPagesCoverTheSpanAndStartAtMonthLines) {
  struct Case {
    // The dates of the span and of the pages are inclusive; the views made from them end one day
    // later.
    QDate first, last;
    int months;
    std::vector<std::pair<QDate, QDate>> pages;
  };
  // A started month counts as a whole one: from 15 November, three months are November, December
  // and January, so the first page ends on 31 January. Later pages start on the first of a month,
  // and the last one stops with the span. The case from 31 January has a first page of a single
  // day, and a leap-year February.
  const std::vector<Case> cases = {
      {{2024, 1, 10}, {2024, 1, 31}, 3, {{{2024, 1, 10}, {2024, 1, 31}}}},
      {{2024, 1, 10},
       {2024, 7, 10},
       3,
       {{{2024, 1, 10}, {2024, 3, 31}}, {{2024, 4, 1}, {2024, 6, 30}}, {{2024, 7, 1}, {2024, 7, 10}}}},
      {{2024, 1, 31},
       {2024, 3, 1},
       1,
       {{{2024, 1, 31}, {2024, 1, 31}}, {{2024, 2, 1}, {2024, 2, 29}}, {{2024, 3, 1}, {2024, 3, 1}}}},
      {{2023, 11, 15}, {2024, 2, 14}, 3, {{{2023, 11, 15}, {2024, 1, 31}}, {{2024, 2, 1}, {2024, 2, 14}}}},
  };
  for (const Case& c : cases) {
    const timeline::Span span{c.first, c.last};
    const std::vector<timeline::View> views = timeline::month_pages(span, c.months);
    ASSERT_EQ(views.size(), c.pages.size()) << c.first.toString(Qt::ISODate).toStdString();
    // Each page has to start exactly where the one before ended, so no day is lost or printed
    // twice.
    double next = 0;
    for (size_t i = 0; i < views.size(); ++i) {
      EXPECT_DOUBLE_EQ(views[i].from, next);
      EXPECT_EQ(span.first.addDays(static_cast<qint64>(views[i].from)), c.pages[i].first);
      // The end of a view is exclusive, hence the - 1: the page from 10 January to 31 March runs
      // from 0 to 82, and day 81 is 31 March.
      EXPECT_EQ(span.first.addDays(static_cast<qint64>(views[i].to) - 1), c.pages[i].second);
      next = views[i].to;
    }
    // The last page has to reach the end of the span: in the second case 82 + 91 + 10 days make
    // 183.
    EXPECT_DOUBLE_EQ(next, static_cast<double>(span.days()));
  }
}
