/*
 * Builds the hair examination panel: a form and sign check boxes in two columns, a report column
 * beside them, and below these the list of saved detections and a line chart. A stored detection
 * fills the form through load_row; on the way back read_form and collect_signs gather the controls
 * into a Detection, which save writes as a new row or as an amendment. The list, chart and
 * assessment text are then drawn again from the store, under the patient's current diagnosis.
 * form_assessment_ records whether the text on show belongs to the unsaved form or to the latest
 * saved row, and open_trace chooses what to explain by it.
 */
#include "gui/detection/detection_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/dermoscopy/assessment.h"
#include "core/dermoscopy/assessment_trace.h"
#include "core/dermoscopy/knowledge_base.h"
#include "core/detection/saved_assessment.h"
#include "core/reference/reference_tables.h"
#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/store/oplog.h"
#include "gui/detection/assessment_trace_window.h"
#include "gui/detection/detection_report_column.h"
#include "gui/kit/charts.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/flow_layout.h"
#include "gui/kit/guard.h"
#include "gui/kit/input_rules.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/rows_model.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"
#include "gui/report/report_window.h"

namespace {

// Has to be one of dermoscopy::PULL_TESTS: show_choice looks it up by text, and a text that is not
// found leaves the drop-down with nothing chosen. It also stands in for an empty pull test in a
// stored row.
const QString PULL_DEFAULT = QStringLiteral("未做");
const QString CAPTION_NONE = QStringLiteral("当前诊断：— ；期望征象见下方高亮");

QLabel* caption(QWidget* parent, const QString& text, int size = 9, const char* color = ui::TEXT, bool bold = false) {
  // Plain text: names from the dictionaries are never read as markup.
  return ui::text_label(parent, text, ui::font(size, bold), color);
}

// A caption over its control, 3 pixels apart.
QWidget* captioned(QWidget* parent, const QString& text, QWidget* control, QWidget* below = nullptr) {
  // The box becomes the parent of the control and of `below`, so callers may create both without a
  // parent and leave their deletion to the box.
  auto* box = new QWidget(parent);
  box->setAttribute(Qt::WA_TranslucentBackground);
  auto* lay = new QVBoxLayout(box);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(3);
  QLabel* label = caption(box, text);
  lay->addWidget(label);
  control->setParent(box);
  ui::labelled(label, control);
  lay->addWidget(control);
  if (below) {
    below->setParent(box);
    lay->addWidget(below);
  }
  return box;
}

// Sets a read-only drop-down to `text`, or to nothing when it is not one of
// its choices (an empty text included).
void show_choice(QComboBox* combo, const QString& text) { combo->setCurrentIndex(combo->findText(text)); }

// Width for `chars` digits plus 12 pixels: with a font whose "0" is 7 pixels wide, 12 characters
// give 12 * 7 + 12 = 96. It is measured once from the font the widget has at the call, so a later
// change of font does not alter a minimum width set from it.
int char_width(const QWidget* w, int chars) {
  return QFontMetrics(w->font()).horizontalAdvance(QLatin1Char('0')) * chars + 12;
}

}  // namespace

// Builds from top to bottom, and the order matters: build_record_list passes save_btn_ to the
// amendment form, so the measure card has to exist by then. No patient data is read here; the
// form, list and chart are filled by refresh.
DetectionPanel::DetectionPanel(QWidget* container, AppState& state) : BasePanel(container, state) {
  setObjectName(QStringLiteral("DetectionPanel"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  ui::page_header(this, QStringLiteral("智能毛发检测与 AI 评估"),
                  QStringLiteral("量化指标录入 + 皮肤镜征象（共识 2）+ 周期对比 + 基于共识的智能评估"));

  auto* scroll_host = new QWidget(this);
  outer->addWidget(scroll_host, 1);
  QWidget* inner = ui::add_scroll(scroll_host, false);
  QBoxLayout* inner_lay = ui::vbox(inner);

  auto* row = new QWidget(inner);
  auto* row_lay = new QHBoxLayout(row);
  row_lay->setContentsMargins(0, 0, 0, 0);
  row_lay->setSpacing(0);
  std::vector<QWidget*> cols;
  for (int i = 0; i < 3; ++i) {
    auto* col = new QWidget(row);
    cols.push_back(col);
    auto* col_lay = new QVBoxLayout(col);
    col_lay->setContentsMargins(4, 4, 4, 4);
    col_lay->setSpacing(0);
    if (i == 0) build_measure_card(col);
    if (i == 1) build_sign_card(col);
    if (i == 2) {
      // The column gets the panel's own patient check as a callback, so both ask for a patient in
      // the same way and work on the same one.
      report_column_ = new DetectionReportColumn(
          col, app, [this](const QString& no_patient_text) { return require_patient(no_patient_text); });
      col_lay->addWidget(report_column_);
    }
  }
  // Equal shares, yet none narrower than the widest column needs; the
  // columns' bars and grids wrap, so that this stays within the narrowest
  // window.
  ui::add_equal_columns(row_lay, cols);
  inner_lay->addWidget(row);
  build_record_list(inner);

  auto* sep = new QFrame(inner);
  sep->setFrameShape(QFrame::HLine);
  sep->setStyleSheet(QStringLiteral("QFrame { color: %1; background: %1; border: none; }").arg(ui::BORDER));
  sep->setFixedHeight(1);
  auto* sep_holder = new QWidget(inner);
  auto* sep_lay = new QVBoxLayout(sep_holder);
  sep_lay->setContentsMargins(12, 4, 12, 4);
  sep_lay->addWidget(sep);
  inner_lay->addWidget(sep_holder);

  ui::section(inner, QStringLiteral("周期对比分析"));

  chart_frame_ = new QFrame(inner);
  chart_frame_->setObjectName(QStringLiteral("chart_frame"));
  chart_frame_->setMinimumHeight(300);
  chart_frame_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Constructing the layout with the frame as parent installs it there. draw_chart reaches it
  // through layout() to place the empty-data label, so the frame must keep a layout for as long as
  // charts are drawn.
  new QVBoxLayout(chart_frame_);
  chart_frame_->layout()->setContentsMargins(0, 0, 0, 0);
  // The frame's resizes arrive in eventFilter, which has the chart redrawn for the new width.
  chart_frame_->installEventFilter(this);
  inner_lay->addWidget(chart_frame_, 1);
}

// chart_frame_ is a QPointer and reads null once the frame is deleted, hence the test before it is
// used.
DetectionPanel::~DetectionPanel() {
  // The frames outlive this object's own part of the destruction: stop
  // watching them first.
  if (chart_frame_) chart_frame_->removeEventFilter(this);
}

// Creates the controls that clear_form, load_row, read_form and auto_risk use without null checks,
// so all of them have to be built here, whatever the data looks like.
void DetectionPanel::build_measure_card(QWidget* col) {
  QFrame* card = ui::card(col, 0, 0, true, QStringLiteral("智能毛发检测与AI评估"));
  QVBoxLayout* lay = ui::card_content(card, 10, 6);

  // Which visit the form was filled from, so that nobody saves an old
  // note or measure believing it today's; and a way to start empty.
  auto* start_row = new QHBoxLayout;
  start_row->setSpacing(6);
  loaded_line_ = caption(card, QString(), 9, ui::ACCENT);
  loaded_line_->setObjectName(QStringLiteral("loaded_from"));
  loaded_line_->setWordWrap(true);
  loaded_line_->hide();
  start_row->addWidget(loaded_line_, 1);
  QPushButton* clear_btn = ui::btn_ghost(card, QStringLiteral("清空表单"), [this] { clear_form(); });
  clear_btn->setObjectName(QStringLiteral("btn_clear_form"));
  start_row->addWidget(clear_btn, 0, Qt::AlignTop | Qt::AlignRight);
  lay->addLayout(start_row);

  // The measure grid: item i goes left when i is even, right when odd; one
  // column where two would cut the items.
  auto* grid_w = new QWidget(card);
  // The wrapper only groups its items; being translucent, it lets the card's background show
  // through.
  grid_w->setAttribute(Qt::WA_TranslucentBackground);
  auto* grid = new ui::FlowLayout(grid_w, 10, 6);
  grid->set_grid(2);
  std::vector<QWidget*> items;
  for (const reference::DetectionMetric& m : reference::DETECTION_METRICS) {
    auto* e = new QLineEdit;
    e->setObjectName(QStringLiteral("metric_") + m.key);
    e->setMinimumWidth(char_width(e, 12));
    // The key does three jobs: it finds the entry here, names the control, and is the column
    // load_row reads from a stored row. QMap iterates in key order, not table order, so code that
    // needs the table's order has to walk DETECTION_METRICS, as read_form does.
    metric_entries_.insert(m.key, e);
    items.push_back(captioned(grid_w, m.label, e));
  }
  thin_entry_ = new QLineEdit;
  thin_entry_->setObjectName(QStringLiteral("thin_hair_ratio"));
  thin_entry_->setMinimumWidth(char_width(thin_entry_, 12));
  items.push_back(captioned(grid_w, QStringLiteral("细发比例(%)"), thin_entry_,
                            caption(nullptr, QStringLiteral("直径变细毛干占比"), 8, ui::MUTED)));
  pull_combo_ = new QComboBox;
  pull_combo_->setObjectName(QStringLiteral("pull_test"));
  pull_combo_->addItems(dermoscopy::PULL_TESTS);
  show_choice(pull_combo_, PULL_DEFAULT);
  items.push_back(captioned(grid_w, QStringLiteral("拉发试验"), pull_combo_));
  lost_check_ = new QCheckBox(QStringLiteral("存在（瘢痕性脱发标志）"));
  lost_check_->setObjectName(QStringLiteral("follicular_opening_lost"));
  lost_check_->setStyleSheet(QStringLiteral("QCheckBox { background: transparent; }"));
  items.push_back(captioned(grid_w, QStringLiteral("毛囊开口消失"), lost_check_));
  // Items are added in the order they were collected: the table's measures, then thin hair ratio,
  // pull test and lost openings. That order decides their cells in the grid.
  for (QWidget* item : items) grid->addWidget(item);
  lay->addWidget(grid_w);

  // Grade and risk.
  auto* gr = new QWidget(card);
  gr->setAttribute(Qt::WA_TranslucentBackground);
  auto* gr_lay = new ui::FlowLayout(gr, 10, 6);
  gr_lay->set_grid(2);
  grade_combo_ = new QComboBox;
  grade_combo_->setObjectName(QStringLiteral("grade"));
  grade_combo_->addItems(reference::GRADE_LEVELS);
  // Index -1 means not chosen: currentText() is then empty, and that is what read_form passes on.
  // Without this line the first grade would stand preselected and could be saved though nobody
  // picked it.
  grade_combo_->setCurrentIndex(-1);
  risk_combo_ = new QComboBox;
  risk_combo_->setObjectName(QStringLiteral("risk"));
  risk_combo_->addItems({dermoscopy::RISK_NONE, dermoscopy::RISK_LOW, dermoscopy::RISK_MEDIUM, dermoscopy::RISK_HIGH});
  risk_combo_->setCurrentIndex(-1);
  gr_lay->addWidget(captioned(gr, QStringLiteral("病情分级"), grade_combo_));
  gr_lay->addWidget(captioned(gr, QStringLiteral("风险预警"), risk_combo_));
  lay->addWidget(gr);

  // The note, three lines high.
  QLabel* note_caption = caption(card, QStringLiteral("报告备注"));
  lay->addWidget(note_caption);
  note_edit_ = new QPlainTextEdit(card);
  note_edit_->setObjectName(QStringLiteral("report_note"));
  ui::labelled(note_caption, note_edit_);
  // Tab moves on to the next control instead of being typed into the note, so the form can be
  // walked through by keyboard.
  note_edit_->setTabChangesFocus(true);
  note_edit_->setFont(ui::font(9));
  note_edit_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; }")
                                .arg(ui::SURF, ui::TEXT, ui::BORDER));
  // Three line heights plus 12 pixels for frame and margins: at a line spacing of 15 this is 3 *
  // 15 + 12 = 57. It is computed after setFont, because it depends on the font set there.
  note_edit_->setFixedHeight(QFontMetrics(note_edit_->font()).lineSpacing() * 3 + 12);
  lay->addWidget(note_edit_);

  // Save and assess: two equal buttons, one above the other where the card
  // is too narrow for both side by side.
  auto* btns = new QWidget(card);
  btns->setAttribute(Qt::WA_TranslucentBackground);
  auto* btn_lay = new ui::FlowLayout(btns, 6, 6);
  btn_lay->setContentsMargins(0, 4, 0, 0);
  btn_lay->set_grid(2);
  // The button is kept in a member because the amendment form, built later, takes it as well.
  save_btn_ = ui::btn_primary(btns, QStringLiteral("保存检测记录"), [this] { save(); });
  save_btn_->setObjectName(QStringLiteral("btn_save_det"));
  btn_lay->addWidget(save_btn_);
  btn_lay->addWidget(ui::btn_accent(btns, QStringLiteral("智能评估(皮肤镜共识)"), [this] { auto_risk(); }));
  lay->addWidget(btns);
  auto* report_row = new QHBoxLayout;
  report_row->addStretch(1);
  report_row->addWidget(ui::btn_ghost(card, QStringLiteral("查看毛发报告单"), [this] { open_report(); }));
  lay->addLayout(report_row);

  // The assessment of the latest saved detection, and beside its heading
  // the button that tells why it says what it says.
  auto* heading_row = new QHBoxLayout;
  heading_row->setSpacing(6);
  QLabel* heading = caption(card, QStringLiteral("智能评估（毛发疾病皮肤镜诊断专家共识）"), 10, ui::PRIMARY, true);
  heading->setWordWrap(true);  // a narrow card breaks it between characters
  heading_row->addWidget(heading, 1);
  QPushButton* why = ui::btn_ghost(card, QStringLiteral("评估依据"), [this] { open_trace(); });
  why->setObjectName(QStringLiteral("open_trace"));
  heading_row->addWidget(why, 0, Qt::AlignVCenter);
  lay->addLayout(heading_row);
  assessment_ = new QTextEdit(card);
  assessment_->setObjectName(QStringLiteral("assessment"));
  ui::labelled(heading, assessment_);
  assessment_->setReadOnly(true);
  // Pasted or inserted content is held to plain text, in keeping with setPlainText, which is how
  // the assessment is written.
  assessment_->setAcceptRichText(false);
  assessment_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  assessment_->setFont(ui::font(10));
  assessment_->setStyleSheet(QStringLiteral("QTextEdit { background: %1; color: %2; border: 1px solid %3; }")
                                 .arg(ui::SURF, ui::TEXT, ui::BORDER));
  assessment_->setMinimumHeight(QFontMetrics(assessment_->font()).lineSpacing() * 10 + 12);
  lay->addWidget(assessment_, 1);
  // Shown when the opinion kept at save time differs from today's.
  notice_ = caption(card, QString(), 9, ui::WARNING);
  notice_->setObjectName(QStringLiteral("assessment_notice"));
  notice_->setWordWrap(true);
  notice_->hide();
  lay->addWidget(notice_);
}

void DetectionPanel::build_sign_card(QWidget* col) {
  QFrame* card = ui::card(col, 0, 0, true, QStringLiteral("皮肤镜征象（共识 2）"));
  QVBoxLayout* lay = ui::card_content(card, 10, 6);
  expected_caption_ = caption(card, CAPTION_NONE, 9, ui::MUTED);
  expected_caption_->setObjectName(QStringLiteral("expected_caption"));
  expected_caption_->setWordWrap(true);
  lay->addWidget(expected_caption_);
  // The sign boxes live in a holder of their own, so build_sign_boxes can empty and refill it
  // while the caption above stays in place.
  sign_holder_ = new QWidget(card);
  sign_holder_->setAttribute(Qt::WA_TranslucentBackground);
  auto* holder_lay = new QVBoxLayout(sign_holder_);
  holder_lay->setContentsMargins(0, 0, 0, 0);
  holder_lay->setSpacing(3);
  lay->addWidget(sign_holder_);
  lay->addStretch(1);
  build_sign_boxes();
}

// Reads the groups and sign names afresh on every call. refresh compares the result with
// built_layout_, so a changed key, name, group or order is enough to have the boxes rebuilt.
DetectionPanel::SignLayout DetectionPanel::current_sign_layout() {
  SignLayout out;
  for (const dermoscopy::SignGroup& g : dermoscopy::SIGN_GROUPS) {
    std::vector<std::pair<QString, QString>> signs;
    for (const QString& key : g.keys) signs.emplace_back(key, dermoscopy::sign_name(key));
    out.emplace_back(g.name, std::move(signs));
  }
  return out;
}

// Replaces all sign boxes. The new ones start unticked and in the plain colour, so a caller that
// rebuilds has to fill the form and highlight afterwards, as refresh does.
void DetectionPanel::build_sign_boxes() {
  ui::clear_widget(sign_holder_);
  // These pointers refer to controls inside the holder that has just been emptied, so they are
  // dropped before anything can use them. The two drop-downs stay null if no group is the
  // capillary one, which is why other methods test them first.
  sign_checks_.clear();
  cap_morph_ = nullptr;
  cap_arr_ = nullptr;
  // Remembered as the state the boxes were made from; the loop below builds from this same copy,
  // so the comparison in refresh matches what is on screen.
  built_layout_ = current_sign_layout();

  for (const auto& [group, signs] : built_layout_) {
    auto* box = new QFrame(sign_holder_);
    box->setObjectName(QStringLiteral("sign_group"));
    // The selector names the object, so the border applies to the group frame and is not inherited
    // by the labels and check boxes inside it.
    box->setStyleSheet(
        QStringLiteral("QFrame#sign_group { background: %1; border: 1px solid %2; }").arg(ui::SURF, ui::BORDER));
    auto* box_lay = new QVBoxLayout(box);
    box_lay->setContentsMargins(8, 4, 8, 6);
    box_lay->setSpacing(2);
    QLabel* title = caption(box, group, 10, ui::PRIMARY, true);
    title->setAlignment(Qt::AlignHCenter);
    box_lay->addWidget(title);
    if (group == dermoscopy::CAPILLARY_GROUP) {
      const auto make_combo = [&](const QString& label, const QString& name, const QStringList& values) {
        QLabel* combo_caption = caption(box, label);
        box_lay->addWidget(combo_caption);
        auto* combo = new QComboBox(box);
        combo->setObjectName(name);
        ui::labelled(combo_caption, combo);
        // The leading empty item is the "none" choice: at index 0 currentText() is empty. Clearing
        // the form or loading an unknown text goes back to this index.
        combo->addItem(QString());
        combo->addItems(values);
        combo->setCurrentIndex(0);
        combo->setMinimumWidth(char_width(combo, 13));
        box_lay->addWidget(combo);
        return combo;
      };
      cap_morph_ = make_combo(QStringLiteral("形态"), QStringLiteral("cap_morph"), dermoscopy::CAPILLARY_MORPHS);
      cap_arr_ = make_combo(QStringLiteral("排列"), QStringLiteral("cap_arr"), dermoscopy::CAPILLARY_ARRS);
    }
    for (const auto& [key, name] : signs) {
      // "&" in a user-given name is shown, not taken as a shortcut mark.
      auto* check = new QCheckBox(QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")), box);
      check->setObjectName(QStringLiteral("sign_") + key);
      // The accessible name keeps the sign's name as it is: for "A&B" the check box text is
      // "A&&B", which is drawn as "A&B", while this name stays "A&B".
      check->setAccessibleName(name);
      // Holds the label colour as a readable property beside the style sheet. highlight_expected
      // sets both together, and any other code that recolours a box has to do the same or the two
      // will disagree.
      check->setProperty("label_color", QString::fromLatin1(ui::TEXT));
      check->setStyleSheet(QStringLiteral("QCheckBox { color: %1; background: transparent; }").arg(ui::TEXT));
      box_lay->addWidget(check);
      sign_checks_.emplace_back(key, check);
    }
    sign_holder_->layout()->addWidget(box);
  }
}

// Builds the list and the amendment form tied to it. Needs save_btn_, so it has to run after
// build_measure_card.
void DetectionPanel::build_record_list(QWidget* inner) {
  auto* box = new QWidget(inner);
  auto* lay = new QVBoxLayout(box);
  lay->setContentsMargins(12, 0, 12, 0);
  lay->setSpacing(0);
  ui::section(box, QStringLiteral("检测记录"));
  records_ = ui::scrollable_tree(
      box, {QStringLiteral("检测日期"), QStringLiteral("病情分级"), QStringLiteral("风险"), QStringLiteral("报告备注")},
      ui::TreeOptions().named(QStringLiteral("检测记录")).rows(4));
  records_->setObjectName(QStringLiteral("det_list"));
  amend_ = std::make_unique<record_actions::AmendForm>(corrections::Kind::detection, records_, save_btn_, this,
                                                       [this] { load_latest(); });
  record_actions::action_bar(box,
                             amend_->actions(
                                 app, QStringLiteral("det"),
                                 [this](const store::Record& r) {
                                   // load_row ends by setting the line to the text for a new
                                   // record, which would be wrong while amending; the amendment
                                   // text therefore has to be set after it. show() is called as
                                   // well, because load_row hides the line when the row has no
                                   // visit date.
                                   load_row(r);
                                   loaded_line_->setText(QStringLiteral("正在修改 %1 的检测记录；保存时需填写修改原因")
                                                             .arg(r.text(QStringLiteral("visit_date"))));
                                   loaded_line_->show();
                                   metric_entries_.value(reference::DETECTION_METRICS.front().key)->setFocus();
                                 },
                                 [this] { refresh(); }));
  ui::vbox(inner)->addWidget(box);
}

// Lists the patient's detections with the newest on top, by walking the ordered records backwards.
// Each row carries the record's id beside its four texts, and simplified() folds line breaks in
// the note into spaces so that it fits one line. Without a patient the empty set of rows clears
// the list.
void DetectionPanel::fill_record_list() {
  std::vector<ui::Row> rows;
  if (const PatientId p = pid()) {
    const store::Records saved = detection::detections_in_order(*p);
    // Newest first.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
      rows.push_back({{it->text(QStringLiteral("visit_date")), it->text(QStringLiteral("grade")),
                       it->text(QStringLiteral("risk")), it->text(QStringLiteral("report_note")).simplified()},
                      it->value(QStringLiteral("id")),
                      {},
                      {}});
  }
  ui::rows_model(records_)->set_rows(std::move(rows));
}

// ---------------------------------------------------------------- refresh

void DetectionPanel::refresh() {
  // Comes first, because new boxes are unticked and uncoloured; the loading and highlighting
  // further down then apply to the boxes that are on screen.
  if (current_sign_layout() != built_layout_) build_sign_boxes();
  // The form follows the patient: without one it is cleared, so nothing of
  // the previous patient stays on show. A detection being amended stays in
  // the form while its patient is current.
  amend_->follow(pid());
  // Asked only after follow(), which has had the chance to drop an amendment of another patient.
  // While one is still running the form is left alone, so a refresh does not overwrite the
  // doctor's corrections.
  if (!amend_->id()) load_latest();
  fill_record_list();
  highlight_expected();
  draw_chart();
  draw_assessment();
  report_column_->refresh_report();
}

// The patient's latest diagnosis, read from the store on each call, or an empty text without a
// patient. Highlighting, assessing and saving all ask here, so they work under the same diagnosis.
QString DetectionPanel::current_disease() const {
  const PatientId p = pid();
  if (!p) return {};
  return detection::latest_disease(*p);
}

void DetectionPanel::clear_form() {
  // The amendment is given up before the fields are emptied: its callback loads the latest
  // detection, and should that run on stopping, the clearing below still has the last word. The
  // null test covers calls made before build_record_list has created the form.
  if (amend_ && amend_->id()) amend_->stop();
  for (QLineEdit* e : metric_entries_) e->clear();
  thin_entry_->clear();
  lost_check_->setChecked(false);
  show_choice(pull_combo_, PULL_DEFAULT);
  grade_combo_->setCurrentIndex(-1);
  risk_combo_->setCurrentIndex(-1);
  note_edit_->clear();
  for (const auto& [key, check] : sign_checks_) check->setChecked(false);
  if (cap_morph_) cap_morph_->setCurrentIndex(0);
  if (cap_arr_) cap_arr_->setCurrentIndex(0);
  show_loaded_from({});
}

void DetectionPanel::show_loaded_from(const QString& visit_date) {
  loaded_line_->setText(visit_date.isEmpty()
                            ? QString()
                            : QStringLiteral("已载入 %1 的检测记录作为起点；保存将新增一条今日记录").arg(visit_date));
  loaded_line_->setVisible(!visit_date.isEmpty());
}

void DetectionPanel::load_latest() {
  const PatientId p = pid();
  const std::optional<store::Record> row = p ? detection::latest_detection(*p) : std::nullopt;
  if (!row) {
    clear_form();
    return;
  }
  load_row(*row);
}

// Sets or empties every input control, so nothing of the record shown before is left behind. Used
// both for the latest detection and for one chosen to be amended; the second caller replaces the
// line over the form afterwards.
void DetectionPanel::load_row(const store::Record& row) {
  for (auto it = metric_entries_.begin(); it != metric_entries_.end(); ++it) {
    it.value()->clear();
    // A measure missing from the row leaves its entry empty instead of showing 0, so "not
    // measured" and "measured as 0" stay distinct.
    if (const auto v = row.real(it.key())) it.value()->setText(detection::number_text(*v));
  }
  thin_entry_->clear();
  if (const auto v = row.real(QStringLiteral("thin_hair_ratio"))) thin_entry_->setText(detection::number_text(*v));
  // A missing flag counts as 0 and leaves the box unticked; any other number than 0 ticks it.
  lost_check_->setChecked(row.integer(QStringLiteral("follicular_opening_lost")).value_or(0) != 0);
  const QString pull = row.text(QStringLiteral("pull_test"));
  show_choice(pull_combo_, pull.isEmpty() ? PULL_DEFAULT : pull);
  show_choice(grade_combo_, row.text(QStringLiteral("grade")));
  show_choice(risk_combo_, row.text(QStringLiteral("risk")));
  note_edit_->setPlainText(row.text(QStringLiteral("report_note")));

  const detection::SignRecord rec = detection::parse_sign_record(row.text(QStringLiteral("signs_json")));
  // Driven by the boxes, not by the stored record: each box is ticked or unticked to match, and a
  // stored sign without a box on screen is passed over.
  for (const auto& [key, check] : sign_checks_) check->setChecked(detection::member_is_true(rec, key));
  if (cap_morph_) show_choice(cap_morph_, detection::member_text(rec, QStringLiteral("cap_morph")));
  if (cap_arr_) show_choice(cap_arr_, detection::member_text(rec, QStringLiteral("cap_arr")));
  // A stored text that is not one of the choices shows as none chosen.
  if (cap_morph_ && cap_morph_->currentIndex() < 0) cap_morph_->setCurrentIndex(0);
  if (cap_arr_ && cap_arr_->currentIndex() < 0) cap_arr_->setCurrentIndex(0);
  show_loaded_from(row.text(QStringLiteral("visit_date")));
}

// Recolours every box on each call, not just the expected ones, so that marks left from an earlier
// diagnosis disappear.
void DetectionPanel::highlight_expected() {
  const QString d = current_disease();
  expected_caption_->setText(d.isEmpty() ? CAPTION_NONE
                                         : QStringLiteral("当前诊断：") + d +
                                               QStringLiteral(" ；期望征象见下方高亮（共识 3/4）"));
  const QStringList expected = dermoscopy::expected_signs_for(d);
  for (const auto& [key, check] : sign_checks_) {
    const char* color = expected.contains(key) ? ui::ACCENT : ui::TEXT;
    check->setProperty("label_color", QString::fromLatin1(color));
    check->setStyleSheet(QStringLiteral("QCheckBox { color: %1; background: transparent; }").arg(color));
  }
}

// Passes on every sign with its state, unticked ones included, in the order of the boxes. Where
// the capillary drop-downs do not exist, their texts are empty. Used for saving and for the
// assessment of the unsaved form, so both see the same signs.
detection::SignRecord DetectionPanel::collect_signs() const {
  std::vector<detection::SignTick> ticks;
  ticks.reserve(sign_checks_.size());
  for (const auto& [key, check] : sign_checks_) ticks.push_back({key, check->isChecked()});
  return detection::build_sign_record(ticks, cap_morph_ ? cap_morph_->currentText() : QString(),
                                      cap_arr_ ? cap_arr_->currentText() : QString());
}

// ------------------------------------------------------------------- save

std::optional<detection::Detection> DetectionPanel::read_form() {
  // Every measure in table order, then the thinned-hair ratio.
  std::vector<std::optional<double>> values;
  // Collected over all entries instead of stopping at the first bad one; a single warning then
  // covers the whole form, and the values gathered so far are discarded.
  bool ok = true;
  for (const reference::DetectionMetric& m : reference::DETECTION_METRICS) {
    const detection::EntryValue e = detection::read_entry(metric_entries_.value(m.key)->text());
    ok = ok && e.ok;
    values.push_back(e.value);
  }
  const detection::EntryValue thin = detection::read_entry(thin_entry_->text());
  if (!ok || !thin.ok) {
    ui::warn(QStringLiteral("输入错误"), QStringLiteral("请填写有效的数值指标"), this);
    return std::nullopt;
  }
  if (ui::too_long({{QStringLiteral("报告备注"), ui::area_text(note_edit_).trimmed()}}, this)) return std::nullopt;
  detection::Detection d;
  // Matched by position: value i belongs to DETECTION_METRICS[i]. An empty entry must keep its
  // place in the vector, or the measures after it would shift to the wrong columns.
  d.metrics = std::move(values);
  d.grade = grade_combo_->currentText();
  d.risk = risk_combo_->currentText();
  // Trimmed in the same way as for the length check above, so the text that was checked is the
  // text that is stored.
  d.report_note = ui::area_text(note_edit_).trimmed();
  d.thin_hair_ratio = thin.value;
  d.follicular_opening_lost = lost_check_->isChecked();
  d.pull_test = pull_combo_->currentText();
  d.signs_json = detection::to_json_text(collect_signs());
  return d;
}

// Stores the form either as a new detection dated today or, while an amendment is running, as a
// change to the chosen one. Each step that fails returns early and leaves the form as it was
// typed.
void DetectionPanel::save() {
  const PatientId p = require_patient(NO_PATIENT);
  if (!p) return;
  std::optional<detection::Detection> d = read_form();
  // No message here: read_form has already told the user what is wrong.
  if (!d) return;
  // The assessment is kept as the doctor sees it right after saving: under
  // the current diagnosis.
  const QString disease = current_disease();
  // An amendment sets neither today's date nor the current user as doctor, since it corrects an
  // existing visit. The display is redrawn only when the amendment reports success.
  if (amend_->id()) {
    if (amend_->save(app, detection::amended_columns(*d, disease))) show_saved();
    return;
  }
  d->visit_date = store::today();
  // Without a signed-in user the doctor is left unset.
  if (app.user) d->doctor_id = app.user->integer(QStringLiteral("id"));
  // On a failed write nothing is logged or announced, and the form keeps its contents for another
  // try.
  if (!db_write([&] { detection::save_detection(*p, *d, disease); })) return;
  store::log_action(app.user, QStringLiteral("毛发检测"), QStringLiteral("患者"), QStringLiteral("id=%1").arg(*p));
  // The form now holds the record just saved, today's.
  show_loaded_from(store::today());
  ui::info(QStringLiteral("保存"), QStringLiteral("检测记录（含皮肤镜征象）已保存"), this);
  show_saved();
}

// Unlike refresh, this neither reloads the form nor rebuilds the sign boxes; the form already
// holds what was just saved. Drawing the assessment here also puts the saved opinion in place of
// one made for the unsaved form.
void DetectionPanel::show_saved() {
  fill_record_list();
  highlight_expected();
  draw_chart();
  draw_assessment();
  report_column_->refresh_report();
}

// ------------------------------------------------------------- assessment

void DetectionPanel::draw_assessment() {
  // From here on the text speaks for the saved detection, so the form's assessment has to go;
  // otherwise open_trace would explain an opinion that is no longer on show.
  form_assessment_.reset();
  QString text;
  QString notice;
  const PatientId p = pid();
  if (!p) {
    text = QStringLiteral("请先建档并选中患者。");
  } else if (const auto row = detection::latest_detection(*p)) {
    // The latest row is judged again under the current diagnosis, and that opinion is the one
    // displayed. The opinion kept at save time appears only through the notice, when the two
    // differ; `changed` has to imply that `saved` is present, as it is dereferenced without a
    // further test.
    const detection::DetectionOpinion o = detection::detection_opinion(*row, current_disease());
    text = detection::saved_assessment_text(o.current);
    if (o.changed) notice = detection::changed_notice(*o.saved);
  } else {
    text = QStringLiteral("暂无检测记录，录入并保存后此处显示基于共识的智能评估。");
  }
  assessment_->setReadOnly(false);
  assessment_->clear();
  assessment_->setPlainText(text);
  assessment_->setReadOnly(true);
  notice_->setText(notice);
  notice_->setVisible(!notice.isEmpty());
}

// Assesses the form as it stands, without storing anything. It does set the risk drop-down, so the
// combined risk goes into the record with the next save unless the doctor chooses another.
void DetectionPanel::auto_risk() {
  if (!pid()) {
    ui::warn(QStringLiteral("提示"), NO_PATIENT, this);
    return;
  }
  // Only these measures take part; an empty one counts as 0.
  const auto measure = [this](const char* key) {
    // The key has to be in DETECTION_METRICS: QMap::value gives a null pointer for an unknown key,
    // and text() is called on it directly.
    return detection::read_entry(metric_entries_.value(QString::fromLatin1(key))->text());
  };
  const detection::EntryValue a = measure("atrophy");
  const detection::EntryValue i = measure("inflammation");
  const detection::EntryValue v = measure("vellus_ratio");
  const detection::EntryValue thin = detection::read_entry(thin_entry_->text());
  // Only the entries used below are checked, so a bad number in another measure does not stop the
  // assessment; read_form checks them all at save time.
  if (!a.ok || !i.ok || !v.ok || !thin.ok) {
    ui::warn(QStringLiteral("输入错误"), QStringLiteral("请填写有效的数值指标"), this);
    return;
  }
  // The three measures fall back to 0 when empty, whereas the thin hair ratio is handed to the
  // consensus assessment as an optional, so there a blank ratio stays distinguishable from 0.
  const QString m_risk = detection::measurement_risk(a.value.value_or(0), i.value.value_or(0), v.value.value_or(0));
  const dermoscopy::Assessment res = dermoscopy::assess_detection(current_disease(), collect_signs(), thin.value,
                                                                  pull_combo_->currentText(), lost_check_->isChecked());
  const QString combined = detection::combined_risk(m_risk, res.risk);
  show_choice(risk_combo_, combined);
  assessment_->setReadOnly(false);
  assessment_->clear();
  assessment_->setPlainText(detection::form_assessment_text(res, combined));
  assessment_->setReadOnly(true);
  // The text is the form's now: the kept opinion's notice does not apply.
  notice_->hide();
  // Marks the text as the form's and lets open_trace explain it. This is a copy from the moment of
  // assessing: later edits in the form do not change it, and it lasts until draw_assessment runs.
  form_assessment_ = res;
  ui::info(QStringLiteral("智能评估"), QStringLiteral("已依据共识规则完成评估，风险等级：") + combined, this);
}

// ------------------------------------------------------------------ chart

void DetectionPanel::draw_chart() {
  if (!chart_frame_) return;
  // Emptied before the patient is looked at, so that without one the frame stays blank and no
  // longer shows the previous patient's curve.
  ui::clear_widget(chart_frame_);
  const PatientId p = pid();
  if (!p) return;
  std::vector<detection::ChartMetric> metrics;
  QStringList grades;  // the 0–4 grades, read on the right axis beside the measures
  for (const reference::DetectionMetric& m : reference::DETECTION_METRICS) {
    metrics.push_back({m.key, m.label});
    // The table's upper limit decides the axis: a measure with an upper limit of 4 goes to the
    // right axis, one with 100 to the left. On a shared axis the small grades would be pressed
    // flat against the bottom.
    if (m.upper <= 4) grades << m.label;
  }
  const detection::ChartSeries chart = detection::build_chart_series(detection::detections_in_order(*p), metrics);
  if (chart.series.empty()) {
    QLabel* l = caption(chart_frame_, QStringLiteral("暂无检测数据"));
    l->setObjectName(QStringLiteral("chart_empty"));
    l->setAlignment(Qt::AlignCenter);
    chart_frame_->layout()->addWidget(l);
    return;
  }
  std::vector<ui::Series> series;
  // The axis is looked up by the series name, so this relies on the series being named by the
  // labels passed in above; two measures with the same label would share an axis.
  for (const auto& [name, values] : chart.series) series.push_back({name, values, grades.contains(name)});
  ui::draw_line(chart_frame_, QStringLiteral("毛发检测指标周期对比"), chart.x, series);
}

// Redraws only when the width has changed: going from 800 by 300 to 800 by 400 does nothing, going
// to 820 wide draws again. A width of 0 means there is no room to draw in yet.
void DetectionPanel::_redraw_det_chart() {
  if (!chart_frame_) return;
  const int w = chart_frame_->width();
  if (w == 0 || w == chart_width_) return;
  // Stored before drawing, so a resize event raised by the drawing itself at the same width ends
  // at the test above instead of starting another round.
  chart_width_ = w;
  draw_chart();
}

bool DetectionPanel::eventFilter(QObject* watched, QEvent* event) {
  // Only watches: the event is passed on to the base class in any case, so the frame still handles
  // its own resize.
  if (event->type() == QEvent::Resize && watched == chart_frame_.data()) ui::guarded([this] { _redraw_det_chart(); })();
  return BasePanel::eventFilter(watched, event);
}

// Explains what the assessment text currently shows. The unsaved form's assessment takes
// precedence while it is set; otherwise the latest saved detection is judged again and set against
// the opinion kept with it.
void DetectionPanel::open_trace() {
  const PatientId p = require_patient(NO_PATIENT);
  if (!p) return;
  const QString name = detection::patient_name(*p);
  // The form has no visit date yet, so its trace is headed with today's.
  if (form_assessment_) {
    detection_ui::open_assessment_trace_window(
        this, name, store::today(),
        {{QStringLiteral("本次表单的评估（未保存）"), dermoscopy::trace_sentences(*form_assessment_)}});
    return;
  }
  const auto row = detection::latest_detection(*p);
  if (!row) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("暂无检测记录，保存检测或完成智能评估后可查看评估依据"), this);
    return;
  }
  const detection::DetectionOpinion o = detection::detection_opinion(*row, current_disease());
  std::vector<detection_ui::TraceColumn> columns{
      {QStringLiteral("当前评估（现行字典，规则版本 %1）").arg(dermoscopy::ASSESSMENT_RULES_VERSION),
       dermoscopy::trace_sentences(o.current)}};
  QString note;
  // Three cases: no opinion was kept, so a note says so; the kept one differs and gets a second
  // column, without a note; or both agree, and one column with a note is enough.
  if (!o.saved) {
    note = QStringLiteral("保存时未记录评估");
  } else if (o.changed) {
    // The heading shows only the first 12 characters of the dictionary fingerprint, to keep it
    // short.
    columns.push_back({QStringLiteral("保存时的评估（规则版本 %1，字典指纹 %2）")
                           .arg(o.saved->rules_version)
                           .arg(o.saved->dictionary_fingerprint.left(12)),
                       dermoscopy::trace_sentences(o.saved->assessment)});
  } else {
    note = QStringLiteral("保存时的评估与此一致（规则版本 %1）").arg(o.saved->rules_version);
  }
  // Headed with the visit date of the detection, which may lie well before today.
  detection_ui::open_assessment_trace_window(this, name, row->text(QStringLiteral("visit_date")), columns, note);
}

// The patient is passed on as it is, even when none is selected; unlike open_trace, nothing is
// asked here first.
void DetectionPanel::open_report() { report::open_report_window(app.user, this, pid()); }
