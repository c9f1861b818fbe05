/*
 * Shows a patient's weekly report as text with a bar chart of check-ins below it. gen_report()
 * reads the diary and passes it to show_patient(), which stores the report in report_, writes its
 * text and draws the chart. The stored report lets the event filter redraw the chart at a new
 * width without reading data again.
 */
#include "gui/portal/weekly_report_section.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "gui/kit/charts.h"
#include "gui/kit/guard.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"
#include "gui/portal/portal_text.h"

using portal_ui::clear_layout;
using portal_ui::muted;
using portal_ui::plain_host;
using portal_ui::text_area;
using portal_ui::write_runs;

WeeklyReportSection::WeeklyReportSection(QWidget* parent, AppState& app) : QWidget(parent), app_(app) {
  ui::vbox(this);
  build_report(this);
}

// Compares the chart's width with the one noted at the last drawing. Before the first drawing the
// property is unset and reads as 0, so a resize to a real width also counts as a change.
bool WeeklyReportSection::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && watched == report_chart_ &&
      report_chart_->property("drawn_width").toInt() != report_chart_->width())
    // The chart draws once at its size; redraw when the width has changed.
    QTimer::singleShot(0, this, ui::guarded([this] {
                         // Several resizes may queue several calls before the first one runs. It
                         // notes the current width, so the later ones find nothing to do.
                         if (report_chart_->property("drawn_width").toInt() != report_chart_->width())
                           _draw_report_chart();
                       }));
  // The event is passed on in every case; the chart widget still handles its own resize.
  return QWidget::eventFilter(watched, event);
}

void WeeklyReportSection::build_report(QWidget* parent) {
  auto* bar = plain_host(parent, QBoxLayout::LeftToRight, 8);
  QPushButton* regen = ui::btn_primary(bar, QStringLiteral("重新生成本周周报"), [this] { gen_report(); });
  regen->setObjectName(QStringLiteral("btn_report"));
  bar->layout()->addWidget(regen);
  static_cast<QBoxLayout*>(bar->layout())
      ->addWidget(muted(bar, QStringLiteral("周报由打卡、症状日记、影像与随访数据自动汇总")), 1);
  ui::place(parent, bar, QMargins(0, 4, 0, 4));
  report_text_ = text_area(parent, QStringLiteral("健康周报"), 16);
  report_text_->setObjectName(QStringLiteral("report_text"));
  ui::place(parent, report_text_);
  ui::section(parent, QStringLiteral("近 14 天打卡完成度（每日完成项 0-3）"));
  report_chart_ = new QWidget(parent);
  report_chart_->setObjectName(QStringLiteral("report_chart"));
  report_chart_->setMinimumHeight(160);
  ui::vbox(report_chart_);
  report_chart_->installEventFilter(this);
  ui::place(parent, report_chart_);
}

void WeeklyReportSection::gen_report() { show_patient(portal::diary_rows(pid())); }

void WeeklyReportSection::show_patient(const std::vector<portal::DiaryEntry>& diary) {
  report_ = portal::weekly_report(pid(), diary);
  write_runs(report_text_, report_.text);
  _draw_report_chart();
}

void WeeklyReportSection::_draw_report_chart() {
  clear_layout(report_chart_->layout());
  // Noted before the check for an empty report, so a report without labels does not queue a redraw
  // again at the same width. The old chart is already gone by then.
  report_chart_->setProperty("drawn_width", report_chart_->width());
  if (report_.labels.isEmpty()) return;
  ui::draw_bar(report_chart_, QStringLiteral("近 14 天打卡完成度"), report_.labels, report_.values, ui::PRIMARY);
}
