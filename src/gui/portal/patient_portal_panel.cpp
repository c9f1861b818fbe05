#include "gui/portal/patient_portal_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <stdexcept>

#include "core/store/clock.h"
#include "core/store/oplog.h"
#include "core/store/paths.h"
#include "gui/kit/charts.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/guard.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/rows_model.h"
#include "gui/kit/status_colors.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"
#include "gui/pictures/picture.h"
#include "gui/pictures/picture_windows.h"

using portal::Style;
using portal::Tone;

namespace {

// The named styles of one text area.
struct TextStyles {
  int heading_size = 10;
};

QTextCharFormat format_of(Style s, const TextStyles& styles) {
  QTextCharFormat f;
  f.setFont(ui::font(9));
  f.setForeground(QColor(QLatin1String(ui::TEXT)));
  auto bold = [&f](int size, const char* color) {
    f.setFont(ui::font(size, true));
    f.setForeground(QColor(QLatin1String(color)));
  };
  switch (s) {
    case Style::Plain:
      break;
    case Style::Heading:
      bold(styles.heading_size, ui::PRIMARY_D);
      break;
    case Style::Warn:
      f.setForeground(QColor(QLatin1String(ui::DANGER)));
      break;
    case Style::Ok:
      f.setForeground(QColor(QLatin1String(ui::SUCCESS)));
      break;
    case Style::Topic:
      bold(10, ui::TEXT);
      break;
    case Style::Muted:
      f.setForeground(QColor(QLatin1String(ui::MUTED)));
      break;
    case Style::Patient:
      bold(10, ui::PRIMARY_D);
      break;
    case Style::Doctor:
      bold(10, ui::ACCENT_D);
      break;
  }
  return f;
}

// Empties a text area and writes the runs in their styles; the user cannot
// edit it.
void write_runs(QPlainTextEdit* edit, const portal::Runs& runs, const TextStyles& styles = {}) {
  // Written into a fresh document that is laid out once when the area takes
  // it, instead of after every run (a thousand messages are two thousand runs).
  QTextCharFormat formats[8];
  for (int s = 0; s < 8; ++s) formats[s] = format_of(static_cast<Style>(s), styles);
  auto* doc = new QTextDocument(edit);
  doc->setDocumentLayout(new QPlainTextDocumentLayout(doc));
  doc->setDefaultFont(edit->font());
  doc->setUndoRedoEnabled(false);
  QTextCursor cursor(doc);
  for (const portal::Run& r : runs) cursor.insertText(r.text, formats[static_cast<int>(r.style)]);
  // The area deletes the document it made itself; the ones given here are ours.
  QPointer<QTextDocument> old = edit->document();
  edit->setDocument(doc);
  if (old && old->parent() == edit) delete old;
  edit->setReadOnly(true);
  edit->moveCursor(QTextCursor::Start);
}

// A read-only, word-wrapped, flat text area on white, `lines` lines high.
QPlainTextEdit* text_area(QWidget* parent, const QString& name, int lines) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setObjectName(name);
  edit->setAccessibleName(name);
  edit->setReadOnly(true);
  edit->setFrameShape(QFrame::NoFrame);
  edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  edit->setFont(ui::font(9));
  edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: white; color: %1; }").arg(QLatin1String(ui::TEXT)));
  edit->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  const int m = static_cast<int>(edit->document()->documentMargin());
  edit->setFixedHeight(edit->fontMetrics().lineSpacing() * lines + 2 * m + 2);
  return edit;
}

QLabel* muted(QWidget* parent, const QString& text, int size = 9) {
  QLabel* l = ui::text_label(parent, text, ui::font(size), ui::MUTED);
  l->setWordWrap(true);
  return l;
}

QWidget* plain_host(QWidget* parent, QBoxLayout::Direction dir, int spacing = 6) {
  auto* w = new QWidget(parent);
  auto* lay = new QBoxLayout(dir, w);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(spacing);
  return w;
}

void clear_layout(QLayout* lay) {
  while (QLayoutItem* item = lay->takeAt(0)) {
    if (QWidget* w = item->widget())
      delete w;
    else if (QLayout* l = item->layout())
      clear_layout(l);
    delete item;
  }
}

constexpr int TILE_SLOT = 150 + 12;  // a tile and the 6 pixels around it
constexpr int CHART_MIN_WIDTH = 360;

const QSize PREVIEW_BOX(520, 300);
const QSize VIEWER_BOX(900, 700);
const QSize COMPARE_BOX(420, 420);

}  // namespace

PatientPortalPanel::PatientPortalPanel(QWidget* container, AppState& state) : BasePanel(container, state) {
  setObjectName(QStringLiteral("PatientPortalPanel"));
  build();
}

void PatientPortalPanel::build() {
  ui::page_header(this, QStringLiteral("患者端（医生视角演示）"),
                  QStringLiteral("模拟患者旅程视图，用于会诊讲解与体验评估，非真实患者入口"));
  auto* banner =
      new QLabel(QStringLiteral("⚠ 本页为医生端「患者视角」演示 / "
                                "预览——用于会诊讲解与患者旅程评估，非真实患者入口；患者日常自报闭环未实现。"),
                 this);
  banner->setObjectName(QStringLiteral("portal_banner"));
  banner->setFont(ui::font(9));
  banner->setWordWrap(true);
  banner->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  banner->setContentsMargins(10, 6, 10, 6);
  banner->setStyleSheet(QStringLiteral("QLabel { background: #FEF5E7; color: %1; }").arg(QLatin1String(ui::ACCENT_D)));
  ui::place(this, banner, QMargins(ui::PAD_X, 0, ui::PAD_X, 4));

  QWidget* inner = ui::add_scroll(this, false);
  grid_ = new QWidget(inner);
  grid_->setObjectName(QStringLiteral("portal_grid"));
  auto* grid = new QGridLayout(grid_);
  grid->setContentsMargins(6, 0, 6, 6);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  ui::place(inner, grid_);

  _section(0, QStringLiteral("我的健康"), [this](QWidget* p) { build_home(p); });
  _section(1, QStringLiteral("症状日记"), [this](QWidget* p) { build_diary(p); });
  _section(2, QStringLiteral("进展影像"), [this](QWidget* p) { build_photos(p); });
  _section(3, QStringLiteral("健康周报"), [this](QWidget* p) { build_report(p); });
  _section(4, QStringLiteral("分型科普"), [this](QWidget* p) { build_edu(p); });
  _section(5, QStringLiteral("联系医生"), [this](QWidget* p) { build_msg(p); });
  // Nothing is read yet: the main window refreshes a panel each time it
  // shows it, and this one is hidden at login, where reading the newest
  // patient's records and decoding a photo preview would only delay the
  // main window.
}

QWidget* PatientPortalPanel::_section(int order, const QString& title, const std::function<void(QWidget*)>& fn) {
  auto* box = new QGroupBox(title, grid_);
  box->setObjectName(QStringLiteral("portal_section_%1").arg(order));
  box->setAccessibleName(title);
  // Ignored width: both columns are equal at every width, whatever their content asks.
  box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* lay = new QVBoxLayout(box);
  lay->setContentsMargins(5, 3, 5, 3);
  lay->setSpacing(0);
  auto* body = new QWidget(box);
  ui::vbox(body);
  lay->addWidget(body);
  lay->addStretch(1);
  fn(body);
  static_cast<QGridLayout*>(grid_->layout())->addWidget(box, order / 2, order % 2);
  return box;
}

// ---- Home ----

void PatientPortalPanel::build_home(QWidget* parent) {
  ui::section(parent, QStringLiteral("健康概览"));
  tiles_host_ = plain_host(parent, QBoxLayout::TopToBottom, 0);
  tiles_host_->setObjectName(QStringLiteral("tiles"));
  tiles_host_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  tiles_host_->installEventFilter(this);
  ui::place(parent, tiles_host_);

  ui::section(parent, QStringLiteral("今日待办（勾选完成项后提交打卡）"));
  auto* card = new QFrame(parent);
  card->setObjectName(QStringLiteral("todo_card"));
  card->setStyleSheet(
      QStringLiteral("QFrame#todo_card { background: white; border: 1px solid %1; }").arg(QLatin1String(ui::BORDER)));
  auto* card_lay = new QVBoxLayout(card);
  card_lay->setContentsMargins(12, 8, 12, 8);
  card_lay->setSpacing(6);
  todo_box_ = plain_host(card, QBoxLayout::TopToBottom, 4);
  todo_box_->setObjectName(QStringLiteral("todo_box"));
  todo_box_->setStyleSheet(QStringLiteral("background: white;"));
  card_lay->addWidget(todo_box_);
  auto* bar = plain_host(card, QBoxLayout::LeftToRight, 8);
  QPushButton* submit = ui::btn_primary(bar, QStringLiteral("提交今日打卡"), [this] { submit_checkin(); });
  submit->setObjectName(QStringLiteral("btn_checkin"));
  bar->layout()->addWidget(submit);
  tip_ = muted(bar, {});
  tip_->setObjectName(QStringLiteral("todo_tip"));
  tip_->setStyleSheet(tip_->styleSheet() + QStringLiteral("QLabel { background: white; }"));
  static_cast<QBoxLayout*>(bar->layout())->addWidget(tip_, 1);
  card_lay->addWidget(bar);
  ui::place(parent, card);

  ui::section(parent, QStringLiteral("我的档案 · 方案 · 提醒"));
  home_text_ = text_area(parent, QStringLiteral("我的档案 · 方案 · 提醒"), 20);
  home_text_->setObjectName(QStringLiteral("home_text"));
  ui::place(parent, home_text_);
}

void PatientPortalPanel::_render_tiles() {
  tiles_ = portal::tiles(pid(), diary_);
  _place_tiles();
}

void PatientPortalPanel::_place_tiles() {
  // Three tiles to a row as the page is designed; fewer where the column
  // is too narrow for three fixed-size tiles.
  const int width = tiles_host_->width();
  const int per_row = width > 1 ? std::clamp(width / TILE_SLOT, 1, 3) : 3;
  if (per_row == tiles_per_row_ && !tiles_.empty() && tile_frames_.size() == tiles_.size()) {
    // The same tiles in the same rows: new values in place, so that the
    // page is not laid out again.
    for (size_t i = 0; i < tiles_.size(); ++i)
      ui::set_tile(tile_frames_[i], tiles_[i].label, tiles_[i].value, portal_color(tiles_[i].tone));
    return;
  }
  QLayout* lay = tiles_host_->layout();
  clear_layout(lay);
  tile_frames_.clear();
  tiles_per_row_ = per_row;
  if (!pid()) {
    QLabel* hint = muted(tiles_host_, QStringLiteral("请先在「建档」模块选择患者，本页将模拟其移动端视图"), 10);
    hint->setObjectName(QStringLiteral("tiles_hint"));
    lay->addWidget(hint);
    return;
  }
  QWidget* row = nullptr;
  for (size_t i = 0; i < tiles_.size(); ++i) {
    if (i % static_cast<size_t>(tiles_per_row_) == 0) {
      row = plain_host(tiles_host_, QBoxLayout::LeftToRight, 0);
      lay->addWidget(row);
    }
    const portal::Tile& t = tiles_[i];
    QFrame* tile = ui::stat_tile(row, t.label, t.value, portal_color(t.tone));
    tile->setObjectName(QStringLiteral("tile_%1").arg(i));
    tile_frames_.push_back(tile);
  }
  for (QWidget* r : tiles_host_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (auto* b = qobject_cast<QBoxLayout*>(r->layout())) b->addStretch(1);
}

void PatientPortalPanel::_render_todo() {
  QLayout* lay = todo_box_->layout();
  const PatientId p = pid();
  if (!p) {
    clear_layout(lay);
    checks_.clear();
    lay->addWidget(muted(todo_box_, QStringLiteral("尚未选择患者")));
    tip_->clear();
    return;
  }
  const auto today = portal::todays_checkin(*p);
  const std::pair<const char*, QString> items[] = {
      {"med", QStringLiteral("按医嘱用药：%1").arg(portal::medicines_text(*p))},
      {"care", QStringLiteral("头皮护理/理疗：清洁控油、避免抓挠与牵拉")},
      {"life", QStringLiteral("作息饮食：23 点前入睡、低糖低脂、适度运动")},
  };
  const char* columns[] = {"medication_done", "care_done", "sleep_diet_done"};
  const QString tip = today ? QStringLiteral("今日已打卡，可修改后再次提交（覆盖当日记录）")
                            : QStringLiteral("坚持每日打卡，医生可据此判断疗效与依从性");
  if (tip_->text() != tip) tip_->setText(tip);
  if (checks_.size() == 3) {
    // The boxes are there: their ticks and texts come afresh from today's
    // check-in, unsent ticks are dropped.
    for (int i = 0; i < 3; ++i) {
      QCheckBox* box = checks_[static_cast<size_t>(i)].second;
      box->setChecked(today && today->integer(QLatin1String(columns[i])).value_or(0) != 0);
      box->setAccessibleName(items[i].second);
      auto* text = box->parentWidget()->findChild<QLabel*>(QStringLiteral("todo_text"));
      if (text->text() != items[i].second) text->setText(items[i].second);
    }
    return;
  }
  clear_layout(lay);
  checks_.clear();
  for (int i = 0; i < 3; ++i) {
    // The box carries the text for screen readers; a wrapping label beside
    // it shows it, so a long list of medicines is never cut off.
    auto* row = plain_host(todo_box_, QBoxLayout::LeftToRight, 6);
    auto* box = new QCheckBox(row);
    box->setObjectName(QStringLiteral("todo_%1").arg(QLatin1String(items[i].first)));
    box->setAccessibleName(items[i].second);
    box->setChecked(today && today->integer(QLatin1String(columns[i])).value_or(0) != 0);
    auto* text = new QLabel(items[i].second, row);
    text->setObjectName(QStringLiteral("todo_text"));
    text->setFont(ui::font(9));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    text->setStyleSheet(QStringLiteral("QLabel { background: white; color: %1; }").arg(QLatin1String(ui::TEXT)));
    text->setBuddy(box);
    text->installEventFilter(this);
    static_cast<QBoxLayout*>(row->layout())->addWidget(box, 0, Qt::AlignTop);
    static_cast<QBoxLayout*>(row->layout())->addWidget(text, 1);
    lay->addWidget(row);
    checks_.emplace_back(QLatin1String(items[i].first), box);
  }
}

void PatientPortalPanel::submit_checkin() {
  const PatientId p = require_patient();
  if (!p) return;
  int done[3] = {0, 0, 0};
  for (size_t i = 0; i < checks_.size() && i < 3; ++i) done[i] = checks_[i].second->isChecked() ? 1 : 0;
  const bool ok = db_write([&] { portal::record_checkin(*p, done[0], done[1], done[2]); });
  if (!ok) return;
  store::log_action(app.user, QStringLiteral("患者打卡"), QStringLiteral("患者"), QStringLiteral("id=%1").arg(*p));
  refresh();
  const int n = portal::streak(p);
  ui::info(QStringLiteral("打卡成功"),
           n > 1 ? QStringLiteral("已连续打卡 %1 天，坚持是疗效的前提。").arg(n)
                 : QStringLiteral("打卡成功，从今天开始坚持。"),
           this);
}

void PatientPortalPanel::_render_home_text() { write_runs(home_text_, portal::home_text(pid(), diary_)); }

// ---- Symptom diary ----

void PatientPortalPanel::build_diary(QWidget* parent) {
  diary_host_ = plain_host(parent, QBoxLayout::LeftToRight, 10);
  diary_host_->setObjectName(QStringLiteral("diary_host"));
  diary_host_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  diary_lay_ = static_cast<QBoxLayout*>(diary_host_->layout());
  diary_host_->installEventFilter(this);
  ui::place(parent, diary_host_);

  diary_left_ = new QWidget(diary_host_);
  diary_left_->setObjectName(QStringLiteral("diary_form"));
  ui::section(diary_left_, QStringLiteral("今日症状自评（0-4 级）"));
  for (const portal::Symptom& s : portal::SYMPTOM_SCALE) {
    auto* label = new QLabel(s.label + (s.negative ? QStringLiteral("（越低越好）") : QStringLiteral("（越高越好）")),
                             diary_left_);
    label->setFont(ui::font(9));
    auto* box = new QComboBox(diary_left_);
    box->setObjectName(QStringLiteral("symptom_%1").arg(s.key));
    box->addItems(s.options);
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

void PatientPortalPanel::_fit_diary() {
  // Side by side while the trend keeps its chart's least width; stacked in
  // a narrow column so that the chart is never cut.
  const int need = diary_left_->sizeHint().width() + diary_lay_->spacing() + CHART_MIN_WIDTH;
  const auto dir = diary_host_->width() >= need ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
  if (diary_lay_->direction() != dir) diary_lay_->setDirection(dir);
}

void PatientPortalPanel::_render_diary() {
  ui::rows_model(diary_table_)->clear();
  diary_chart_data_ = portal::diary_chart(diary_);
  std::vector<ui::Row> rows;
  for (QStringList& cells : portal::diary_table(diary_)) rows.push_back({std::move(cells), {}, {}, {}});
  ui::rows_model(diary_table_)->set_rows(std::move(rows));
  _draw_diary_chart();
}

void PatientPortalPanel::_draw_diary_chart() {
  clear_layout(diary_chart_->layout());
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
  if (diary_chart_data_.series.empty()) {
    label(QStringLiteral("数据不足，无法绘制趋势"));
    return;
  }
  std::vector<ui::Series> series;
  for (const auto& [name, values] : diary_chart_data_.series) series.push_back({name, values});
  ui::draw_line(diary_chart_, QStringLiteral("症状自评趋势"), diary_chart_data_.labels, series);
}

void PatientPortalPanel::submit_diary() {
  const PatientId p = require_patient();
  if (!p) return;
  std::vector<int> scores;
  QStringList labels;
  portal::Scores submitted;
  for (size_t i = 0; i < symptom_boxes_.size(); ++i) {
    labels << symptom_boxes_[i]->currentText();
    scores.push_back(portal::option_score(labels.back()));
    submitted.insert(portal::SYMPTOM_SCALE[i].key, scores.back());
  }
  const QString at = store::now();
  const QString payload = portal::diary_payload_text(portal::diary_payload(scores, labels, note_->text(), at));
  const bool ok = db_write([&] { portal::add_diary(*p, payload, at); });
  if (!ok) return;
  store::log_action(app.user, QStringLiteral("症状日记"), QStringLiteral("患者"), QStringLiteral("id=%1").arg(*p));
  refresh();
  ui::info(QStringLiteral("提交成功"),
           QStringLiteral("症状日记已提交，症状指数 %1（越低越好），医生端可查看。")
               .arg(portal::fixed(portal::neg_index(submitted).value_or(0.0), 1)),
           this);
}

// ---- Photos ----

void PatientPortalPanel::build_photos(QWidget* parent) {
  auto* bar = plain_host(parent, QBoxLayout::LeftToRight, 6);
  QPushButton* compare = ui::btn_primary(bar, QStringLiteral("首末对比"), [this] { compare_photos(); });
  compare->setObjectName(QStringLiteral("btn_compare"));
  QPushButton* view = ui::btn_ghost(bar, QStringLiteral("查看原图"), [this] { view_photo(); });
  view->setObjectName(QStringLiteral("btn_view"));
  bar->layout()->addWidget(compare);
  bar->layout()->addWidget(view);
  static_cast<QBoxLayout*>(bar->layout())
      ->addWidget(muted(bar, QStringLiteral("影像由医生端归档，此处按时间查看治疗进展")), 1);
  ui::place(parent, bar, QMargins(0, 4, 0, 4));

  preview_ = new QLabel(QStringLiteral("暂无影像记录"), parent);
  preview_->setObjectName(QStringLiteral("photo_preview"));
  preview_->setAccessibleName(QStringLiteral("影像预览"));
  preview_->setAlignment(Qt::AlignCenter);
  preview_->setWordWrap(true);
  preview_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  preview_->setStyleSheet(QStringLiteral("QLabel { background: white; color: %1; }").arg(QLatin1String(ui::TEXT)));
  preview_->setFixedHeight(320);
  preview_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  ui::place(parent, preview_);

  photo_table_ = ui::scrollable_tree(
      parent, {QStringLiteral("日期"), QStringLiteral("类型"), QStringLiteral("备注")},
      ui::TreeOptions().named(QStringLiteral("进展影像")).rows(7).no_fill().margins_of({0, 4, 0, 0}));
  photo_table_->setObjectName(QStringLiteral("photo_table"));
  connect(photo_table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          ui::guarded([this] { on_photo_select(); }));
}

void PatientPortalPanel::_render_photos() {
  photo_map_.clear();
  ui::rows_model(photo_table_)->clear();
  store::Records rows = portal::photo_rows(pid());
  std::vector<ui::Row> table;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    table.push_back({{it->text(QStringLiteral("visit_date")), it->text(QStringLiteral("image_type")),
                      it->text(QStringLiteral("note"))},
                     {},
                     {},
                     {}});
    photo_map_.push_back(*it);
  }
  ui::rows_model(photo_table_)->set_rows(std::move(table));
  if (photo_map_.empty())
    show_photo(nullptr);
  else
    ui::select_row(photo_table_, 0);  // shows it through the selection
}

void PatientPortalPanel::on_photo_select() {
  const int row = ui::selected_row(photo_table_);
  if (row < 0 || row >= static_cast<int>(photo_map_.size())) return;
  show_photo(&photo_map_[static_cast<size_t>(row)]);
}

void PatientPortalPanel::show_photo(const store::Record* row) {
  // A decode still under way belongs to an earlier choice: its result is dropped.
  ++preview_request_;
  preview_pending_ = false;
  preview_image_ = QImage();
  preview_->setPixmap(QPixmap());
  if (!row) {
    preview_->setText(QStringLiteral("暂无影像记录（请到院复查由医生归档）"));
    return;
  }
  const QString stored = row->text(QStringLiteral("image_path"));
  const QString file = store::image_file(stored, row->integer(QStringLiteral("patient_id")).value_or(-1));
  if (file.isEmpty()) {
    preview_->setText(QStringLiteral("图像文件缺失：\n%1").arg(stored));
    return;
  }
  preview_->setText({});
  // The preview box, narrowed to the column where the column is narrower,
  // so the picture is never cut at its sides.
  QSize box = PREVIEW_BOX;
  if (preview_->width() > 40) box.setWidth(std::min(box.width(), preview_->width() - 4));
  // Decoded on a worker thread, so that a refresh never waits for the
  // picture; the label is filled on this thread when it is ready.
  auto* watcher = new QFutureWatcher<pictures::Picture>(this);
  connect(watcher, &QFutureWatcher<pictures::Picture>::finished, this,
          ui::guarded([this, watcher, request = preview_request_] {
            watcher->deleteLater();
            if (request != preview_request_) return;
            preview_pending_ = false;
            pictures::Picture pic = watcher->result();
            if (pic.image.isNull()) {
              preview_->setText(QStringLiteral("无法预览：%1").arg(pic.error));
              return;
            }
            preview_image_ = std::move(pic.image);
            preview_->setPixmap(QPixmap::fromImage(preview_image_));
          }));
  preview_pending_ = true;
  watcher->setFuture(
      QtConcurrent::run(&pictures::decode_pool(), [file, box] { return pictures::load_file(file, box); }));
}

void PatientPortalPanel::view_photo() {
  const int sel = ui::selected_row(photo_table_);
  if (sel < 0 || sel >= static_cast<int>(photo_map_.size())) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("请先在列表中选择一条影像"), this);
    return;
  }
  const store::Record& row = photo_map_[static_cast<size_t>(sel)];
  const pictures::Picture pic = pictures::load_picture(
      row.text(QStringLiteral("image_path")), row.integer(QStringLiteral("patient_id")).value_or(-1), VIEWER_BOX);
  if (pic.missing()) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("图像文件不存在"), this);
    return;
  }
  if (pic.image.isNull()) {
    ui::warn(QStringLiteral("查看失败"), pic.error, this);
    return;
  }
  pictures::open_viewer(pic.image,
                        QStringLiteral("影像查看 - %1 %2")
                            .arg(row.text(QStringLiteral("visit_date")), row.text(QStringLiteral("image_type"))),
                        {pic.image.size() + QSize(20, 20)});
}

void PatientPortalPanel::compare_photos() {
  const store::Records valid = portal::valid_photos(portal::photo_rows(pid()));
  const int n = static_cast<int>(valid.size());
  if (n < 2) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("至少需要 2 张有效影像才能对比（当前 %1 张）").arg(n), this);
    return;
  }
  const store::Record* pair[2] = {&valid.front(), &valid.back()};
  const QString captions[2] = {QStringLiteral("治疗前 / 最早"), QStringLiteral("最近")};
  pictures::Comparison c;
  c.title = QStringLiteral("治疗进展对比");
  c.framed = true;
  c.caption_width = COMPARE_BOX.width();
  c.window = {920, 560};
  // Both pictures are read before the window exists, so a picture that fails
  // leaves no half-filled window behind the warning.
  for (int i = 0; i < 2; ++i) {
    const store::Record& row = *pair[i];
    pictures::Picture pic = pictures::load_file(row.text(QStringLiteral("image_path")), COMPARE_BOX);
    if (pic.image.isNull()) {
      ui::warn(QStringLiteral("对比失败"), pic.error, this);
      return;
    }
    const QString date = row.text(QStringLiteral("visit_date"));
    c.places.push_back(
        {std::move(pic),
         row.text(QStringLiteral("image_path")),
         QStringLiteral("%1\n%2  %3")
             .arg(captions[i], date.isEmpty() ? QStringLiteral("-") : date, row.text(QStringLiteral("image_type"))),
         {},
         0,
         i});
  }
  c.footer = QStringLiteral("共 %1 张影像，%2。建议固定光照与角度拍摄，便于客观对比。")
                 .arg(n)
                 .arg(portal::photo_span(pair[0]->text(QStringLiteral("visit_date")),
                                         pair[1]->text(QStringLiteral("visit_date"))));
  pictures::open_comparison(c);
}

// ---- Weekly report ----

void PatientPortalPanel::build_report(QWidget* parent) {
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

void PatientPortalPanel::gen_report() {
  diary_ = portal::diary_rows(pid());
  _render_report();
}

void PatientPortalPanel::_render_report() {
  report_ = portal::weekly_report(pid(), diary_);
  write_runs(report_text_, report_.text);
  _draw_report_chart();
}

void PatientPortalPanel::_draw_report_chart() {
  clear_layout(report_chart_->layout());
  report_chart_->setProperty("drawn_width", report_chart_->width());
  if (report_.labels.isEmpty()) return;
  ui::draw_bar(report_chart_, QStringLiteral("近 14 天打卡完成度"), report_.labels, report_.values, ui::PRIMARY);
}

// ---- Education and messages ----

void PatientPortalPanel::build_edu(QWidget* parent) {
  edu_text_ = text_area(parent, QStringLiteral("分型科普"), 12);
  edu_text_->setObjectName(QStringLiteral("edu_text"));
  ui::place(parent, edu_text_, QMargins(0, 4, 0, 0));
}

void PatientPortalPanel::_render_edu() {
  write_runs(edu_text_, portal::education(portal::disease(pid())), TextStyles{12});
}

void PatientPortalPanel::build_msg(QWidget* parent) {
  ui::section(parent, QStringLiteral("与医生的消息"));
  msg_text_ = text_area(parent, QStringLiteral("与医生的消息"), 16);
  msg_text_->setObjectName(QStringLiteral("msg_text"));
  ui::place(parent, msg_text_);
  auto* bar = plain_host(parent, QBoxLayout::LeftToRight, 6);
  msg_entry_ = new QLineEdit(bar);
  msg_entry_->setObjectName(QStringLiteral("msg_entry"));
  msg_entry_->setAccessibleName(QStringLiteral("消息内容"));
  connect(msg_entry_, &QLineEdit::returnPressed, this, ui::guarded([this] { send_msg(false); }));
  static_cast<QBoxLayout*>(bar->layout())->addWidget(msg_entry_, 1);
  QPushButton* send = ui::btn_primary(bar, QStringLiteral("发送"), [this] { send_msg(false); });
  send->setObjectName(QStringLiteral("btn_send"));
  QPushButton* reply = ui::btn_primary(bar, QStringLiteral("以医生身份回复"), [this] { send_msg(true); });
  reply->setObjectName(QStringLiteral("btn_reply"));
  bar->layout()->addWidget(send);
  bar->layout()->addWidget(reply);
  ui::place(parent, bar, QMargins(0, 4, 0, 2));
}

void PatientPortalPanel::_render_msg() {
  const PatientId p = pid();
  write_runs(msg_text_, portal::messages_text(p));
  if (p) portal::mark_doctor_replies_read(*p);
  msg_text_->moveCursor(QTextCursor::End);
  msg_text_->verticalScrollBar()->setValue(msg_text_->verticalScrollBar()->maximum());
}

void PatientPortalPanel::send_msg(bool as_doctor) {
  const PatientId p = require_patient();
  if (!p) return;
  const QString content = msg_entry_->text().trimmed();
  if (content.isEmpty()) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("请输入消息内容"), this);
    return;
  }
  const QString sender = as_doctor ? QStringLiteral("doctor") : QStringLiteral("patient");
  const QString name = as_doctor && app.user ? app.user->text(QStringLiteral("name")) : QString();
  const bool ok = db_write([&] { portal::send_message(*p, as_doctor, name, content); });
  if (!ok) return;
  store::log_action(app.user, QStringLiteral("医患留言"), QStringLiteral("患者"),
                    QStringLiteral("id=%1 %2").arg(*p).arg(sender));
  msg_entry_->clear();
  _render_msg();
}

// ---- Refresh and layout ----

void PatientPortalPanel::refresh() {
  // The diary is read once and shared by the tiles, reminders, diary and report.
  diary_ = portal::diary_rows(pid());
  _render_tiles();
  _render_todo();
  _render_home_text();
  _render_diary();
  _render_photos();
  _render_report();
  _render_edu();
  _render_msg();
}

bool PatientPortalPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    if (watched == tiles_host_) {
      const int width = tiles_host_->width();
      if (width > 1 && std::clamp(width / TILE_SLOT, 1, 3) != tiles_per_row_)
        QTimer::singleShot(0, this, ui::guarded([this] { _place_tiles(); }));
    } else if (watched == diary_host_) {
      _fit_diary();
    } else if (watched == diary_chart_ || watched == report_chart_) {
      // Charts draw once at their size; redraw when the width has changed.
      auto* frame = static_cast<QWidget*>(watched);
      if (frame->property("drawn_width").toInt() != frame->width())
        QTimer::singleShot(0, this, ui::guarded([this, frame] {
                             if (frame->property("drawn_width").toInt() == frame->width()) return;
                             if (frame == diary_chart_)
                               _draw_diary_chart();
                             else
                               _draw_report_chart();
                           }));
    }
  } else if (event->type() == QEvent::MouseButtonRelease) {
    // A click on a to-do text ticks its box, as a click on a box label does.
    if (auto* label = qobject_cast<QLabel*>(watched))
      if (auto* box = qobject_cast<QCheckBox*>(label->buddy())) box->toggle();
  }
  return BasePanel::eventFilter(watched, event);
}
