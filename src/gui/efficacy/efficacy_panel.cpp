/*
 * Lets the user record efficacy evaluations for the current patient and shows the saved ones as a
 * list and a satisfaction trend. The form's fields flow into save(), which amends the evaluation
 * loaded through amend_ or adds a new one dated today. A successful write ends in refresh(), which
 * reads the evaluations back into the list and the chart. The chart is also redrawn when its frame
 * changes width, through an event filter on chart_frame_. Both drawing paths share draw_chart(),
 * so a missing patient or an empty trend is handled in one place.
 */
#include "gui/efficacy/efficacy_panel.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/corrections/record_corrections.h"
#include "core/efficacy/efficacy_logic.h"
#include "core/store/clock.h"
#include "core/store/oplog.h"
#include "gui/kit/charts.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/guard.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/rows_model.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"
#include "gui/shell/record_actions.h"

EfficacyPanel::EfficacyPanel(QWidget* container, AppState& state) : BasePanel(container, state) {
  setObjectName(QStringLiteral("EfficacyPanel"));
  ui::page_header(this, QStringLiteral("疗效动态评估"),
                  QStringLiteral("多维度录入 + 患者满意度趋势，辅助方案调整与复诊决策"));

  auto* body = new QWidget(this);
  auto* body_lay = new QHBoxLayout(body);
  body_lay->setContentsMargins(ui::PAD_X, 0, ui::PAD_X, 8);
  body_lay->setSpacing(12);
  ui::place(this, body, {}, 1);

  // Left: the form, scrolling on its own when the window is low.
  auto* left = new QWidget(body);
  left->setObjectName(QStringLiteral("eff_form_column"));
  ui::section(left, QStringLiteral("疗效评估录入"));
  QWidget* form = ui::add_scroll(left, false);
  QBoxLayout* form_lay = ui::vbox(form);
  form_lay->setContentsMargins(0, 2, 6, 8);
  form_lay->setSpacing(8);
  period_ = ui::entry_field(form, QStringLiteral("评估周期"), QStringLiteral("eff_period"));
  regrowth_ = ui::entry_field(form, QStringLiteral("毛发再生情况"), QStringLiteral("eff_regrowth"));
  inflammation_ = ui::entry_field(form, QStringLiteral("头皮炎症改善"), QStringLiteral("eff_inflammation"));
  symptom_ = ui::entry_field(form, QStringLiteral("出油瘙痒症状改善"), QStringLiteral("eff_symptom"));
  satisfaction_ = ui::entry_field(form, QStringLiteral("患者满意度(0-10)"), QStringLiteral("eff_satisfaction"));
  conclusion_ = new QComboBox;
  conclusion_->setObjectName(QStringLiteral("eff_conclusion"));
  conclusion_->addItems(efficacy::EFFICACY_CONCLUSIONS);
  // No conclusion is preselected; save() reads index -1 as an empty conclusion.
  conclusion_->setCurrentIndex(-1);
  ui::field(form, QStringLiteral("疗效结论"), conclusion_);
  QPushButton* save_btn = ui::btn_primary(form, QStringLiteral("保存疗效评估"), [this] { save(); });
  save_btn->setObjectName(QStringLiteral("btn_save_eff"));
  ui::place(form, save_btn, {0, 6, 0, 0}, 0, Qt::AlignLeft);
  list_ = ui::scrollable_tree(
      form, {QStringLiteral("周期"), QStringLiteral("满意度"), QStringLiteral("结论"), QStringLiteral("日期")},
      ui::TreeOptions().named(QStringLiteral("评估记录")).margins_of({0, 8, 0, 0}).rows(5));
  list_->setObjectName(QStringLiteral("eff_list"));
  // The amend form is handed the list and the save button, so both have to be built before it.
  amend_ = std::make_unique<record_actions::AmendForm>(corrections::Kind::efficacy, list_, save_btn, this,
                                                       [this] { clear_form(); });
  record_actions::action_bar(
      form, amend_->actions(
                app, QStringLiteral("eff"),
                [this](const store::Record& row) {
                  // These column names have to match the keys save() puts into its amendment map,
                  // or an amended field would be loaded from one column and written to another.
                  period_->setText(row.text(QStringLiteral("period")));
                  regrowth_->setText(row.text(QStringLiteral("regrowth")));
                  inflammation_->setText(row.text(QStringLiteral("inflammation_improve")));
                  symptom_->setText(row.text(QStringLiteral("symptom_improve")));
                  satisfaction_->setText(row.text(QStringLiteral("satisfaction")));
                  // findText gives -1 for a text that is not among the listed conclusions, which
                  // leaves the box without a choice.
                  conclusion_->setCurrentIndex(conclusion_->findText(row.text(QStringLiteral("conclusion"))));
                  period_->setFocus();
                },
                [this] { refresh(); }));
  // A column wide enough for its captions and button, yet leaving the chart
  // most of a wide window.
  left->setMinimumWidth(280);
  left->setMaximumWidth(400);
  // Stretch 1 here against 3 for the chart gives the form about a quarter of the width within its
  // limits: the 280 minimum holds below some 1120 shared pixels, the 400 maximum above 1600.
  body_lay->addWidget(left, 1);

  // Right: the trend, filling the rest.
  auto* right = new QWidget(body);
  ui::section(right, QStringLiteral("疗效趋势"));
  chart_frame_ = new QFrame(right);
  chart_frame_->setObjectName(QStringLiteral("eff_chart"));
  chart_frame_->setAccessibleName(QStringLiteral("疗效趋势"));
  chart_frame_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* chart_lay = new QVBoxLayout(chart_frame_);
  chart_lay->setContentsMargins(0, 0, 0, 0);
  chart_frame_->installEventFilter(this);
  ui::place(right, chart_frame_, {}, 1);
  body_lay->addWidget(right, 3);
}

// chart_frame_ is a QPointer, so the test is false when the frame has already been destroyed.
EfficacyPanel::~EfficacyPanel() {
  // The frame outlives this object's own part of the destruction: stop
  // watching it first.
  if (chart_frame_) chart_frame_->removeEventFilter(this);
}

// Without a patient the row vector stays empty, and setting it clears the list of the previous
// patient's evaluations.
void EfficacyPanel::refresh() {
  amend_->follow(pid());
  draw_chart();
  std::vector<ui::Row> rows;
  if (const PatientId p = pid()) {
    for (const store::Record& r : efficacy::evaluations_of(*p)) {
      ui::Row row;
      // The order follows the headings given to the list in the constructor: period, satisfaction,
      // conclusion, date.
      for (const char* c : {"period", "satisfaction", "conclusion", "eval_date"}) row.cells << r.text(QLatin1String(c));
      row.key = r.value(QStringLiteral("id"));
      rows.push_back(std::move(row));
    }
  }
  ui::rows_model(list_)->set_rows(std::move(rows));
}

void EfficacyPanel::clear_form() {
  for (QLineEdit* e : {period_, regrowth_, inflammation_, symptom_, satisfaction_}) e->clear();
  conclusion_->setCurrentIndex(-1);
}

// The frame is cleared first, so the hint replaces an earlier chart instead of joining it.
void EfficacyPanel::_show_empty() {
  ui::clear_widget(chart_frame_);
  ui::empty_hint(chart_frame_, QStringLiteral("暂无疗效数据"));
}

void EfficacyPanel::draw_chart() {
  if (!ui::widget_alive(chart_frame_)) return;
  const PatientId p = pid();
  if (!p) {
    _show_empty();
    return;
  }
  const efficacy::Trend trend = efficacy::satisfaction_trend(efficacy::evaluations_of(*p));
  // The test is on the trend's values, not on the evaluations, since it is the values that are
  // plotted.
  if (trend.values.empty()) {
    _show_empty();
    return;
  }
  ui::draw_line(chart_frame_, QStringLiteral("患者满意度趋势"), trend.labels,
                {ui::Series{QStringLiteral("满意度"), trend.values}});
}

// Height-only resizes are skipped: going from 600x300 to 600x400 draws nothing, while 600 to 640
// wide redraws. A width of 0, before layout, is ignored too. The new width is stored before
// drawing, so a further resize event of the same width stops at the check.
void EfficacyPanel::_redraw_eff_chart() {
  if (!ui::widget_alive(chart_frame_)) return;
  const int w = chart_frame_->width();
  if (w == 0 || w == chart_width_) return;
  chart_width_ = w;
  draw_chart();
}

void EfficacyPanel::save() {
  const PatientId p = require_patient(NO_PATIENT);
  if (!p) return;
  const QString conclusion = conclusion_->currentIndex() < 0 ? QString() : conclusion_->currentText();
  // A typed satisfaction that is not a score is never dropped without a word.
  const QString typed = satisfaction_->text().trimmed();
  const std::optional<qint64> satisfaction = efficacy::satisfaction_score(typed);
  // An empty field asks nothing and is saved as no score. Text that yields no score needs the
  // user's consent, and declining leaves the form as typed.
  if (!typed.isEmpty() && !satisfaction &&
      !ui::confirm(QStringLiteral("患者满意度"),
                   QStringLiteral("患者满意度「%1」不是 0-10 的整数，将不记录满意度。是否继续保存？").arg(typed), this))
    return;
  // An id here means a saved evaluation is loaded, so its values are amended and the return keeps
  // a second record from being added. The evaluation date is not among the values passed. The
  // lists are reread only when the amendment reports success.
  if (amend_->id()) {
    const QVariantMap values{{QStringLiteral("period"), period_->text().trimmed()},
                             {QStringLiteral("regrowth"), regrowth_->text().trimmed()},
                             {QStringLiteral("inflammation_improve"), inflammation_->text().trimmed()},
                             {QStringLiteral("symptom_improve"), symptom_->text().trimmed()},
                             {QStringLiteral("satisfaction"), satisfaction ? QVariant(*satisfaction) : QVariant()},
                             {QStringLiteral("conclusion"), conclusion}};
    if (amend_->save(app, values)) refresh();
    return;
  }
  // The initialisers are positional, so their order has to follow the members of
  // efficacy::Evaluation.
  const efficacy::Evaluation e{period_->text().trimmed(),
                               regrowth_->text().trimmed(),
                               inflammation_->text().trimmed(),
                               symptom_->text().trimmed(),
                               satisfaction,
                               conclusion,
                               store::today()};
  // A failed write leaves here, before the log entry and the success message, and the typed values
  // stay in the form.
  if (!db_write([&] { efficacy::add_evaluation(*p, e); })) return;
  store::log_action(app.user, QStringLiteral("疗效评估"), QStringLiteral("患者"),
                    QStringLiteral("id=%1 %2").arg(*p).arg(conclusion));
  ui::info(QStringLiteral("保存"), QStringLiteral("疗效评估已保存"), this);
  refresh();
}

// The resize is only observed: the base class still decides the result, so this override does not
// swallow the event. The redraw runs through ui::guarded like the other callbacks that Qt invokes.
bool EfficacyPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && watched == chart_frame_.data()) ui::guarded([this] { _redraw_eff_chart(); })();
  return BasePanel::eventFilter(watched, event);
}
