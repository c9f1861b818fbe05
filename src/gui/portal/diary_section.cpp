/*
 * Lets a patient rate the day's symptoms and shows the earlier ratings as a chart and a table.
 * show_patient turns the diary entries into table rows and chart data, and keeps the chart data so
 * that a resize can redraw without the entries. submit_diary stores the chosen ratings and then
 * calls the saved_ callback; it does not touch the table or chart itself. An event filter on the
 * host and the chart area rearranges the layout and redraws when their widths change.
 */
#include "gui/portal/diary_section.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include "core/store/clock.h"
#include "core/store/oplog.h"
#include "core/store/text_rules.h"
#include "gui/kit/charts.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/guard.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/rows_model.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"
#include "gui/portal/portal_text.h"
#include "gui/shell/base_panel.h"

using portal_ui::clear_layout;
using portal_ui::muted;
using portal_ui::plain_host;
using portal_ui::text_area;
using portal_ui::write_runs;

namespace {

constexpr int CHART_MIN_WIDTH = 360;

}  // namespace

// saved is called after each stored entry without a test, so it must hold a callable.
DiarySection::DiarySection(QWidget* parent, AppState& app, std::function<void()> saved)
    : QWidget(parent), app_(app), saved_(std::move(saved)) {
  ui::vbox(this);
  build_diary(this);
}

bool DiarySection::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    // The filter only watches: each event still goes on to the base class, so the widgets handle
    // their resize as usual.
    if (watched == diary_host_) {
      _fit_diary();
    } else if (watched == diary_chart_ && diary_chart_->property("drawn_width").toInt() != diary_chart_->width()) {
      // The chart draws once at its size; redraw when the width has changed.
      QTimer::singleShot(0, this, ui::guarded([this] {
                           // Checked again because several resizes can queue several redraws
                           // before the first one runs. Going from 400 to 420 to 450 queues two;
                           // the first draws at 450 and the second finds nothing to do.
                           if (diary_chart_->property("drawn_width").toInt() != diary_chart_->width())
                             _draw_diary_chart();
                         }));
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DiarySection::build_diary(QWidget* parent) {
  diary_host_ = plain_host(parent, QBoxLayout::LeftToRight, 10);
  diary_host_->setObjectName(QStringLiteral("diary_host"));
  // The host ignores its content's preferred width, so its width follows the space it is given,
  // which _fit_diary then measures.
  diary_host_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  diary_lay_ = static_cast<QBoxLayout*>(diary_host_->layout());
  diary_host_->installEventFilter(this);
  ui::place(parent, diary_host_);

  diary_left_ = new QWidget(diary_host_);
  diary_left_->setObjectName(QStringLiteral("diary_form"));
  ui::section(diary_left_, QStringLiteral("今日症状自评（0-4 级）"));
  // The boxes are stored in the order of SYMPTOM_SCALE; submit_diary matches each box to its
  // symptom by position alone.
  for (const portal::Symptom& s : portal::SYMPTOM_SCALE) {
    auto* label = new QLabel(s.label + (s.negative ? QStringLiteral("（越低越好）") : QStringLiteral("（越高越好）")),
                             diary_left_);
    label->setFont(ui::font(9));
    auto* box = new QComboBox(diary_left_);
    box->setObjectName(QStringLiteral("symptom_%1").arg(s.key));
    box->addItems(s.options);
    // A box the user never touches is submitted with its first option.
    box->setCurrentIndex(0);
    ui::labelled(label, box);
    ui::place(diary_left_, label, QMargins(0, 2, 0, 0));
    ui::place(diary_left_, box);
    symptom_boxes_.push_back(box);
  }
  auto* note_label = new QLabel(QStringLiteral("补充说明（可选）"), diary_left_);
  note_label->setFont(ui::font(9));
  note_ = new QLineEdit(diary_left_);
  note_->setObjectName(QStringLiteral("diary_note"));
  ui::labelled(note_label, note_);
  ui::place(diary_left_, note_label, QMargins(0, 4, 0, 0));
  ui::place(diary_left_, note_);
  QPushButton* submit = ui::btn_primary(diary_left_, QStringLiteral("提交症状日记"), [this] { submit_diary(); });
  submit->setObjectName(QStringLiteral("btn_diary"));
  ui::place(diary_left_, submit, QMargins(0, 6, 0, 2));
  ui::place(diary_left_, muted(diary_left_, QStringLiteral("提交后医生端「随访管理」可见")));
  diary_lay_->addWidget(diary_left_, 0, Qt::AlignTop);

  auto* right = new QWidget(diary_host_);
  right->setObjectName(QStringLiteral("diary_trend"));
  right->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  ui::section(right, QStringLiteral("症状趋势（负向指标越低越好）"));
  diary_chart_ = new QWidget(right);
  diary_chart_->setObjectName(QStringLiteral("diary_chart"));
  diary_chart_->setMinimumHeight(180);
  // _draw_diary_chart clears this layout and adds its hints to it, so it must exist before the
  // first drawing.
  ui::vbox(diary_chart_);
  diary_chart_->installEventFilter(this);
  ui::place(right, diary_chart_);
  ui::section(right, QStringLiteral("历史记录"));
  diary_table_ = ui::scrollable_tree(
      right,
      {QStringLiteral("日期"), QStringLiteral("掉发"), QStringLiteral("出油"), QStringLiteral("瘙痒"),
       QStringLiteral("新生"), QStringLiteral("症状指数"), QStringLiteral("说明")},
      ui::TreeOptions().named(QStringLiteral("历史记录")).rows(7).no_fill());
  diary_table_->setObjectName(QStringLiteral("diary_table"));
  diary_lay_->addWidget(right, 1);
}

void DiarySection::_fit_diary() {
  // Side by side while the trend keeps its chart's least width; stacked in
  // a narrow column so that the chart is never cut.
  const int need = diary_left_->sizeHint().width() + diary_lay_->spacing() + CHART_MIN_WIDTH;
  const auto dir = diary_host_->width() >= need ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
  // Set only on a real change, so that ordinary resizes do not start another layout pass.
  if (diary_lay_->direction() != dir) diary_lay_->setDirection(dir);
}

void DiarySection::show_patient(const std::vector<portal::DiaryEntry>& diary) {
  ui::rows_model(diary_table_)->clear();
  diary_chart_data_ = portal::diary_chart(diary);
  std::vector<ui::Row> rows;
  // Each row's cells are moved out of the temporary table, which lives until the loop ends.
  for (QStringList& cells : portal::diary_table(diary)) rows.push_back({std::move(cells), {}, {}, {}});
  ui::rows_model(diary_table_)->set_rows(std::move(rows));
  _draw_diary_chart();
}

void DiarySection::_draw_diary_chart() {
  clear_layout(diary_chart_->layout());
  // Recorded before the early returns below, so a hint also counts as drawn at this width and the
  // filter does not keep asking for a redraw.
  diary_chart_->setProperty("drawn_width", diary_chart_->width());
  auto label = [this](const QString& text) {
    QLabel* l = muted(diary_chart_, text);
    l->setObjectName(QStringLiteral("diary_chart_hint"));
    diary_chart_->layout()->addWidget(l);
  };
  if (diary_chart_data_.labels.isEmpty()) {
    label(QStringLiteral("暂无量化症状日记，请在左侧提交首次自评（建议每周 1-2 次）"));
    return;
  }
  // Reached when there are labels but no series to plot, which gets a different hint from an empty
  // diary.
  if (diary_chart_data_.series.empty()) {
    label(QStringLiteral("数据不足，无法绘制趋势"));
    return;
  }
  std::vector<ui::Series> series;
  for (const auto& [name, values] : diary_chart_data_.series) series.push_back({name, values});
  ui::draw_line(diary_chart_, QStringLiteral("症状自评趋势"), diary_chart_data_.labels, series);
}

// Collects the answers in three forms: scores and labels in box order for the payload, and scores
// by symptom key for the index in the closing message.
void DiarySection::submit_diary() {
  const PatientId p = ::require_patient(app_, this);
  if (!p) return;
  std::vector<int> scores;
  QStringList labels;
  portal::Scores submitted;
  for (size_t i = 0; i < symptom_boxes_.size(); ++i) {
    labels << symptom_boxes_[i]->currentText();
    // The score is derived from the option's text, not from its position in the box.
    scores.push_back(portal::option_score(labels.back()));
    submitted.insert(portal::SYMPTOM_SCALE[i].key, scores.back());
  }
  // Read once, so that the payload and the stored entry carry the same time.
  const QString at = store::now();
  const QString payload = portal::diary_payload_text(portal::diary_payload(scores, labels, note_->text(), at));
  const bool ok = ::db_write(this, [&] { portal::add_diary(*p, payload, at); });
  // After a failed write nothing is logged, the callback is not called and no success is reported.
  if (!ok) return;
  store::log_action(app_.user, QStringLiteral("症状日记"), QStringLiteral("患者"), QStringLiteral("id=%1").arg(*p));
  // Called before the message, so the owner can react to the new entry first.
  saved_();
  // The index is worked out from the scores just submitted and shown with one decimal; when
  // neg_index gives no value it reads 0.0.
  ui::info(QStringLiteral("提交成功"),
           QStringLiteral("症状日记已提交，症状指数 %1（越低越好），医生端可查看。")
               .arg(store::fixed(portal::neg_index(submitted).value_or(0.0), 1)),
           this);
}
