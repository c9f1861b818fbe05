/*
 * Manages follow-up tasks in three lists, split by status into open (pending or overdue), done and
 * lost. fill() reads each list from the store with the shared filter choice and due-date order,
 * and refresh() runs it for all three. The actions that change an open task start in
 * opened_task(), which reads the selected task together with its row version; that version travels
 * with the later write. Completing a task opens a separate form window that holds the id and
 * version and hands itself back to submit_form(). After a successful write the lists are read
 * again, so a task moves between columns by being reread, not by moving its row.
 */
#include "gui/followup/followup_panel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>

#include "core/followup/followup_form.h"
#include "core/followup/followup_logic.h"
#include "core/store/clock.h"
#include "core/store/oplog.h"
#include "core/store/text_rules.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/fit_tree_view.h"
#include "gui/kit/flow_layout.h"
#include "gui/kit/guard.h"
#include "gui/kit/input_rules.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/rows_model.h"
#include "gui/kit/scroll_page.h"
#include "gui/kit/status_colors.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"
#include "gui/shell/record_actions.h"

namespace {

// These strings are compared with the status of stored tasks and passed to the list queries, so
// they have to equal the stored values exactly.
const QString PENDING = QStringLiteral("pending");
const QString OVERDUE = QStringLiteral("overdue");
const QString DONE = QStringLiteral("done");
const QString LOST = QStringLiteral("lost");

QLabel* bar_caption(QWidget* parent, const QString& text) {
  return ui::text_label(parent, text, ui::font(10), ui::TEXT);
}

// How a list shows the rows of each status: done and overdue in their
// colours and bold, lost and pending in theirs.
struct StatusStyle {
  QString status;
  QColor fg;
  // Without a value the row is given no font of its own.
  std::optional<QFont> font;
};

// fill() builds this once and passes it to list_row() for each row, so colours and fonts are not
// worked out again per task.
std::vector<StatusStyle> status_styles() {
  const QFont bold = ui::font(9, true);
  std::vector<StatusStyle> out;
  for (const QString& s : {DONE, OVERDUE, LOST, PENDING})
    out.push_back({s, QColor(QLatin1String(followup_status_color(s))),
                   s == DONE || s == OVERDUE ? std::optional<QFont>(bold) : std::nullopt});
  return out;
}

// The lists' columns; the row's key is the follow-up id.
enum Column { DUE, NAME, NUMBER, TIER, STATUS, PATIENT_ID };

// One list row of a task as it is read.
ui::Row list_row(const followup::ListRow& r, const std::vector<StatusStyle>& styles) {
  ui::Row row;
  // The cells follow the Column enum; open_patient() reads the patient id back by that position,
  // so a new column has to be added in both places.
  row.cells = {r.due_date, r.name, r.patient_no, r.tier, r.status, r.patient_id_text};
  row.key = r.id;
  // A status that matches no style leaves the row with its default colour and font.
  for (const StatusStyle& s : styles)
    if (s.status == r.status) {
      row.fg = s.fg;
      row.font = s.font;
      break;
    }
  return row;
}

// The enum value of each choice also becomes the button's id in the group and the number in its
// object name, "filter_N".
const std::pair<followup::ListChoice, const char*> CHOICES[] = {
    {followup::ListChoice::All, "全部"},
    {followup::ListChoice::DueToday, "今日到期"},
    {followup::ListChoice::ThisWeek, "本周"},
    {followup::ListChoice::CurrentPatient, "当前患者"},
};

// The follow-up id of a list's first selected row, or none.
std::optional<qint64> selected_task(const QTreeView* table) {
  const int row = ui::selected_row(table);
  if (row < 0) return std::nullopt;
  return ui::rows_model(table)->key(row).toLongLong();
}

}  // namespace

// Qt::Window makes this a window of its own while the panel stays its parent, so it is destroyed
// with the panel and panel_ does not outlive its target. The version kept in seen_ is the one read
// when the task was opened, not when it is submitted.
FollowupFormWindow::FollowupFormWindow(FollowupPanel* panel, const followup::TaskRecord& task, store::RowVersion seen)
    : QWidget(panel, Qt::Window), panel_(panel), followup_id_(task.id), seen_(std::move(seen)) {
  setObjectName(QStringLiteral("followup_form"));
  // An accepted close also deletes the window, which is why complete() can create it without
  // keeping a pointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("标准化随访表单 - %1（%2）").arg(task.patient_name, task.due_date));
  setStyleSheet(QStringLiteral("FollowupFormWindow { background: %1; }").arg(QLatin1String(ui::BG)));
  // Compact enough for every field to show at 460 × 420; the page scrolls
  // where a larger font leaves it no room.
  QWidget* page = ui::add_scroll(this, false);
  // Its bar only when there is something to scroll.
  ui::scroll_page_of(page)->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QBoxLayout* lay = ui::vbox(page);
  lay->setContentsMargins(12, 6, 12, 6);
  lay->setSpacing(1);
  const QFont small = ui::font(9);
  // Fields are appended to fields_ in the order of FOLLOWUP_FORM_FIELDS. entries() and
  // submit_form() pair keys, labels and texts by that index, so the loop must not skip or reorder
  // an entry.
  for (const auto& [key, label] : followup_form::FOLLOWUP_FORM_FIELDS) {
    auto* field = new QPlainTextEdit(page);
    field->setObjectName(QStringLiteral("form_") + key);
    // Tab moves to the next field instead of typing a tab character into the text.
    field->setTabChangesFocus(true);
    field->setFont(small);
    field->document()->setDocumentMargin(2);
    field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; }")
                             .arg(QLatin1String(ui::SURF), QLatin1String(ui::TEXT), QLatin1String(ui::BORDER)));
    // Room for two lines plus 8 pixels for margins and border: with a line spacing of 15 the field
    // is 38 high.
    field->setFixedHeight(QFontMetrics(small).lineSpacing() * 2 + 8);
    lay->addWidget(ui::labelled(ui::text_label(page, label, small, ui::TEXT), field));
    lay->addWidget(field);
    fields_ << field;
  }
  lay->addSpacing(3);
  relapse_ = new QCheckBox(QStringLiteral("本次记录复发"), page);
  relapse_->setObjectName(QStringLiteral("relapse_recorded"));
  relapse_->setAccessibleName(relapse_->text());
  relapse_->setFont(small);
  lay->addWidget(relapse_);
  lay->addSpacing(3);
  // The two relapse texts side by side, each label before its entry.
  auto* relapse_row = new QWidget(page);
  auto* row_lay = new QHBoxLayout(relapse_row);
  row_lay->setContentsMargins(0, 0, 0, 0);
  row_lay->setSpacing(6);
  // Adds a label and its entry to the relapse row and returns the entry for the caller to keep;
  // stretch 1 on both entries shares the remaining width equally.
  auto add_entry = [&](const QString& label, const char* name) {
    auto* entry = new QLineEdit(relapse_row);
    entry->setObjectName(QLatin1String(name));
    entry->setFont(small);
    row_lay->addWidget(ui::labelled(ui::text_label(relapse_row, label, small, ui::TEXT), entry));
    row_lay->addWidget(entry, 1);
    return entry;
  };
  cause_ = add_entry(QStringLiteral("复发诱因"), "relapse_cause");
  row_lay->addSpacing(4);
  plan_ = add_entry(QStringLiteral("复发干预方案"), "relapse_plan");
  lay->addWidget(relapse_row);
  QPushButton* submit_btn = ui::btn_primary(page, QStringLiteral("提交"), [this] { submit(); });
  submit_btn->setObjectName(QStringLiteral("btn_submit"));
  lay->addSpacing(3);
  lay->addWidget(submit_btn, 0, Qt::AlignLeft);
  lay->addStretch(1);
  ui::center_window(this, 460, 420);
  ui::close_on_escape(this);
}

// The panel does the work because it owns the database call, the log entry and the lists that need
// rereading.
void FollowupFormWindow::submit() { panel_->submit_form(this); }

// Returns key and trimmed text for each field, empty ones included, so the positions still match
// FOLLOWUP_FORM_FIELDS.
std::vector<std::pair<QString, QString>> FollowupFormWindow::entries() const {
  std::vector<std::pair<QString, QString>> out;
  for (qsizetype i = 0; i < fields_.size(); ++i)
    out.emplace_back(followup_form::FOLLOWUP_FORM_FIELDS[static_cast<size_t>(i)].first,
                     ui::area_text(fields_[i]).trimmed());
  return out;
}

bool FollowupFormWindow::relapse() const { return relapse_->isChecked(); }
QString FollowupFormWindow::relapse_cause() const { return cause_->text().trimmed(); }
QString FollowupFormWindow::relapse_plan() const { return plan_->text().trimmed(); }

// The texts are tested untrimmed: a single space counts as input here, although entries() would
// return it as empty.
bool FollowupFormWindow::holds_input() const {
  for (const QPlainTextEdit* f : fields_)
    if (!f->toPlainText().isEmpty()) return true;
  return relapse_->isChecked() || !cause_->text().isEmpty() || !plan_->text().isEmpty();
}

// The flag has to be set before close(), because closeEvent() runs inside that call and would
// otherwise ask about unsubmitted input.
void FollowupFormWindow::close_recorded() {
  recorded_ = true;
  close();
}

// Ignoring the event keeps the window open and, with it, undeleted. A recorded or untouched form
// closes without a question.
void FollowupFormWindow::closeEvent(QCloseEvent* e) {
  if (!recorded_ && holds_input() &&
      !ui::confirm(QStringLiteral("关闭表单"), QStringLiteral("表单中已填写的内容尚未提交，关闭后将丢失。确定关闭？"),
                   this)) {
    e->ignore();
    return;
  }
  QWidget::closeEvent(e);
}

FollowupPanel::FollowupPanel(QWidget* container, AppState& state) : BasePanel(container, state) {
  setObjectName(QStringLiteral("FollowupPanel"));
  ui::page_header(this, QStringLiteral("全程随访管理"),
                  QStringLiteral("分层策略 + 智能触发 + 标准化表单 + 失访干预，三栏并列呈现随访状态"));

  // The top bar: tier, cycle (a listed one or any typed number), create.
  auto* bar = new QWidget(this);
  auto* bar_lay = new QHBoxLayout(bar);
  bar_lay->setContentsMargins(8, 2, 8, 6);
  bar_lay->setSpacing(6);
  tier_ = new QComboBox(bar);
  tier_->setObjectName(QStringLiteral("tier"));
  for (const auto& [name, cycles] : followup_form::FOLLOWUP_TIERS) tier_->addItem(name);
  // No tier is preselected, so create_task() can tell that none was chosen.
  tier_->setCurrentIndex(-1);
  tier_->setMinimumContentsLength(12);
  tier_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cycle_ = new QComboBox(bar);
  cycle_->setObjectName(QStringLiteral("cycle"));
  // Any number of days can be typed besides the listed ones. NoInsert keeps typed values out of
  // the list, and index -1 leaves the text empty until the user enters something.
  cycle_->setEditable(true);
  cycle_->setInsertPolicy(QComboBox::NoInsert);
  for (const int days : followup_form::FOLLOWUP_CYCLES) cycle_->addItem(QString::number(days));
  cycle_->setCurrentIndex(-1);
  cycle_->setMinimumContentsLength(8);
  cycle_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  bar_lay->addWidget(ui::labelled(bar_caption(bar, QStringLiteral("分层:")), tier_));
  bar_lay->addWidget(tier_);
  bar_lay->addSpacing(6);
  bar_lay->addWidget(ui::labelled(bar_caption(bar, QStringLiteral("周期(天):")), cycle_));
  bar_lay->addWidget(cycle_);
  bar_lay->addSpacing(6);
  QPushButton* create = ui::btn_primary(bar, QStringLiteral("创建随访任务"), [this] { create_task(); });
  create->setObjectName(QStringLiteral("btn_create_task"));
  bar_lay->addWidget(create);
  bar_lay->addStretch(1);
  ui::place(this, bar);

  // The filter bar over the three lists, and their order by due date.
  auto* filters = new QWidget(this);
  auto* filter_lay = new QHBoxLayout(filters);
  filter_lay->setContentsMargins(8, 0, 8, 6);
  filter_lay->setSpacing(4);
  filter_lay->addWidget(bar_caption(filters, QStringLiteral("显示:")));
  choices_ = new QButtonGroup(filters);
  for (const auto& [choice, text] : CHOICES) {
    // The init capture copies the choice into the lambda, as a structured binding cannot be
    // captured by name before C++20.
    QPushButton* b = ui::btn_ghost(filters, QString::fromUtf8(text), [this, c = choice] { set_choice(c); });
    b->setObjectName(QStringLiteral("filter_%1").arg(int(choice)));
    b->setCheckable(true);
    b->setChecked(choice == choice_);
    // Registering the button under the enum value lets set_choice() find it. The group is
    // exclusive by default, so checking one button unchecks the previous one.
    choices_->addButton(b, int(choice));
    filter_lay->addWidget(b);
  }
  filter_lay->addSpacing(12);
  // The caption is left empty because set_latest_due_first() writes it at the end of the
  // constructor.
  order_btn_ = ui::btn_ghost(filters, QString(), [this] { set_latest_due_first(!latest_due_first_); });
  order_btn_->setObjectName(QStringLiteral("btn_due_order"));
  filter_lay->addWidget(order_btn_);
  filter_lay->addStretch(1);
  ui::place(this, filters);

  // Three equal columns: titles, tables; under the first and third their
  // buttons, under the done list what the selected done task recorded.
  auto* columns = new QWidget(this);
  auto* grid = new QGridLayout(columns);
  grid->setContentsMargins(8, 0, 8, 8);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(4);
  const QString titles[] = {QStringLiteral("待随访/逾期"), QStringLiteral("已完成"), QStringLiteral("失访干预")};
  QTreeView* tables[3];
  for (int i = 0; i < 3; ++i) {
    auto* title = new QWidget(columns);
    ui::section(title, titles[i]);
    auto* holder = new QWidget(columns);
    // With the horizontal policy Ignored, a table's own width hint does not count, so the equal
    // stretches keep the three columns equally wide.
    holder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    tables[i] = make_tree(holder, titles[i]);
    grid->addWidget(title, 0, i);
    grid->addWidget(holder, 1, i);
    grid->setColumnStretch(i, 1);
  }
  grid->setRowStretch(1, 1);
  // The positions match titles[] above: open, done, lost.
  open_list_ = tables[0];
  done_list_ = tables[1];
  lost_list_ = tables[2];
  open_list_->setObjectName(QStringLiteral("open_list"));
  done_list_->setObjectName(QStringLiteral("done_list"));
  lost_list_->setObjectName(QStringLiteral("lost_list"));
  // The buttons wrap, so that the first column stays as wide as the others.
  auto* open_buttons = new QWidget(columns);
  auto* open_lay = new ui::FlowLayout(open_buttons);
  open_lay->setContentsMargins(0, 0, 0, 0);
  QPushButton* complete_btn = ui::btn_primary(open_buttons, QStringLiteral("完成随访(填表)"), [this] { complete(); });
  complete_btn->setObjectName(QStringLiteral("btn_complete"));
  open_lay->addWidget(complete_btn);
  // The inner lambda copies the member pointer, since it runs on a click, long after this helper
  // and its arguments are gone.
  const auto action = [&](const char* name, const QString& text, void (FollowupPanel::*slot)()) {
    QPushButton* b = ui::btn_ghost(open_buttons, text, [this, slot] { (this->*slot)(); });
    b->setObjectName(QLatin1String(name));
    open_lay->addWidget(b);
  };
  action("btn_reschedule", QStringLiteral("改期…"), &FollowupPanel::reschedule);
  action("btn_cancel_task", QStringLiteral("取消任务"), &FollowupPanel::cancel_task);
  action("btn_mark_lost", QStringLiteral("标记失访"), &FollowupPanel::mark_task_lost);
  action("btn_followup_history", QStringLiteral("修改历史"), &FollowupPanel::show_task_history);
  grid->addWidget(open_buttons, 2, 0);
  record_ = ui::text_view(columns, QString(), ui::font(9), 6);
  record_->setObjectName(QStringLiteral("done_record"));
  record_->setAccessibleName(QStringLiteral("随访记录"));
  record_->setPlaceholderText(QStringLiteral("选择一条已完成的随访，查看其表单与复发记录"));
  grid->addWidget(record_, 2, 1);
  QPushButton* call_back_btn = ui::btn_ghost(columns, QStringLiteral("标记人工回访"), [this] { mark_lost(); });
  call_back_btn->setObjectName(QStringLiteral("btn_call_back"));
  grid->addWidget(call_back_btn, 2, 2, Qt::AlignLeft | Qt::AlignTop);
  ui::place(this, columns, {}, 1);

  for (QTreeView* t : tables) {
    // Activation is Enter or a double click, depending on the platform. The table is captured by
    // value so that each list passes its own rows to open_patient().
    connect(t, &QTreeView::activated, this, ui::guarded([this, t](const QModelIndex& i) { open_patient(t, i.row()); }));
    t->header()->setSectionsClickable(true);
    t->header()->setSortIndicatorShown(true);
    connect(t->header(), &QHeaderView::sectionClicked, this, ui::guarded([this](int section) {
              // Clicking the due-date heading flips the flag, and the store is then read in the
              // new order; other headings change nothing here.
              if (section == DUE) set_latest_due_first(!latest_due_first_);
            }));
  }
  // This listens to the selection model the view has now. Calling setModel() on the view later
  // would install a new one and silently end the updates.
  connect(done_list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          ui::guarded([this] { show_done_record(); }));
  for (QTreeView* t : tables)
    connect(t->selectionModel(), &QItemSelectionModel::selectionChanged, this, ui::guarded([this, t] {
              // Only a list that gains a selection becomes the last chosen one; a list whose
              // selection is cleared, as by a refill, does not take over.
              if (t->selectionModel()->hasSelection()) last_chosen_ = t;
            }));
  // This has to come last: it sets the order caption and sort arrows and then runs the first
  // refresh(), which uses the lists, record_ and order_btn_.
  set_latest_due_first(false);
}

QTreeView* FollowupPanel::make_tree(QWidget* parent, const QString& title) {
  QTreeView* view = ui::scrollable_tree(parent,
                                        {QStringLiteral("到期日"), QStringLiteral("姓名"), QStringLiteral("病案号"),
                                         QStringLiteral("分层"), QStringLiteral("状态"), QStringLiteral("患者ID")},
                                        ui::TreeOptions().named(title).margins_of({0, 4, 0, 0}).rows(14));
  // Each column as wide as what it shows, in the bold of done and overdue
  // rows too, so that a due date is always whole; the name takes the rest.
  auto* fit = static_cast<ui::FitTreeView*>(view);
  const QFont bold = ui::font(9, true);
  QString tier_sample;
  // Keeps the sample with the most characters. Both have four, so the first is taken and the
  // second, not being longer, does not replace it.
  for (const QString& t : {QStringLiteral("密集随访"), QStringLiteral("居家自查")})
    if (t.size() > tier_sample.size()) tier_sample = t;
  // The samples stand for the widest usual content and follow the Column order. NAME as the last
  // argument is the column that takes the spare width.
  fit->set_content_widths(
      {fit->content_width(DUE, QStringLiteral("0000-00-00"), &bold),
       fit->content_width(NAME, QStringLiteral("欧阳某某"), &bold),
       fit->content_width(NUMBER, QStringLiteral("M00000000000000"), &bold),
       fit->content_width(TIER, tier_sample, &bold), fit->content_width(STATUS, QStringLiteral("overdue"), &bold),
       fit->content_width(PATIENT_ID, QStringLiteral("000000"), &bold)},
      NAME);
  return view;
}

void FollowupPanel::fill(QTreeView* table, const QStringList& statuses) {
  // The filter is worked out at each fill, so a new day or another current patient takes effect at
  // the next refresh.
  followup::ListFilter filter = followup::list_filter(choice_, store::today(), pid());
  filter.latest_due_first = latest_due_first_;
  const std::vector<StatusStyle> styles = status_styles();
  std::vector<ui::Row> rows;
  followup::each_list_row(statuses, filter, [&](const followup::ListRow& r) { rows.push_back(list_row(r, styles)); });
  ui::rows_model(table)->set_rows(std::move(rows));
}

// The overdue sweep comes first, so the lists read after it already show the statuses it sets. The
// record view comes last because refilling the done list can change its selection.
void FollowupPanel::refresh() {
  followup::sweep_overdue(store::today());
  fill(open_list_, {PENDING, OVERDUE});
  fill(done_list_, {DONE});
  fill(lost_list_, {LOST});
  show_done_record();
}

// Patient changes count as well, because the lists show each patient's name and number.
bool FollowupPanel::shows_change(const store::Change& change) const {
  return change.table == QLatin1String("followups") || change.table == QLatin1String("patients") ||
         BasePanel::shows_change(change);
}

// The selected task ids are noted before the refill, as row numbers may shift. Each id is looked
// up in its old list only: if task 42 was selected as open and has since been completed elsewhere,
// find_key() finds no row there and nothing is selected.
void FollowupPanel::reload_changes() {
  std::vector<std::pair<QTreeView*, qint64>> chosen;
  for (QTreeView* t : {open_list_, done_list_, lost_list_})
    if (const std::optional<qint64> task = selected_task(t)) chosen.emplace_back(t, *task);
  refresh();
  for (const auto& [table, task] : chosen)
    if (const int row = ui::rows_model(table)->find_key(task); row >= 0) ui::select_row(table, row);
}

void FollowupPanel::set_choice(followup::ListChoice choice) {
  choice_ = choice;
  // Sets the button as well, so that the bar agrees when the choice is made from code rather than
  // by a click.
  if (QAbstractButton* b = choices_->button(int(choice))) b->setChecked(true);
  refresh();
}

// The headers only display the direction; the actual order comes from the filter flag when
// refresh() reads the rows again.
void FollowupPanel::set_latest_due_first(bool latest_first) {
  latest_due_first_ = latest_first;
  order_btn_->setText(latest_first ? QStringLiteral("到期日：由晚到早") : QStringLiteral("到期日：由早到晚"));
  order_btn_->setAccessibleName(order_btn_->text());
  for (QTreeView* t : {open_list_, done_list_, lost_list_})
    t->header()->setSortIndicator(DUE, latest_first ? Qt::DescendingOrder : Qt::AscendingOrder);
  refresh();
}

void FollowupPanel::open_patient(QTreeView* table, int row) {
  const ui::RowsModel* model = ui::rows_model(table);
  // Guards against a row index that no longer exists in the model.
  if (row < 0 || row >= model->size()) return;
  const qint64 patient = model->row(row).cells.at(PATIENT_ID).toLongLong();
  // If the patient is not taken as the current one, the panel stays in front instead of switching.
  if (!app.choose_patient(patient)) return;
  app.request_panel(QStringLiteral("建档"));
}

// The task is read from the store again, since the list row holds only its summary. With nothing
// selected, or a task that no longer exists, the view is cleared.
void FollowupPanel::show_done_record() {
  const std::optional<qint64> task = selected_task(done_list_);
  const std::optional<followup::TaskRecord> t = task ? followup::task_record(*task) : std::nullopt;
  if (!t) {
    record_->clear();
    return;
  }
  // One arg() call with all the texts replaces the markers in a single pass, so a "%1" inside a
  // name is left as it is.
  QStringList lines{QStringLiteral("%1（%2） · %3 · 到期 %4 · 完成于 %5")
                        .arg(t->patient_name, t->patient_no, t->tier, t->due_date, t->completed_at)};
  lines << followup::readback_lines(*t);
  record_->setPlainText(lines.join(QLatin1Char('\n')));
}

// The checks run from missing input to a cycle that is not a whole number and then to a date out
// of range, each with its own message. Nothing is written until all have passed.
void FollowupPanel::create_task() {
  const PatientId p = require_patient(NO_PATIENT);
  if (!p) return;
  const QString tier = tier_->currentIndex() < 0 ? QString() : tier_->currentText();
  const QString cycle = cycle_->currentText().trimmed();
  if (tier.isEmpty() || cycle.isEmpty()) {
    ui::warn(QStringLiteral("必填"), QStringLiteral("请选择分层与周期"), this);
    return;
  }
  const std::optional<qint64> days = store::whole_number(cycle);
  if (!days) {
    ui::warn(QStringLiteral("必填"), QStringLiteral("周期须为整数天数"), this);
    return;
  }
  // A well-formed number can still be too large to give a valid date, which comes back as no
  // value.
  const std::optional<QString> due = followup::due_date(store::today(), *days);
  if (!due) {
    ui::warn(QStringLiteral("必填"), QStringLiteral("周期天数超出有效日期范围"), this);
    return;
  }
  // A failed write ends here, so neither the log nor the message reports a task that was not
  // created.
  if (!db_write([&] { followup::create_task(*p, tier, *due, store::now()); })) return;
  store::log_action(app.user, QStringLiteral("创建随访"), QStringLiteral("患者"),
                    QStringLiteral("id=%1 %2 到期%3").arg(QString::number(*p), tier, *due));
  ui::info(QStringLiteral("创建"), QStringLiteral("随访任务已创建，到期日 %1").arg(*due), this);
  refresh();
}

// Nothing is written yet. The form is shown without blocking the panel, and the version it carries
// covers the whole time it stays open.
void FollowupPanel::complete() {
  const std::optional<OpenedTask> opened = opened_task();
  if (!opened) return;
  auto* form = new FollowupFormWindow(this, opened->task, opened->version);
  form->show();
  form->raise();
  form->activateWindow();
}

// Returns true only once the completion has been recorded. On each earlier return the form stays
// open with its text, so the user can correct it or copy it out.
bool FollowupPanel::submit_form(FollowupFormWindow* form) {
  const auto entries = form->entries();
  for (size_t i = 0; i < entries.size(); ++i)
    if (ui::too_long({{followup_form::FOLLOWUP_FORM_FIELDS[i].second, entries[i].second}}, form)) return false;
  // The completion time is taken at submission, not when the form was opened.
  const followup::Completion done{followup_form::form_literal(entries), form->relapse(), form->relapse_cause(),
                                  form->relapse_plan(), store::now()};
  bool recorded = false;
  // A task changed at another desk since the form opened is refused; the
  // form stays open with what was typed.
  if (!db_write([&] { recorded = followup::complete_task(form->followup_id(), form->seen(), done); })) return false;
  // The write itself went through without an error but found no task to complete, so this case has
  // its own message.
  if (!recorded) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("该随访任务已完成或已不存在"), form);
    return false;
  }
  store::log_action(app.user, QStringLiteral("完成随访"), QStringLiteral("患者"),
                    QStringLiteral("followup=%1").arg(form->followup_id()));
  // The closed window is due for deletion, so nothing below may use form; the id was read for the
  // log before this, and the message takes the panel as its parent.
  form->close_recorded();
  refresh();
  ui::info(QStringLiteral("完成"), QStringLiteral("随访已记录"), this);
  return true;
}

// Shared first step of completing, rescheduling, cancelling and marking as lost. No value means
// the caller must stop: nothing was selected, the read failed, or the task is no longer open. The
// status is checked on the fresh record rather than on the list row, which may be out of date.
std::optional<FollowupPanel::OpenedTask> FollowupPanel::opened_task() {
  const std::optional<qint64> task = selected_task(open_list_);
  if (!task) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("请选择一条随访任务"), this);
    return std::nullopt;
  }
  OpenedTask opened;
  std::optional<followup::TaskRecord> record;
  // The version first: a change between the two reads then refuses the
  // write rather than letting it overwrite what was not shown.
  if (!record_actions::run(
          [&] {
            opened.version = store::row_version(corrections::info(corrections::Kind::followup).table, *task);
            record = followup::task_record(*task);
          },
          this))
    return std::nullopt;
  if (!record || (record->status != PENDING && record->status != OVERDUE)) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("该随访任务已完成或已不存在"), this);
    // Rereading the lists removes the outdated row the user has just tried to act on.
    refresh();
    return std::nullopt;
  }
  opened.task = *record;
  return opened;
}

// Cancelling either question ends the action with nothing written. The version was read before the
// questions, so a change made while the user is answering is covered by it.
void FollowupPanel::reschedule() {
  const std::optional<OpenedTask> opened = opened_task();
  if (!opened) return;
  const std::optional<QString> due =
      ui::ask_text(QStringLiteral("改期"), QStringLiteral("新的到期日（YYYY-MM-DD）"), opened->task.due_date, this);
  if (!due) return;
  const std::optional<QString> reason = record_actions::ask_reason(QStringLiteral("改期"), this);
  if (!reason) return;
  if (record_actions::run(
          [&] { corrections::reschedule_task(opened->task.id, opened->version, *due, *reason, app.user); }, this))
    refresh();
}

void FollowupPanel::cancel_task() {
  const std::optional<OpenedTask> opened = opened_task();
  if (!opened) return;
  // The lists are reread only when the voiding reports success.
  if (record_actions::void_asked(app, corrections::Kind::followup, opened->task.id, opened->version, this)) refresh();
}

// Works for all three lists, unlike the actions based on opened_task(): it takes the list in which
// a row was last selected. If that selection has since been cleared, the user is asked to choose a
// task.
void FollowupPanel::show_task_history() {
  const std::optional<qint64> task = last_chosen_ ? selected_task(last_chosen_) : std::nullopt;
  if (!task) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("请选择一条随访任务"), this);
    return;
  }
  record_actions::show_history(corrections::Kind::followup, *task, this);
}

void FollowupPanel::mark_task_lost() {
  const std::optional<OpenedTask> opened = opened_task();
  if (!opened) return;
  const std::optional<QString> attempts =
      ui::ask_text(QStringLiteral("标记失访"), QStringLiteral("回访尝试次数"), {}, this);
  if (!attempts) return;
  const std::optional<qint64> n = store::digits_number(*attempts);
  // The limits are inclusive: 1 and 99 pass, 0 and 100 are refused. This also makes the narrowing
  // to int below lossless.
  if (!n || *n < 1 || *n > 99) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("回访尝试次数应为 1-99 的整数"), this);
    return;
  }
  // The notes are asked for only after the count is accepted, so an invalid count does not cost
  // the user a typed text.
  const std::optional<QString> notes = ui::ask_text(QStringLiteral("标记失访"), QStringLiteral("回访记录"), {}, this);
  if (!notes) return;
  if (record_actions::run(
          [&] { corrections::mark_lost(opened->task.id, opened->version, static_cast<int>(*n), *notes, app.user); },
          this))
    refresh();
}

// Registers a call-back for the task selected in the lost list; moving an open task into that list
// is done by mark_task_lost(). Without a selection it does nothing. If no call-back was registered
// the message is left out, but the lists are still reread to show the current state.
void FollowupPanel::mark_lost() {
  const std::optional<qint64> task = selected_task(lost_list_);
  if (!task) return;
  bool called_back = false;
  if (!db_write([&] { called_back = followup::call_back(*task); })) return;
  if (called_back) ui::info(QStringLiteral("回访"), QStringLiteral("已标记人工回访登记"), this);
  refresh();
}
