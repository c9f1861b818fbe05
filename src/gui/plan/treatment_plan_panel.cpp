/*
 * Lets the user compose a treatment plan in one form and store it for the current patient. The
 * form's inputs are the shared state: load_plan fills them from the library, the detail drop-downs
 * append lines to them, and the amend form fills them from a saved plan. save() checks them and
 * then either amends the plan chosen in amend_ or adds a new one, depending on whether amend_ has
 * an id. The constructor builds every widget before the first refresh(), which renews the choices
 * and the patient's list without clearing what was typed.
 */
#include "gui/plan/treatment_plan_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/archive/patient_records.h"
#include "core/plan/treatment_plans.h"
#include "core/reference/reference_tables.h"
#include "core/store/clock.h"
#include "core/store/oplog.h"
#include "core/store/text_rules.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/guard.h"
#include "gui/kit/input_rules.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/rows_model.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"

namespace {

QLabel* form_label(QWidget* parent, const QString& text) {
  return ui::text_label(parent, text, ui::font(10), ui::TEXT);
}

// Marks the choice show_text adds for a stage that is not offered.
constexpr int ADDED_ROLE = Qt::UserRole + 1;

// Removes the added choices other than the current one, so that a stage of
// an earlier plan does not stay on offer once another is shown or chosen.
void drop_added_choices(QComboBox* combo) {
  // Runs backwards so that a removal does not shift the items still to be checked. The current
  // index is read afresh each time, because removing an item before it moves it.
  for (int i = combo->count() - 1; i >= 0; --i)
    if (i != combo->currentIndex() && combo->itemData(i, ADDED_ROLE).toBool()) combo->removeItem(i);
}

// Shows `text` in a read-only drop-down, adding it as a choice when it is
// not one (a plan's stage that is no longer offered is still shown).
void show_text(QComboBox* combo, const QString& text) {
  // An empty stage is shown as no choice at all, never as an added blank item.
  if (text.isEmpty()) {
    combo->setCurrentIndex(-1);
    return;
  }
  int at = combo->findText(text, Qt::MatchExactly);
  if (at < 0) {
    combo->addItem(text);
    at = combo->count() - 1;
    // Marked before it becomes current, because the index change below runs drop_added_choices on
    // the stage box. If an added stage A is showing and B is added after it, B becomes current and
    // A, marked but no longer current, is removed.
    combo->setItemData(at, true, ADDED_ROLE);
  }
  combo->setCurrentIndex(at);
}

// Gives an empty text when nothing is chosen, which is also what show_text turns back into no
// choice.
QString shown_text(const QComboBox* combo) { return combo->currentIndex() < 0 ? QString() : combo->currentText(); }

// A closed drop-down whose choice appends an item would append every item
// the arrow keys or typed letters pass over; those keys open its list
// instead, where Enter chooses one item.
class OpenListOnKeys : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Returning true swallows the key, so the closed drop-down never steps through its items;
  // returning false leaves the key to the drop-down as usual.
  bool eventFilter(QObject* watched, QEvent* e) override {
    auto* combo = qobject_cast<QComboBox*>(watched);
    if (!combo || e->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(e);
    switch (key->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_Home:
      case Qt::Key_End:
        break;
      default:
        // Lets through keys that type nothing, such as Shift, those whose text is white space,
        // such as Tab, Enter and Space, and Ctrl combinations. The empty test must come first,
        // since at(0) needs a character. A typed letter falls through and opens the list.
        if (key->text().isEmpty() || key->text().at(0).isSpace() || key->modifiers() & Qt::ControlModifier)
          return false;
    }
    combo->showPopup();
    return true;
  }
};

// A labelled field of the form: its label, the input and a little room after.
void add_field(QWidget* page, QBoxLayout* lay, const QString& label, QWidget* input) {
  lay->addWidget(ui::labelled(form_label(page, label), input));
  lay->addWidget(input);
  lay->addSpacing(4);
}

}  // namespace

TreatmentPlanPanel::TreatmentPlanPanel(QWidget* container, AppState& state) : BasePanel(container, state) {
  setObjectName(QStringLiteral("TreatmentPlanPanel"));
  ui::page_header(this, QStringLiteral("标准化诊疗方案"),
                  QStringLiteral("左侧方案库双击载入，右侧个性化调方并保存至患者档案"));

  auto* body = new QWidget(this);
  auto* body_lay = new QHBoxLayout(body);
  body_lay->setContentsMargins(0, 0, 0, 0);
  body_lay->setSpacing(6);
  ui::place(this, body, {}, 1);
  build_library(body, body_lay);

  // Right: the form on a page that scrolls vertically and fits its width.
  auto* right = new QWidget(body);
  // The form has stretch 1 and the library column 0, so extra window width goes to the form alone.
  body_lay->addWidget(right, 1);
  QWidget* page = ui::add_scroll(right, false);
  page->setObjectName(QStringLiteral("plan_form"));
  QBoxLayout* lay = ui::vbox(page);
  lay->setContentsMargins(14, 4, 14, 12);
  lay->setSpacing(4);

  build_fields(page, lay);
  build_detail_groups(page, lay);
  build_detail_editor(page, lay);
  build_start_and_save(page, lay);

  // Must stay last: it uses library_, stage_, groups_, plans_ and amend_, which the build steps
  // above create.
  refresh();
}

// Left: the plan library, as wide as the plans' names, the page's full height.
void TreatmentPlanPanel::build_library(QWidget* body, QBoxLayout* body_lay) {
  library_column_ = new QWidget(body);
  library_column_->setObjectName(QStringLiteral("library_column"));
  auto* left_lay = new QVBoxLayout(library_column_);
  left_lay->setContentsMargins(8, 0, 0, 8);
  left_lay->setSpacing(0);
  ui::section(library_column_, QStringLiteral("标准化方案库"));
  library_ =
      ui::scrollable_tree(library_column_, {QStringLiteral("方案名称")},
                          ui::TreeOptions().named(QStringLiteral("标准化方案库")).margins_of({0, 4, 0, 0}).rows(18));
  library_->setObjectName(QStringLiteral("plan_library"));
  // Kept because refresh() fills the library through it and load_plan() reads the chosen row's key
  // from it.
  library_model_ = ui::rows_model(library_);
  // A double click, or Enter on the chosen row, loads the plan.
  connect(library_, &QTreeView::activated, this, ui::guarded([this] { load_plan(); }));
  body_lay->addWidget(library_column_, 0);
}

void TreatmentPlanPanel::build_fields(QWidget* page, QBoxLayout* lay) {
  name_ = new QLineEdit(page);
  name_->setObjectName(QStringLiteral("plan_name"));
  add_field(page, lay, QStringLiteral("方案名称"), name_);
  stage_ = new QComboBox(page);
  stage_->setObjectName(QStringLiteral("stage"));
  // Runs for choices by the user and for changes from code alike, so a stage added for an old plan
  // goes as soon as another stage, or none, becomes current.
  connect(stage_, &QComboBox::currentIndexChanged, stage_, [this] { drop_added_choices(stage_); });
  add_field(page, lay, QStringLiteral("分期"), stage_);
  custom_ = new QCheckBox(QStringLiteral("个性化调方(非标准)"), page);
  custom_->setObjectName(QStringLiteral("is_custom"));
  custom_->setAccessibleName(custom_->text());
  lay->addWidget(custom_);
  lay->addSpacing(4);
  reason_ = new QLineEdit(page);
  reason_->setObjectName(QStringLiteral("adjust_reason"));
  add_field(page, lay, QStringLiteral("调整原因(个性化时必填)"), reason_);
}

// The detail groups: one drop-down per kind of detail, each choice appended.
void TreatmentPlanPanel::build_detail_groups(QWidget* page, QBoxLayout* lay) {
  lay->addWidget(form_label(page, QStringLiteral("方案明细（分类下拉快速录入，选中即追加）")));
  auto* groups = new QWidget(page);
  auto* grid = new QGridLayout(groups);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(3);
  // One filter serves all the group drop-downs. Its parent is their container, so it lives as long
  // as they do.
  auto* open_list = new OpenListOnKeys(groups);
  // Ten digits wide in the label font, for example 70 pixels where a digit takes 7. It is the
  // least width a label keeps, as the Ignored policy below disregards its text's own width.
  const int label_width = QFontMetrics(ui::font(9)).horizontalAdvance(QLatin1Char('0')) * 10;
  for (int i = 0; i < static_cast<int>(reference::PLAN_DETAIL_OPTIONS.size()); ++i) {
    const QString& name = reference::PLAN_DETAIL_OPTIONS[static_cast<size_t>(i)].name;
    auto* combo = new QComboBox(groups);
    combo->setObjectName(QStringLiteral("group_%1").arg(i));
    // Long item texts never widen a column: the four stay equal.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(4);
    combo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    QLabel* label = ui::labelled(ui::text_label(groups, name, ui::font(9), ui::MUTED), combo);
    label->setMinimumWidth(label_width);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    grid->addWidget(label, 0, i);
    grid->addWidget(combo, 1, i);
    grid->setColumnStretch(i, 1);
    combo->installEventFilter(open_list);
    // activated fires only when the user chooses, even if the item is the same as before.
    // currentIndexChanged would also fire when refresh() refills the box or _append_detail sets it
    // back to no choice.
    connect(combo, &QComboBox::activated, this, ui::guarded([this, combo] { _append_detail(combo); }));
    // refresh() finds each drop-down by its group's position, so the boxes must be added in the
    // order of PLAN_DETAIL_OPTIONS, one for each group.
    groups_ << combo;
  }
  lay->addWidget(groups);
  lay->addSpacing(6);
}

void TreatmentPlanPanel::build_detail_editor(QWidget* page, QBoxLayout* lay) {
  auto* detail_bar = new QWidget(page);
  auto* bar_lay = new QHBoxLayout(detail_bar);
  bar_lay->setContentsMargins(0, 0, 0, 0);
  QLabel* detail_label = form_label(detail_bar, QStringLiteral("方案明细(可自由编辑)"));
  bar_lay->addWidget(detail_label);
  bar_lay->addStretch(1);
  QPushButton* clear = ui::btn_ghost(detail_bar, QStringLiteral("清空明细"), [this] { _clear_detail(); });
  clear->setObjectName(QStringLiteral("btn_clear_detail"));
  bar_lay->addWidget(clear);
  lay->addWidget(detail_bar);
  detail_ = new QPlainTextEdit(page);
  detail_->setObjectName(QStringLiteral("plan_details"));
  // Tab moves to the next input instead of typing a tab character into the details.
  detail_->setTabChangesFocus(true);
  detail_->setFont(ui::font(10));
  detail_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; }")
                             .arg(QLatin1String(ui::SURF), QLatin1String(ui::TEXT), QLatin1String(ui::BORDER)));
  // Eight text lines plus 12 pixels: a line spacing of 16 gives 140. Measured after setFont, so
  // that the height suits the font in use.
  detail_->setFixedHeight(QFontMetrics(detail_->font()).lineSpacing() * 8 + 12);
  ui::labelled(detail_label, detail_);
  lay->addWidget(detail_);
  lay->addSpacing(4);
}

void TreatmentPlanPanel::build_start_and_save(QWidget* page, QBoxLayout* lay) {
  start_date_ = new QLineEdit(store::today(), page);
  start_date_->setObjectName(QStringLiteral("start_date"));
  add_field(page, lay, QStringLiteral("开始日期"), start_date_);
  QPushButton* save_btn = ui::btn_primary(page, QStringLiteral("保存诊疗方案"), [this] { save(); });
  save_btn->setObjectName(QStringLiteral("btn_save_plan"));
  lay->addWidget(save_btn, 0, Qt::AlignLeft);
  lay->addSpacing(8);

  // The plans saved for the current patient, to correct one.
  ui::section(page, QStringLiteral("已保存方案"));
  plans_ = ui::scrollable_tree(page, {QStringLiteral("开始日期"), QStringLiteral("方案名称"), QStringLiteral("分期")},
                               ui::TreeOptions().named(QStringLiteral("已保存方案")).rows(5));
  plans_->setObjectName(QStringLiteral("plan_list"));
  // Takes the saved-plans tree and the save button, so both must exist by now. The last argument
  // is how it empties the form.
  amend_ = std::make_unique<record_actions::AmendForm>(corrections::Kind::plan, plans_, save_btn, this,
                                                       [this] { _reset_form(); });
  record_actions::action_bar(page, amend_->actions(
                                       app, QStringLiteral("plan"),
                                       [this](const store::Record& row) {
                                         name_->setText(row.text(QStringLiteral("plan_name")));
                                         // Goes through show_text because a saved plan may carry a
                                         // stage that STAGES no longer has; setting the text
                                         // directly would find no such item.
                                         show_text(stage_, row.text(QStringLiteral("stage")));
                                         // A record without a value here counts as not customised.
                                         custom_->setChecked(row.integer(QStringLiteral("is_custom")).value_or(0));
                                         reason_->setText(row.text(QStringLiteral("adjust_reason")));
                                         detail_->setPlainText(row.text(QStringLiteral("plan_details")));
                                         start_date_->setText(row.text(QStringLiteral("start_date")));
                                         name_->setFocus();
                                       },
                                       [this] { _fill_plan_list(); }));
  lay->addStretch(1);
}

// Renews the choices and the list of saved plans. Name, reason, details and start date are left
// alone, so a half-written plan survives it.
void TreatmentPlanPanel::refresh() {
  std::vector<ui::Row> rows;
  rows.reserve(reference::PLAN_LIBRARY.size());
  // The plan's name is both the visible cell and the row's key, by which load_plan() looks the
  // plan up.
  for (const reference::Plan& plan : reference::PLAN_LIBRARY) rows.push_back({{plan.name}, plan.name, {}, {}});
  library_model_->set_rows(std::move(rows));
  _fit_library_width();

  // Read before clear(), which would lose it. Filling an empty drop-down makes its first item
  // current, so show_text then puts the old stage back, or no choice if there was none.
  const QString stage = shown_text(stage_);
  stage_->clear();
  stage_->addItems(reference::STAGES);
  show_text(stage_, stage);
  for (size_t i = 0; i < reference::PLAN_DETAIL_OPTIONS.size(); ++i) {
    QComboBox* combo = groups_[static_cast<qsizetype>(i)];
    combo->clear();
    combo->addItems(reference::PLAN_DETAIL_OPTIONS[i].items);
    // Undoes the automatic choice of the first item. Left there, the box would look as if that
    // item had been entered.
    combo->setCurrentIndex(-1);
  }
  amend_->follow(pid());
  _fill_plan_list();
}

// Without a patient the rows stay empty and still replace the old ones, so the previous patient's
// plans do not linger. Each row's key is the record's id.
void TreatmentPlanPanel::_fill_plan_list() {
  std::vector<ui::Row> rows;
  if (const PatientId p = pid())
    for (const store::Record& r : archive::treatment_history(*p))
      rows.push_back(
          {{r.text(QStringLiteral("start_date")), r.text(QStringLiteral("plan_name")), r.text(QStringLiteral("stage"))},
           r.value(QStringLiteral("id")),
           {},
           {}});
  ui::rows_model(plans_)->set_rows(std::move(rows));
}

void TreatmentPlanPanel::_reset_form() {
  name_->clear();
  // The index change also removes a stage that was added only for the plan shown before.
  stage_->setCurrentIndex(-1);
  custom_->setChecked(false);
  reason_->clear();
  detail_->clear();
  start_date_->setText(store::today());
}

void TreatmentPlanPanel::_fit_library_width() {
  // Room for the longest name, within a third of a 1024-pixel screen's page.
  const QFontMetrics fm(library_->font());
  // Starts from the column title, so the title fits even if every plan name is shorter or the
  // library is empty.
  int widest = fm.horizontalAdvance(QStringLiteral("方案名称"));
  for (const reference::Plan& plan : reference::PLAN_LIBRARY)
    widest = std::max(widest, fm.horizontalAdvance(plan.name));
  const int bar = library_->verticalScrollBar()->sizeHint().width();
  // The text width plus 24 is held between 160 and 300, then the scroll bar and 8 pixels are
  // added. With a 16-pixel bar, a widest name of 200 gives 224 + 16 + 8 = 248, one of 100 gives
  // 184 and one of 400 gives 324.
  library_column_->setFixedWidth(std::clamp(widest + 24, 160, 300) + bar + 8);
}

// Overwrites the form with the chosen library plan, unticks the custom box and empties the reason.
// The start date and amend_ are not touched, so a plan loaded while another is being amended is
// still saved as that amendment.
void TreatmentPlanPanel::load_plan() {
  const int row = ui::selected_row(library_);
  if (row < 0) return;
  const reference::Plan* plan = reference::find_plan(library_model_->key(row).toString());
  if (!plan) return;  // removed or renamed since the list was built
  name_->setText(plan->name);
  show_text(stage_, plan->stage);
  detail_->setPlainText(plan->items);
  custom_->setChecked(false);
  reason_->clear();
}

void TreatmentPlanPanel::_append_detail(QComboBox* group) {
  // The text is copied before the drop-down is set back to no choice at the end.
  const QString item = group->currentIndex() < 0 ? QString() : group->currentText();
  if (item.isEmpty()) return;
  const QString text = ui::area_text(detail_);
  // The item starts a new line unless the details are blank: "A" and a choice of "B" give "A",
  // then "B" below it. setPlainText replaces the whole document, which also resets the undo
  // history.
  detail_->setPlainText(text.trimmed().isEmpty() ? text + item : text + QLatin1Char('\n') + item);
  // setPlainText leaves the cursor at the start; this brings it, and the view, to the item just
  // added.
  detail_->moveCursor(QTextCursor::End);
  // Back to no choice, so that the same item can be chosen again.
  group->setCurrentIndex(-1);
}

void TreatmentPlanPanel::_clear_detail() { detail_->clear(); }

// Checks the patient, name, reason, date and length in that order. The first failure returns
// before anything is written, with the form as the user left it.
void TreatmentPlanPanel::save() {
  const PatientId p = require_patient(NO_PATIENT);
  if (!p) return;
  const QString name = name_->text().trimmed();
  if (name.isEmpty()) {
    ui::warn(QStringLiteral("必填"), QStringLiteral("请填写方案名称"), this);
    return;
  }
  const bool is_custom = custom_->isChecked();
  const QString reason = reason_->text().trimmed();
  // The reason is demanded only for a customised plan, but whatever is typed there is stored in
  // either case.
  if (is_custom && reason.isEmpty()) {
    ui::warn(QStringLiteral("必填"), QStringLiteral("个性化调方需填写调整原因"), this);
    return;
  }
  // The patient side counts treatment weeks from this date: only a real date
  // in the date-text form is stored.
  const QString typed = start_date_->text().trimmed();
  // A blank date passes this check and becomes today's date below.
  if (!typed.isEmpty() && !store::is_date_text(typed)) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("开始日期须为 YYYY-MM-DD 格式的有效日期"), this);
    return;
  }
  const QString details = ui::area_text(detail_).trimmed();
  if (ui::too_long({{QStringLiteral("方案明细"), details}}, this)) return;
  const QString start = typed.isEmpty() ? store::today() : typed;
  // An id means a saved plan is being amended. This branch must return, or the same input would
  // also be added as a second plan.
  if (amend_->id()) {
    const QVariantMap values{
        {QStringLiteral("plan_name"), name},           {QStringLiteral("plan_details"), details},
        {QStringLiteral("stage"), shown_text(stage_)}, {QStringLiteral("is_custom"), is_custom ? 1 : 0},
        {QStringLiteral("adjust_reason"), reason},     {QStringLiteral("start_date"), start}};
    // The list is read again only when the amendment was stored.
    if (amend_->save(app, values)) _fill_plan_list();
    return;
  }
  const plan::Treatment t{name,
                          details,
                          shown_text(stage_),
                          is_custom,
                          reason,
                          start,
                          app.user ? app.user->integer(QStringLiteral("id")) : std::nullopt};
  // A failed write ends here, so neither the log entry nor the success message can speak of a plan
  // that was not stored.
  if (!db_write([&] { plan::add_treatment(*p, t); })) return;
  store::log_action(
      app.user, QStringLiteral("诊疗方案"), QStringLiteral("患者"),
      QStringLiteral("id=%1 %2 个性化=%3").arg(QString::number(*p), name, QString::number(is_custom ? 1 : 0)));
  ui::info(QStringLiteral("保存"), QStringLiteral("诊疗方案已保存"), this);
  // Brings the new plan into the list below; the form itself keeps its entries.
  _fill_plan_list();
}
