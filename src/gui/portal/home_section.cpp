/*
 * Builds and refreshes the portal's home view: summary tiles, a three-item daily check-in and a
 * read-only text. The fixed widgets are made once in the constructor; show_patient then stores the
 * diary and fills the three parts for the patient app_ reports at that moment. Tiles and to-do
 * rows are updated in place where possible and rebuilt otherwise, so tile_frames_ and checks_ must
 * be emptied whenever their layouts are cleared. A submission is compared with shown_checkin_, the
 * snapshot the boxes were filled from, and then runs saved_, through which the panel refreshes
 * this section again.
 */
#include "gui/portal/home_section.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/portal/readers.h"
#include "core/store/oplog.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/guard.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/status_colors.h"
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

// Divisor for the number of tiles in a row: a host 323 pixels wide gives 323 / 162 = 1, one of 324
// gives 2, and 486 or more gives 3.
constexpr int TILE_SLOT = 150 + 12;  // a tile and the 6 pixels around it

}  // namespace

HomeSection::HomeSection(QWidget* parent, AppState& app, std::function<void()> saved)
    : QWidget(parent), app_(app), saved_(std::move(saved)) {
  ui::vbox(this);
  build_home(this);
}

// The diary must be stored first, because the tiles and the home text are both computed from
// diary_. The to-do reads its own record instead.
void HomeSection::show_patient(const std::vector<portal::DiaryEntry>& diary) {
  diary_ = diary;
  _render_tiles();
  _render_todo();
  _render_home_text();
}

bool HomeSection::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && watched == tiles_host_) {
    const int width = tiles_host_->width();
    // Tiles are placed again only when the new width changes the count per row. The work waits for
    // the event loop, since it deletes and creates children of the very widget being resized; with
    // `this` as context, a pending call is dropped if the section is destroyed.
    if (width > 1 && std::clamp(width / TILE_SLOT, 1, 3) != tiles_per_row_)
      QTimer::singleShot(0, this, ui::guarded([this] { _place_tiles(); }));
  } else if (event->type() == QEvent::MouseButtonRelease) {
    // A click on a to-do text ticks its box, as a click on a box label does.
    if (auto* label = qobject_cast<QLabel*>(watched))
      if (auto* box = qobject_cast<QCheckBox*>(label->buddy())) box->toggle();
  }
  // The event is passed on, not consumed, so the host and the labels still handle it themselves.
  return QWidget::eventFilter(watched, event);
}

void HomeSection::build_home(QWidget* parent) {
  ui::section(parent, QStringLiteral("健康概览"));
  tiles_host_ = plain_host(parent, QBoxLayout::TopToBottom, 0);
  tiles_host_->setObjectName(QStringLiteral("tiles"));
  // With an ignored width hint the column decides the host's width. Otherwise a row of three tiles
  // could hold the column wide, and the count per row would not drop.
  tiles_host_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  tiles_host_->installEventFilter(this);
  ui::place(parent, tiles_host_);

  ui::section(parent, QStringLiteral("今日待办（勾选完成项后提交打卡）"));
  auto* card = new QFrame(parent);
  card->setObjectName(QStringLiteral("todo_card"));
  // The selector names the card because QLabel is also a QFrame: a bare QFrame rule would draw the
  // border around the labels inside as well.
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

void HomeSection::_render_tiles() {
  tiles_ = portal::tiles(pid(), diary_);
  _place_tiles();
}

void HomeSection::_place_tiles() {
  // Three tiles to a row as the page is designed; fewer where the column
  // is too narrow for three fixed-size tiles.
  const int width = tiles_host_->width();
  // A width of 400 gives 2 per row, 100 gives 0 and is raised to 1, and 1000 gives 6 and is cut to
  // 3. A width of 1 or less is taken as not laid out yet and gets the designed three.
  const int per_row = width > 1 ? std::clamp(width / TILE_SLOT, 1, 3) : 3;
  // The size comparison also covers the change from the hint to a patient: the hint leaves
  // tile_frames_ empty, so the first tiles after it are built anew.
  if (per_row == tiles_per_row_ && !tiles_.empty() && tile_frames_.size() == tiles_.size()) {
    // The same tiles in the same rows: new values in place, so that the
    // page is not laid out again.
    for (size_t i = 0; i < tiles_.size(); ++i)
      ui::set_tile(tile_frames_[i], tiles_[i].label, tiles_[i].value, tone_color(tiles_[i].tone));
    return;
  }
  QLayout* lay = tiles_host_->layout();
  clear_layout(lay);
  // clear_layout has just deleted these frames along with their rows, so the pointers must go
  // before anything can reach them.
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
    // With three per row, indexes 0, 3 and 6 each start a new row, and the last row may stay
    // short.
    if (i % static_cast<size_t>(tiles_per_row_) == 0) {
      row = plain_host(tiles_host_, QBoxLayout::LeftToRight, 0);
      lay->addWidget(row);
    }
    const portal::Tile& t = tiles_[i];
    QFrame* tile = ui::stat_tile(row, t.label, t.value, tone_color(t.tone));
    tile->setObjectName(QStringLiteral("tile_%1").arg(i));
    tile_frames_.push_back(tile);
  }
  // A stretch at the end of a row keeps its tiles to the left, also when the row is short. The old
  // rows are already deleted, so the search finds just the new ones.
  for (QWidget* r : tiles_host_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (auto* b = qobject_cast<QBoxLayout*>(r->layout())) b->addStretch(1);
}

void HomeSection::_render_todo() {
  QLayout* lay = todo_box_->layout();
  const PatientId p = pid();
  if (!p) {
    clear_layout(lay);
    checks_.clear();
    // The snapshot is reset with the boxes, so that no earlier patient's check-in stays behind as
    // the basis of a later write.
    shown_checkin_ = {};
    lay->addWidget(muted(todo_box_, QStringLiteral("尚未选择患者")));
    tip_->clear();
    return;
  }
  // Read again at each rendering and kept for submit_checkin, which passes it on as the state the
  // user saw.
  shown_checkin_ = portal::todays_checkin_shown(*p);
  const std::optional<store::Record>& today = shown_checkin_.row;
  const std::pair<const char*, QString> items[] = {
      {"med", QStringLiteral("按医嘱用药：%1").arg(portal::medicines_text(*p))},
      {"care", QStringLiteral("头皮护理/理疗：清洁控油、避免抓挠与牵拉")},
      {"life", QStringLiteral("作息饮食：23 点前入睡、低糖低脂、适度运动")},
  };
  // The order must match items above and the done[] flags in submit_checkin, since all three are
  // paired by index alone.
  const char* columns[] = {"medication_done", "care_done", "sleep_diet_done"};
  const QString tip = today ? QStringLiteral("今日已打卡，可修改后再次提交（覆盖当日记录）")
                            : QStringLiteral("坚持每日打卡，医生可据此判断疗效与依从性");
  if (tip_->text() != tip) tip_->setText(tip);
  if (checks_.size() == 3) {
    // The boxes are there: their ticks and texts come afresh from today's
    // check-in, unsent ticks are dropped.
    for (int i = 0; i < 3; ++i) {
      QCheckBox* box = checks_[static_cast<size_t>(i)].second;
      // No check-in today, or an empty column, leaves the box unticked.
      box->setChecked(today && today->integer(QLatin1String(columns[i])).value_or(0) != 0);
      box->setAccessibleName(items[i].second);
      // The label is found by the object name given to it below, and the result is used without a
      // null test, so the two names must stay the same.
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
    // The buddy is how eventFilter gets from a clicked text to its box; without it, or without the
    // filter on the next line, a click on the text would do nothing.
    text->setBuddy(box);
    text->installEventFilter(this);
    // Top alignment keeps the box beside the first line when the text wraps.
    static_cast<QBoxLayout*>(row->layout())->addWidget(box, 0, Qt::AlignTop);
    static_cast<QBoxLayout*>(row->layout())->addWidget(text, 1);
    lay->addWidget(row);
    checks_.emplace_back(QLatin1String(items[i].first), box);
  }
}

void HomeSection::submit_checkin() {
  const PatientId p = ::require_patient(app_, this);
  if (!p) return;
  int done[3] = {0, 0, 0};
  // The flags start at 0, so with fewer than three boxes the absent items count as not done.
  for (size_t i = 0; i < checks_.size() && i < 3; ++i) done[i] = checks_[i].second->isChecked() ? 1 : 0;
  // Checked against what the to-do was filled from: a check-in another desk
  // recorded or changed since is not overwritten, and the ticks stay.
  const bool ok = ::db_write(this, [&] { portal::record_checkin(*p, shown_checkin_, done[0], done[1], done[2]); });
  // After a failed write nothing is logged or refreshed, as a refresh would replace the user's
  // ticks with the stored ones.
  if (!ok) return;
  store::log_action(app_.user, QStringLiteral("患者打卡"), QStringLiteral("患者"), QStringLiteral("id=%1").arg(*p));
  // The refresh also renews shown_checkin_, so a second submission is compared with the row just
  // written. The streak is read after the write for the same reason: it should reflect the new
  // check-in.
  saved_();
  const int n = portal::streak(p);
  ui::info(QStringLiteral("打卡成功"),
           n > 1 ? QStringLiteral("已连续打卡 %1 天，坚持是疗效的前提。").arg(n)
                 : QStringLiteral("打卡成功，从今天开始坚持。"),
           this);
}

void HomeSection::_render_home_text() { write_runs(home_text_, portal::home_text(pid(), diary_)); }
