/*
 * Turns a set of medical records, the visible stretch of days and a width into a flat layout:
 * drawing items, lane labels, an axis strip, thumbnail boxes and hover marks. Builder first lays
 * out the axis, then stacks the lanes downwards, each lane method claiming its strip through
 * lane(), which moves the shared y_. Month lines need the final height, so axis() only notes their
 * places in grid_ and grid_and_today() draws them last. The free functions convert between days
 * and x, and zoom, shift or page the view; hit() finds the mark under a point in a finished
 * layout.
 */
#include "gui/timeline/timeline_layout.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <map>

#include "core/dermoscopy/assessment.h"
#include "core/medication/medication_logic.h"
#include "core/store/text_rules.h"
#include "gui/kit/status_colors.h"
#include "gui/kit/theme.h"

namespace timeline {

namespace {

using Anchor = ui::ChartItem::Anchor;

QColor c(const char* hex) { return QColor(QString::fromLatin1(hex)); }
QString day_text(const QDate& d) { return store::date_text(d); }
QString number(double v) { return ui::chart_number(v); }

const QColor GRID("#ECF0F1");
const QColor LANE_BG("#F8F9F9");
constexpr double LANE_GAP = 8;
constexpr double LANE_TITLE = 20;  // the strip at the top of a lane: its legend
constexpr double ROW = 20;         // a bar row of the plan and medication lanes
// The axis strip: "今天" above the line, then the rows of month and week
// labels (their middles) under it.
constexpr double AXIS_LINE = 14;
// Label middles are given as distances below the axis line: 14 + 12 = 26 for months and 14 + 28 =
// 42 for weeks.
constexpr double MONTH_ROW = AXIS_LINE + 12;
constexpr double WEEK_ROW = AXIS_LINE + 28;
constexpr double LABEL_GAP = 6;  // the least room between two labels of a row

// The colour of a detection's risk.
QColor risk_color(const QString& risk) {
  if (risk == dermoscopy::RISK_HIGH) return c(ui::DANGER);
  if (risk == dermoscopy::RISK_MEDIUM) return c(ui::WARNING);
  if (risk == dermoscopy::RISK_LOW) return c(ui::PRIMARY);
  if (risk == dermoscopy::RISK_NONE) return c(ui::SUCCESS);
  // An empty or unknown risk ends here, so it is drawn in the muted colour and not as one of the
  // four levels.
  return c(ui::MUTED);
}

// Only 重 and 中 are tested; everything else, an empty severity included, takes the colour that the
// legend gives to 轻.
QColor severity_color(const QString& severity) {
  if (severity == QStringLiteral("重")) return c(ui::DANGER);
  if (severity == QStringLiteral("中")) return c(ui::ACCENT_D);
  return c(ui::WARNING);
}

// followup_status_color may give null for a status, which is drawn in the muted colour.
QColor status_color(const QString& status) {
  const char* hex = followup_status_color(status);
  return c(hex ? hex : ui::MUTED);
}

QString or_dash(const QString& s) { return s.isEmpty() ? QStringLiteral("-") : s; }
QString value_text(const std::optional<double>& v) { return v ? number(*v) : QStringLiteral("-"); }

// A value scale of a lane: the range of the values with a little room, and
// where a value lies between the lane's top and bottom.
struct Scale {
  // hi must differ from lo, because y() divides by their difference; the default range 0 to 1
  // keeps that true for a scale without values.
  double lo = 0, hi = 1;
  double top = 0, bottom = 0;
  // lo lands on the bottom and hi on the top, since screen y grows downwards. With top 22, bottom
  // 64 and a range of 0 to 100, the value 50 gives 43. A value outside the range falls outside the
  // lane, so callers with a fixed range clamp first where values may exceed it.
  double y(double v) const { return bottom - (bottom - top) * (v - lo) / (hi - lo); }
};

// Picks whole-number ends around the values. For 60 and 80 the room is max(2, 4, 0.5) = 4, so the
// scale runs from 56 to 84. Without values it stays 0 to 1.
Scale fitted_scale(const std::vector<double>& values, double top, double bottom) {
  Scale s{0, 1, top, bottom};
  if (values.empty()) return s;
  const auto [mn, mx] = std::minmax_element(values.begin(), values.end());
  // The room is a tenth of the spread, but at least 5% of the largest value and at least 0.5, so a
  // single value or equal values still give a range that is not empty.
  const double room = std::max((*mx - *mn) * 0.1, std::max(std::abs(*mx) * 0.05, 0.5));
  s.lo = std::floor(*mn - room);
  s.hi = std::ceil(*mx + room);
  // Values that are not negative never get a negative lower end: a lone 0 would give -1 to 1 and
  // is cut to 0 to 1.
  if (*mn >= 0) s.lo = std::max(s.lo, 0.0);
  return s;
}

// Builds the lanes one below the other.
class Builder {
 public:
  // Keeps references to the records, the span and the view, so all three must outlive the builder.
  // Measuring text with QFontMetricsF needs a running QGuiApplication.
  Builder(const Records& r, const Span& span, const View& view, double width, const QDate& today)
      : r_(r), span_(span), view_(view), today_(today), fm_(ui::font(9)) {
    out_.width = width;
    out_.plot_left = GUTTER;
    // The plot is kept at least one unit wide however small `width` is; x_of() applies the same
    // minimum, so both agree on where the plot ends.
    out_.plot_right = std::max(GUTTER + 1, width - RIGHT_MARGIN);
  }

  // Moves the layout out when done, so a builder can be used for one call only. The order of the
  // lane calls is the order of the lanes from top to bottom.
  Layout build() {
    axis();
    // Without records the axis is still drawn, but the month lines and the line of today are left
    // out and the height is fixed.
    if (r_.empty()) {
      out_.items.push_back(ui::text_item({(out_.plot_left + out_.plot_right) / 2, 40}, QStringLiteral("暂无病程记录"),
                                         c(ui::MUTED), 11));
      out_.height = 80;
      return std::move(out_);
    }
    measures();
    photos();
    plans();
    medication();
    adherence();
    symptoms();
    followups();
    // y_ is now the bottom of the last lane; the height has to be set before grid_and_today(),
    // whose lines run down to it.
    out_.height = y_ + LANE_GAP;
    grid_and_today();
    return std::move(out_);
  }

 private:
  // The left edge of day `d`, which is not limited to the plot; callers test or cut the result
  // themselves.
  double x(const QDate& d) const { return x_of(d, span_, view_, out_.width); }
  // Records of a single day are drawn at the middle of that day's column, halfway to the start of
  // the next day.
  double mid(const QDate& d) const { return (x(d) + x(d.addDays(1))) / 2; }
  // True when the stretch from `a` to `b` overlaps the plot or just touches it, so something
  // partly scrolled out still counts.
  bool in_plot(double a, double b) const { return b >= out_.plot_left && a <= out_.plot_right; }
  double plot_w() const { return out_.plot_right - out_.plot_left; }

  // Starts a lane of `height` under its name; returns its top.
  double lane(const QString& name, double height) {
    // The height must be final when a lane starts, because the background is drawn at once and the
    // next lane begins below y_. Lanes that have nothing to show return before this call and so
    // leave no gap.
    const double top = y_ + LANE_GAP;
    out_.lanes.push_back({name, top, height});
    out_.labels.push_back(ui::rect_item({0, top}, {out_.width, top + height}, LANE_BG));
    out_.labels.push_back(ui::text_item({8, top + 11}, name, c(ui::PRIMARY_D), 10, true, Anchor::West));
    y_ = top + height;
    return top;
  }

  // A legend entry in a lane's title strip, left to right from the plot's start.
  void legend(double top, double& at, const QColor& color, const QString& text) {
    out_.labels.push_back(ui::circle_item({at + 4, top + 10}, 4, color));
    out_.labels.push_back(ui::text_item({at + 11, top + 10}, text, c(ui::TEXT), 8, false, Anchor::West));
    // fm_ measures at size 9 while the text is drawn at 8, hence the 8/9. A text measuring 90
    // takes 80, and `at` moves on by 11 + 80 + 14 = 105, ready for the next entry.
    at += 11 + fm_.horizontalAdvance(text) * 8.0 / 9.0 + 14;
  }

  // Labels the low end, the middle and the high end of the scale, such as 0%, 50% and 100% for
  // adherence. `at_x` and `anchor` put them on the left or the right side of the plot.
  void scale_ticks(const Scale& s, double at_x, Anchor anchor, const QColor& color, const QString& unit = {}) {
    for (double v : {s.lo, (s.lo + s.hi) / 2, s.hi})
      out_.labels.push_back(ui::text_item({at_x, s.y(v)}, number(v) + unit, color, 8, false, anchor));
  }

  // `photo` is an index into the records' photos, and -1 means that the mark has none. Marks
  // wholly outside the plot are dropped. The order matters where marks overlap, because hit()
  // prefers the one added last.
  void mark(const QRectF& rect, const QString& tip, int photo = -1) {
    if (in_plot(rect.left(), rect.right())) out_.marks.push_back({rect, tip, photo});
  }

  // The axis line near the top with its ticks hanging from it; under it the
  // month labels and, below them, the week labels, each right of its tick.
  // A label that would touch the one before it in its row is left out.
  void axis() {
    auto& items = out_.axis;
    items.push_back(ui::rect_item({0, 0}, {out_.width, AXIS_HEIGHT}, Qt::white));
    items.push_back(ui::line_item({out_.plot_left, AXIS_LINE}, {out_.plot_right, AXIS_LINE}, c(ui::MUTED), 1));
    items.push_back(ui::text_item({8, MONTH_ROW}, QStringLiteral("日期"), c(ui::MUTED), 9, false, Anchor::West));
    const double per_day = plot_w() / view_.days();
    const double label_w = fm_.horizontalAdvance(QStringLiteral("2026-12")) + 10;
    static constexpr int STEPS[] = {1, 2, 3, 6, 12, 24};
    int step = 24;
    // Takes the smallest step in months, at 30.4 days each, that is wide enough for a label. With
    // 1 unit a day and a label of 50, one month (30.4) is too narrow and two (60.8) fit, so the
    // step is 2. If none fits, it stays 24.
    for (int s : STEPS)
      if (s * 30.4 * per_day >= label_w) {
        step = s;
        break;
      }
    // Where the last label of each row ends.
    double month_end = -1e18, week_end = -1e18;
    // Measures the text in the font it will be drawn in, as fm_ does not match the size or the
    // weight. `row_end` moves only when a label is drawn, so one that is left out does not push
    // away the next.
    const auto label = [&](double at, double row, const QString& text, int size, bool bold, const QColor& color,
                           double& row_end) {
      const double w = QFontMetricsF(ui::font(size, bold)).horizontalAdvance(text);
      if (at < row_end + LABEL_GAP || at + w > out_.plot_right + 4) return;
      items.push_back(ui::text_item({at, row}, text, color, size, bold, Anchor::West));
      row_end = at + w;
    };
    // The view counts days from the start of the span and may begin or end within a day; rounding
    // outwards includes the days cut at both edges.
    const QDate first = span_.first.addDays(static_cast<qint64>(std::floor(view_.from)));
    const QDate last = span_.first.addDays(static_cast<qint64>(std::ceil(view_.to)));
    // Starts on the first of the month, which may lie before the view; such lines are skipped
    // below by their x.
    for (QDate m(first.year(), first.month(), 1); m <= last; m = m.addMonths(1)) {
      const double mx = x(m);
      if (mx < out_.plot_left || mx > out_.plot_right) continue;
      const bool year = m.month() == 1;
      grid_.emplace_back(mx, year);
      items.push_back(ui::line_item({mx, AXIS_LINE}, {mx, AXIS_LINE + (year ? 9 : 6)}, c(ui::MUTED), year ? 1.5 : 1));
      // Counting months from year 0 ties the labels to the calendar, so they stay on the same
      // months while the view is scrolled. A step of 3 labels January, April, July and October,
      // and a step of 24 labels January of even years.
      const int index = m.year() * 12 + m.month() - 1;
      if (index % step == 0)
        label(mx + 3, MONTH_ROW, m.toString(QStringLiteral("yyyy-MM")), 9, year, c(ui::TEXT), month_end);
    }
    // Weeks, labelled by their Monday, once a week is wide enough to read.
    const double week_w = 7 * per_day;
    if (week_w >= fm_.horizontalAdvance(QStringLiteral("12-31")) + 12)
      for (QDate d = first.addDays(1 - first.dayOfWeek()); d <= last; d = d.addDays(7)) {
        const double wx = x(d);
        // A Monday on the 1st to 3rd gets neither tick nor label, because the month's own tick is
        // at most two days to its left.
        if (wx < out_.plot_left || wx > out_.plot_right || d.day() <= 3) continue;
        items.push_back(ui::line_item({wx, AXIS_LINE}, {wx, AXIS_LINE + 3}, c(ui::MUTED), 1));
        label(wx + 3, WEEK_ROW, d.toString(QStringLiteral("MM-dd")), 7, false, c(ui::MUTED), week_end);
      }
  }

  void measures() {
    if (r_.detections.empty()) return;
    const double height = 150;
    const double top = lane(QStringLiteral("检测指标"), height);
    const QColor dc = c(ui::CHART_PALETTE[0]), tc = c(ui::CHART_PALETTE[1]);
    double at = out_.plot_left;
    legend(top, at, dc, QStringLiteral("毛囊密度(个/cm²)"));
    legend(top, at, tc, QStringLiteral("毛发直径(μm)"));
    at += 10;
    for (const QString& risk :
         {dermoscopy::RISK_NONE, dermoscopy::RISK_LOW, dermoscopy::RISK_MEDIUM, dermoscopy::RISK_HIGH})
      legend(top, at, risk_color(risk), QStringLiteral("风险") + risk);

    // Density and diameter are fitted separately, each with its own ticks: density on the left of
    // the plot, diameter on the right. A detection may lack either value.
    std::vector<double> dv, tv;
    for (const Detection& d : r_.detections) {
      if (d.density) dv.push_back(*d.density);
      if (d.diameter) tv.push_back(*d.diameter);
    }
    const double t = top + LANE_TITLE + 8, b = top + height - 10;
    const Scale ds = fitted_scale(dv, t, b), ts = fitted_scale(tv, t, b);
    if (!dv.empty()) scale_ticks(ds, out_.plot_left - 6, Anchor::East, dc);
    if (!tv.empty()) scale_ticks(ts, out_.plot_right + 6, Anchor::West, tc);

    // Draws one value of the detections. The lines are added in the first pass and the points in
    // the second, so that the points cover the line ends. The outline shows which series a point
    // belongs to, its fill the risk.
    const auto series = [&](auto value, const Scale& s, const QColor& color, bool square) {
      std::optional<QPointF> before;
      std::vector<std::pair<QPointF, const Detection*>> points;
      for (const Detection& d : r_.detections) {
        const std::optional<double> v = value(d);
        // A detection without this value is passed over and `before` is kept, so the line joins
        // the points on both sides of the gap.
        if (!v) continue;
        const QPointF p(mid(d.date), s.y(*v));
        if (before) out_.items.push_back(ui::line_item(*before, p, color, 1.8, true));
        before = p;
        points.emplace_back(p, &d);
      }
      for (const auto& [p, d] : points) {
        if (square)
          out_.items.push_back(ui::rect_item(p - QPointF(4, 4), p + QPointF(4, 4), risk_color(d->risk), color, 1.5));
        else
          out_.items.push_back(ui::circle_item(p, 4.5, risk_color(d->risk), color, 1.5));
        QString tip = QStringLiteral("检测 %1\n毛囊密度：%2 个/cm²\n毛发直径：%3 μm\n病情分级：%4\n风险预警：%5")
                          .arg(day_text(d->date), value_text(d->density), value_text(d->diameter), or_dash(d->grade),
                               or_dash(d->risk));
        tip += QStringLiteral("\n%1：%2")
                   .arg(d->opinion_kept ? QStringLiteral("评估（保存时）") : QStringLiteral("评估（按现行字典）"),
                        d->suggestion.isEmpty() ? QStringLiteral("无匹配病种") : d->suggestion);
        if (!d->risk_reason.isEmpty()) tip += QStringLiteral("\n评估风险依据：") + d->risk_reason;
        mark(QRectF(p - QPointF(6, 6), p + QPointF(6, 6)), tip);
      }
    };
    series([](const Detection& d) { return d.density; }, ds, dc, false);
    series([](const Detection& d) { return d.diameter; }, ts, tc, true);
  }

  // Thumbnails of one date side by side, centred on it; dates in up to
  // THUMB_ROWS rows, each in the first row where it clears its neighbour.
  // A date that finds no room is shown as a count of its photos.
  void photos() {
    if (r_.photos.empty()) return;
    struct Group {
      QDate date;
      std::vector<int> photos;
      double left = 0, right = 0;
    };
    std::vector<Group> groups;
    for (int i = 0; i < static_cast<int>(r_.photos.size()); ++i) {
      const QDate d = r_.photos[static_cast<size_t>(i)].date;
      // Only neighbours of the same date are joined, so this relies on the photos being ordered by
      // date; the search for a free row below also goes from left to right.
      if (groups.empty() || groups.back().date != d) groups.push_back({d, {}, 0, 0});
      groups.back().photos.push_back(i);
    }
    std::vector<double> row_end(THUMB_ROWS, -1e18);
    // Holds pointers into `groups`, which must not grow or be reordered from here on.
    std::vector<std::pair<const Group*, int>> placed;  // group, row (-1: a count)
    bool counts = false;
    for (Group& g : groups) {
      const double n = static_cast<double>(g.photos.size());
      const double w = n * THUMB + (n - 1) * THUMB_GAP;
      const double centre = mid(g.date);
      // Shifts a group sideways to keep it inside the plot. One wider than the plot gets equal
      // limits and starts at the left edge, since std::clamp needs its upper limit to be no less
      // than the lower.
      g.left = std::clamp(centre - w / 2, out_.plot_left + 2, std::max(out_.plot_left + 2, out_.plot_right - 2 - w));
      g.right = g.left + w;
      // Tests the place before the shift; otherwise the photos of dates far outside the view would
      // be pulled in to its edge.
      if (!in_plot(centre - w / 2, centre + w / 2)) continue;
      int row = -1;
      for (int k = 0; k < THUMB_ROWS; ++k)
        if (g.left >= row_end[static_cast<size_t>(k)] + 6) {
          row = k;
          break;
        }
      if (row >= 0) row_end[static_cast<size_t>(row)] = g.right;
      counts = counts || row < 0;
      placed.emplace_back(&g, row);
    }
    // At least one row is kept even when every date became a count or lies outside the view, so
    // the lane keeps its place while the view moves.
    int rows = 1;
    for (const auto& [g, row] : placed) rows = std::max(rows, row + 1);
    const double rows_h = rows * (THUMB + 6);
    // The rows and counts are settled before lane() is called because they decide the height.
    const double height = LANE_TITLE + rows_h + (counts ? 22 : 0) + 6;
    const double top = lane(QStringLiteral("影像"), height);
    double at = out_.plot_left;
    out_.labels.push_back(
        ui::text_item({at, top + 10}, QStringLiteral("点击缩略图查看大图"), c(ui::MUTED), 8, false, Anchor::West));
    const double first_row = top + LANE_TITLE;
    // Dates without room are counted; counts that would touch are summed
    // into one, which lists its dates.
    struct Count {
      double from, to;
      std::vector<const Group*> groups;
    };
    std::vector<Count> counts_row;
    for (const auto& [g, row] : placed) {
      if (row >= 0) continue;
      const double cx = mid(g->date);
      // Measured from the last date joined, so a chain can grow: counts at 100, 115 and 130 are 15
      // apart each time and become a single circle at 115.
      if (!counts_row.empty() && cx - counts_row.back().to < 20) {
        counts_row.back().to = cx;
        counts_row.back().groups.push_back(g);
      } else {
        counts_row.push_back({cx, cx, {g}});
      }
    }
    for (const Count& k : counts_row) {
      const QPointF p((k.from + k.to) / 2, first_row + rows_h + 10);
      int n = 0;
      QStringList lines;
      for (const Group* g : k.groups) {
        n += static_cast<int>(g->photos.size());
        QStringList types;
        for (int i : g->photos) types << or_dash(r_.photos[static_cast<size_t>(i)].type);
        lines << QStringLiteral("%1：%2").arg(day_text(g->date), types.join(QStringLiteral("、")));
      }
      out_.items.push_back(ui::circle_item(p, 8, c(ui::PRIMARY_L), c(ui::PRIMARY_D), 1));
      out_.items.push_back(ui::text_item(p, QString::number(n), c(ui::PRIMARY_D), 7, true));
      lines.prepend(QStringLiteral("影像 %1 张").arg(n));
      mark(QRectF(p - QPointF(9, 9), p + QPointF(9, 9)),
           lines.join(QLatin1Char('\n')) + QStringLiteral("\n点击查看第一张"), k.groups.front()->photos.front());
    }
    for (const auto& [g, row] : placed) {
      if (row < 0) continue;
      const double cx = mid(g->date);
      const double ty = first_row + row * (THUMB + 6);
      // The stem stands at the date's own middle, even where the thumbnails were shifted to stay
      // inside the plot, and so shows which day they belong to.
      out_.items.push_back(ui::line_item({cx, first_row - 4}, {cx, ty}, c(ui::BORDER), 1));
      double tx = g->left;
      for (int i : g->photos) {
        const Photo& ph = r_.photos[static_cast<size_t>(i)];
        const QRectF box(tx, ty, THUMB, THUMB);
        out_.thumbs.push_back({box, i});
        mark(box,
             QStringLiteral("影像 %1\n类型：%2%3\n点击查看大图")
                 .arg(day_text(ph.date), or_dash(ph.type),
                      ph.note.isEmpty() ? QString() : QStringLiteral("\n备注：") + ph.note),
             i);
        tx += THUMB + THUMB_GAP;
      }
    }
  }

  // A labelled bar. The label goes inside, cut to the bar; a bar too narrow
  // for it has it beside, left of it where the row leaves room there (a plan
  // that starts today sits at the right end), otherwise right of it, on a
  // white ground over whatever bar it crosses. Without room it is only in
  // the tooltip.
  void bar(double left, double right, double top, const QColor& fill, const QColor& outline, double outline_w,
           const QString& label, const QString& tip) {
    left = std::max(left, out_.plot_left - 2);
    right = std::min(right, out_.plot_right + 2);
    // Bars wholly outside the plot stop here, before the widening to 3 units below could make them
    // visible at its edge.
    if (right <= left) return;
    right = std::max(right, left + 3);
    out_.items.push_back(ui::rect_item({left, top + 2}, {right, top + ROW - 2}, fill, outline, outline_w));
    mark(QRectF(left, top + 2, right - left, ROW - 4), tip);
    const QFontMetricsF fm(ui::font(8));
    // Bars given the same `top` share one entry, which keeps their labels apart. It starts so that
    // the first label may begin at the plot's left edge. The reference stays valid because a
    // std::map does not move its entries.
    double& row_end = label_end_.try_emplace(top, out_.plot_left - LABEL_GAP).first->second;
    const double y = top + ROW / 2;
    const double inside = std::max(left + 4, row_end + LABEL_GAP);
    // With left 100, right 160 and the last label ending at 90, the text starts at 104 and has 160
    // - 4 - 104 = 52 units. Under 24 units it would be cut to almost nothing, so it goes beside
    // the bar.
    if (right - 4 - inside >= 24) {
      const QString shown = fm.elidedText(label, Qt::ElideRight, right - 4 - inside);
      out_.items.push_back(ui::text_item({inside, y}, shown, c(ui::TEXT), 8, false, Anchor::West));
      row_end = inside + fm.horizontalAdvance(shown);
      return;
    }
    const double before = left - 4 - (row_end + LABEL_GAP), after = out_.plot_right - (right + 4);
    // The left side is taken when the whole label fits there or when it has at least as much room
    // as the right. A bar from 500 to 503 in a plot ending at 510, with the row free from 306, has
    // 190 on the left and 3 on the right.
    const bool on_left = before >= std::min(fm.horizontalAdvance(label), after);
    const double room = on_left ? before : after;
    if (room < 24) return;
    const QString shown = fm.elidedText(label, Qt::ElideRight, room);
    const double w = fm.horizontalAdvance(shown);
    const double from = on_left ? left - 4 - w : right + 4;
    out_.items.push_back(ui::rect_item({from - 2, top + 3}, {from + w + 2, top + ROW - 3}, Qt::white));
    out_.items.push_back(ui::text_item({from, y}, shown, c(ui::TEXT), 8, false, Anchor::West));
    // For a label on the left the bar's own right edge is the larger, so the next label in the row
    // clears both.
    row_end = std::max(row_end, std::max(right, from + w));
  }

  void plans() {
    if (r_.plans.empty()) return;
    const double top = lane(QStringLiteral("治疗方案"), LANE_TITLE + ROW + 6);
    double at = out_.plot_left;
    legend(top, at, c(ui::PRIMARY_L), QStringLiteral("方案"));
    legend(top, at, c(ui::ACCENT), QStringLiteral("个体化方案（橙色边框）"));
    int i = 0;
    for (const PlanBar& b : plan_bars(r_.plans, today_)) {
      const Plan& p = *b.plan;
      // Two fills alternate, so that plans next to each other can be told apart in their shared
      // row.
      const QColor fill = c(i++ % 2 ? "#D6EAF8" : "#D1F2EB");
      QString tip = QStringLiteral("治疗方案：%1\n%2 至 %3\n分期：%4")
                        .arg(or_dash(p.name), day_text(b.from), day_text(b.to), or_dash(p.stage));
      if (p.custom)
        tip += QStringLiteral("\n个体化方案") + (p.reason.isEmpty() ? QString() : QStringLiteral("：") + p.reason);
      const QString label = (p.custom ? QStringLiteral("★") : QString()) + or_dash(p.name);
      // A bar normally stops where its last day begins, so a plan starting on that day meets it
      // without overlap. A plan of a single day would then have no width and is given the full
      // day.
      const QDate end = b.to == b.from ? b.to.addDays(1) : b.to;
      bar(x(b.from), x(end), top + LANE_TITLE, fill, p.custom ? c(ui::ACCENT) : c(ui::PRIMARY), p.custom ? 2 : 0.8,
          label, tip);
    }
  }

  void medication() {
    if (r_.medications.empty() && r_.reactions.empty()) return;
    const bool reactions = !r_.reactions.empty();
    // Each medication has a row of its own and all reactions share one above them. Three
    // medications with reactions make 4 rows and a lane of 20 + 80 + 6 = 106.
    const double rows = static_cast<double>(r_.medications.size()) + (reactions ? 1 : 0);
    const double top = lane(QStringLiteral("用药"), LANE_TITLE + rows * ROW + 6);
    double at = out_.plot_left;
    legend(top, at, c(ui::CHART_PALETTE[2]), QStringLiteral("用药（自开始日起）"));
    if (reactions) {
      legend(top, at, c(ui::WARNING), QStringLiteral("不良反应：轻"));
      legend(top, at, c(ui::ACCENT_D), QStringLiteral("中"));
      legend(top, at, c(ui::DANGER), QStringLiteral("重"));
    }
    double row = top + LANE_TITLE;
    if (reactions) {
      for (const Reaction& a : r_.reactions) {
        const QPointF p(mid(a.date), row + ROW / 2);
        out_.items.push_back(ui::text_item(p, QStringLiteral("▲"), severity_color(a.severity), 10, true));
        QString tip = QStringLiteral("不良反应 %1\n症状：%2\n严重程度：%3")
                          .arg(day_text(a.date), or_dash(a.symptom), or_dash(a.severity));
        if (!a.medication.isEmpty()) tip += QStringLiteral("\n相关药物：") + a.medication;
        if (!a.note.isEmpty()) tip += QStringLiteral("\n备注：") + a.note;
        mark(QRectF(p - QPointF(7, 8), p + QPointF(7, 8)), tip);
      }
      row += ROW;
    }
    const QColor fill("#D5F5E3");
    for (const Medication& m : r_.medications) {
      const QString label = m.dose.isEmpty() ? or_dash(m.name) : m.name + QStringLiteral(" ") + m.dose;
      QString tip = QStringLiteral("用药：%1\n剂量：%2\n途径：%3\n疗程：%4\n开始日期：%5")
                        .arg(or_dash(m.name), or_dash(m.dose), or_dash(m.route), or_dash(m.course), day_text(m.start));
      // A stopped medication's bar ends on its stop date; a current one runs to today.
      const QDate end = m.stop.isValid() ? m.stop : today_;
      if (m.stop.isValid()) tip += QStringLiteral("\n停药日期：") + day_text(m.stop);
      // The last day is included in full. A medication that starts after today would end before it
      // begins, so its end is raised to the start and it shows as one day.
      bar(x(m.start), x(std::max(end, m.start).addDays(1)), row, fill, c(ui::CHART_PALETTE[2]), 0.8, label, tip);
      // The row moves on even when the bar lies outside the view, so a medication keeps its row
      // while scrolling.
      row += ROW;
    }
  }

  void adherence() {
    const std::vector<Week> weeks = weekly_adherence(r_.checkins, today_);
    if (weeks.empty()) return;
    const double height = 70;
    const double top = lane(QStringLiteral("用药依从率"), height);
    out_.labels.push_back(ui::text_item({out_.plot_left, top + 10}, QStringLiteral("每周用药打卡天数占比"),
                                        c(ui::MUTED), 8, false, Anchor::West));
    const Scale s{0, 100, top + LANE_TITLE + 2, top + height - 6};
    scale_ticks(s, out_.plot_left - 6, Anchor::East, c(ui::MUTED), QStringLiteral("%"));
    for (const Week& w : weeks) {
      const double left = x(w.monday), right = x(w.monday.addDays(7));
      if (!in_plot(left, right)) continue;
      // The gap is at most a quarter of the week's width, so at least half is left for the bar: a
      // week 2 units wide has gaps of 0.5 and a bar of 1.
      const double gap = std::min(1.0, (right - left) / 4);
      const double y = s.y(w.rate);
      // A rate of 0 is still drawn one unit high, which tells it from a week that has no bar.
      out_.items.push_back(ui::rect_item({left + gap, std::min(y, s.bottom - 1)}, {right - gap, s.bottom},
                                         c(tone_color(medication::rate_tone(w.rate)))));
      // The mark covers the full height of the scale, so the tooltip of a low bar can be reached
      // anywhere in its week.
      mark(QRectF(left, s.top, right - left, s.bottom - s.top), QStringLiteral("%1 起一周\n用药打卡 %2/%3 天（%4%）")
                                                                    .arg(day_text(w.monday))
                                                                    .arg(w.days_taken)
                                                                    .arg(w.days)
                                                                    .arg(store::fixed(w.rate, 1)));
    }
  }

  void symptoms() {
    // Evaluations without a satisfaction value are not drawn, so they alone do not open the lane.
    const bool evals = std::any_of(r_.evaluations.begin(), r_.evaluations.end(),
                                   [](const Evaluation& e) { return e.satisfaction.has_value(); });
    if (r_.diary.empty() && !evals) return;
    const double height = 120;
    const double top = lane(QStringLiteral("症状与满意度"), height);
    const QColor nc = c(ui::CHART_PALETTE[3]), sc = c(ui::CHART_PALETTE[4]);
    double at = out_.plot_left;
    legend(top, at, nc, QStringLiteral("症状指数(0-4，越低越好)"));
    legend(top, at, sc, QStringLiteral("疗效满意度(0-10)"));
    const double t = top + LANE_TITLE + 8, b = top + height - 10;
    // Both scales share the same top and bottom: an index of 2 and a satisfaction of 5 lie at the
    // same height. They read in opposite directions, as a low index is good and a low satisfaction
    // is bad.
    const Scale ns{0, 4, t, b}, ss{0, 10, t, b};
    if (!r_.diary.empty()) scale_ticks(ns, out_.plot_left - 6, Anchor::East, nc);
    if (evals) scale_ticks(ss, out_.plot_right + 6, Anchor::West, sc);
    std::optional<QPointF> before;
    for (const DiaryPoint& d : r_.diary) {
      const QPointF p(mid(d.date), ns.y(std::clamp(d.neg_index, 0.0, 4.0)));
      if (before) out_.items.push_back(ui::line_item(*before, p, nc, 1.5, true));
      before = p;
    }
    // A second pass puts the points over the line. Only the drawn height is clamped; the tooltip
    // gives the value as recorded.
    for (const DiaryPoint& d : r_.diary) {
      const QPointF p(mid(d.date), ns.y(std::clamp(d.neg_index, 0.0, 4.0)));
      out_.items.push_back(ui::circle_item(p, 2.5, nc));
      mark(QRectF(p - QPointF(4, 4), p + QPointF(4, 4)),
           QStringLiteral("症状自评 %1\n症状指数：%2").arg(day_text(d.date), store::fixed(d.neg_index, 2)));
    }
    for (const Evaluation& e : r_.evaluations) {
      if (!e.satisfaction) continue;
      const QPointF p(mid(e.date), ss.y(std::clamp(*e.satisfaction, 0.0, 10.0)));
      out_.items.push_back(ui::rect_item(p - QPointF(4.5, 4.5), p + QPointF(4.5, 4.5), sc, Qt::white, 1));
      mark(QRectF(p - QPointF(6, 6), p + QPointF(6, 6)),
           QStringLiteral("疗效评估 %1\n评估周期：%2\n满意度：%3\n结论：%4")
               .arg(day_text(e.date), or_dash(e.period), number(*e.satisfaction), or_dash(e.conclusion)));
    }
  }

  void followups() {
    if (r_.followups.empty()) return;
    const double top = lane(QStringLiteral("随访"), LANE_TITLE + 26);
    double at = out_.plot_left;
    for (const char* st : {"done", "pending", "overdue", "lost"})
      legend(top, at, status_color(QLatin1String(st)), status_label(QLatin1String(st)));
    out_.labels.push_back(ui::circle_item({at + 4, top + 10}, 5, Qt::transparent, c(ui::DANGER), 2));
    out_.labels.push_back(
        ui::text_item({at + 13, top + 10}, QStringLiteral("记录复发"), c(ui::TEXT), 8, false, Anchor::West));
    const double cy = top + LANE_TITLE + 12;
    for (const Followup& f : r_.followups) {
      const QPointF p(mid(f.due), cy);
      out_.items.push_back(ui::circle_item(p, 5, status_color(f.status), Qt::white, 1));
      // The ring is wider than the dot and has no fill, so the status colour stays visible inside
      // it.
      if (f.relapse) out_.items.push_back(ui::circle_item(p, 8.5, Qt::transparent, c(ui::DANGER), 2));
      QString tip =
          QStringLiteral("随访 %1\n分层：%2\n状态：%3").arg(day_text(f.due), or_dash(f.tier), status_label(f.status));
      if (f.relapse)
        tip += QStringLiteral("\n已记录复发") +
               (f.relapse_cause.isEmpty() ? QString() : QStringLiteral("：") + f.relapse_cause);
      mark(QRectF(p - QPointF(8, 8), p + QPointF(8, 8)), tip);
    }
  }

  // Month lines through every lane, under their items, and the line of today.
  void grid_and_today() {
    ui::ChartItems under;
    for (const auto& [gx, year] : grid_)
      under.push_back(ui::line_item({gx, 0}, {gx, out_.height}, year ? c(ui::BORDER) : GRID, 1));
    // Items are painted in list order, so the month lines go to the front of the list to lie under
    // everything drawn by the lanes.
    out_.items.insert(out_.items.begin(), under.begin(), under.end());
    const double tx = mid(today_);
    if (tx >= out_.plot_left && tx <= out_.plot_right) {
      out_.items.push_back(ui::line_item({tx, 0}, {tx, out_.height}, c(ui::PRIMARY), 1));
      // Belongs to the axis strip but is added here, where the place of today is already known to
      // be in view.
      out_.axis.push_back(ui::text_item({tx, 0}, QStringLiteral("今天"), c(ui::PRIMARY), 7, true, Anchor::North));
    }
  }

  const Records& r_;
  const Span& span_;
  const View& view_;
  QDate today_;
  QFontMetricsF fm_;
  Layout out_;
  double y_ = 0;
  std::vector<std::pair<double, bool>> grid_;  // the x of each month line; true for January
  std::map<double, double> label_end_;         // by the top of a bar row: where its last label ends
};

}  // namespace

View full_view(const Span& span) { return {0, static_cast<double>(span.days())}; }

// Splits the span at month starts into views whose end is exclusive. From 2026-01-15 to 2026-04-10
// with 2 months a page, the pages are 0 to 45 (up to 28 February) and 45 to 86. The first and last
// may be shorter, and an invalid first date gives no pages.
std::vector<View> month_pages(const Span& span, int months) {
  std::vector<View> pages;
  for (QDate start = span.first; start.isValid() && start <= span.last;) {
    // At least one month is added, since with 0 or less `start` would not advance and the loop
    // would not end.
    const QDate next = QDate(start.year(), start.month(), 1).addMonths(std::max(months, 1));
    const QDate end = std::min(next.addDays(-1), span.last);
    pages.push_back({static_cast<double>(span.first.daysTo(start)), static_cast<double>(span.first.daysTo(end) + 1)});
    start = next;
  }
  return pages;
}

// Changes the length by `factor` while day `at` keeps its place on screen. Halving a view of 0 to
// 100 around day 25 keeps it a quarter of the way in, giving 12.5 to 62.5, provided 50 days is
// within the limits. Near the ends of the span moved() shifts the result back inside.
View zoomed(const View& view, const Span& span, double at, double factor) {
  const double total = static_cast<double>(span.days());
  // The lower limit is cut to the span's length, as std::clamp needs it to be no greater than the
  // upper one.
  const double len = std::clamp(view.days() * factor, std::min(MIN_VIEW_DAYS, total), total);
  const double share = view.days() > 0 ? std::clamp((at - view.from) / view.days(), 0.0, 1.0) : 0.5;
  return moved({0, len}, span, at - share * len);
}

// Keeps the length and limits the start to the span. In 90 days, a view of 30 moved to -5 becomes
// 0 to 30, and moved to 80 it becomes 60 to 90.
View moved(const View& view, const Span& span, double from) {
  const double total = static_cast<double>(span.days());
  const double len = std::min(view.days(), total);
  const double start = std::clamp(from, 0.0, total - len);
  return {start, start + len};
}

// The view must not be empty, as its length is the divisor. With a plot of 600 and a view of 0 to
// 30, the 15th day after the span's first lies 300 right of the gutter.
double x_of(const QDate& d, const Span& span, const View& view, double width) {
  const double plot = std::max(1.0, width - GUTTER - RIGHT_MARGIN);
  return GUTTER + (static_cast<double>(span.first.daysTo(d)) - view.from) / view.days() * plot;
}

// The inverse of x_of(), with the fraction of the day kept. Both must use the same plot width, or
// a point would be read as a different day from the one drawn there.
double day_at(double x, const View& view, double width) {
  const double plot = std::max(1.0, width - GUTTER - RIGHT_MARGIN);
  return view.from + (x - GUTTER) / plot * view.days();
}

Layout layout_timeline(const Records& records, const Span& span, const View& view, double width, const QDate& today) {
  return Builder(records, span, view, width, today).build();
}

// Returns null when nothing is hit. The pointer leads into `layout.marks` and is valid only while
// that layout exists and its marks are unchanged.
const Mark* hit(const Layout& layout, QPointF p) {
  if (p.x() < layout.plot_left - 10 || p.x() > layout.plot_right + 10) return nullptr;
  // Searches backwards, so where marks overlap the one added last, which is drawn on top, is found
  // first.
  for (auto it = layout.marks.rbegin(); it != layout.marks.rend(); ++it)
    if (it->rect.contains(p)) return &*it;
  return nullptr;
}

}  // namespace timeline
