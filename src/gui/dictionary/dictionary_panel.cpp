/*
 * Edits the dictionaries of diseases, dermoscopy signs, treatment plans and three plain name
 * lists, one tab each. Selecting a row fills the tab's editor; a button handler checks the input,
 * changes the table in memory, calls save_and_report() to write and log it, and refills the list.
 * The tables are shared with the rest of the program, so the log's text of the old entry must be
 * taken before the edit. shown_version_ holds the dictionary version that the lists match, and
 * refresh() rebuilds them when the version held has moved on.
 */
#include "gui/dictionary/dictionary_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/dermoscopy/knowledge_base.h"
#include "core/detection/saved_assessment.h"
#include "core/dictionary/dictionary_changes.h"
#include "core/dictionary/dictionary_logic.h"
#include "core/dictionary/dictionary_store.h"
#include "core/reference/reference_tables.h"
#include "core/store/changes.h"
#include "core/store/db.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/guard.h"
#include "gui/kit/input_rules.h"
#include "gui/kit/rows_model.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"

namespace {

using namespace Qt::Literals::StringLiterals;

const QString TIP = u"提示"_s;
const QString EMPTY_NAME = u"名称不能为空"_s;
const QString DISEASE_TABLE = u"疾病分类"_s;
const QString SIGN_TABLE = u"征象分类"_s;
const QString PLAN_TABLE = u"治疗方案"_s;
// The number comes from MAX_TABLE_ENTRIES itself, so the warning follows a change of that
// constant.
const QString TABLE_FULL = u"该字典已达 %1 项上限，请先删除不再使用的条目"_s.arg(dict_store::MAX_TABLE_ENTRIES);

// How the log shows a disease's entry, a sign and a plan.
QString category_text(const QString& disease) {
  // A disease without a category gives an empty text, which would be easy to miss in the log; the
  // marker makes it visible.
  const QString category = reference::category_of(disease);
  return category.isEmpty() ? u"（未分类）"_s : category;
}
// Signs and plans are logged with their fields in a fixed order, so the texts before and after an
// edit can be compared piece by piece.
QString sign_text(const dermoscopy::SignRecord& s) {
  return dictionary::record_text({s.category, s.name, s.definition, s.typical_diseases});
}
QString plan_text(const reference::Plan& p) { return dictionary::record_text({p.name, p.disease, p.stage, p.items}); }

// One change as the operation log keeps it: the table as the editor names
// it, the entry, and the entry before and after.
struct Change {
  QString table;
  // The disease name or the sign key; for name lists and plans, the text that position_entry()
  // makes of the position.
  QString entry;
  // Holds dictionary::NO_ENTRY when an entry is added, as the next field does when one is deleted.
  QString before;
  QString after;
};

// The common step after every change to a table: write all tables to the
// dictionary file (on the server: the shared dictionary), log the change and
// say so. When the file cannot be written the change stays in effect for this
// run and the user is told that it is not kept; the next save that succeeds
// writes it with everything else. When another workstation saved the
// dictionary since this one read it, the change is dropped: the newer
// version is loaded and shown, nothing is logged, and the user is asked to
// make the change again.
void save_and_report(DictionaryPanel* panel, const AppState& app, const Change& change) {
  try {
    dict_store::snapshot_and_save();
  } catch (const dict_store::SaveConflict&) {
    try {
      // The reload can fail as well; the lists are then refilled from the tables as they stand in
      // memory.
      dict_store::take_newer_version();
    } catch (const store::DbError& e) {
      ui::error(u"数据库错误"_s, QString::fromUtf8(e.what()), panel);
    }
    // The newer version may differ in each table, so all tabs are refilled and not just the edited
    // one. The calling handler still refills its own list after this returns.
    panel->rebuild_lists();
    ui::warn(u"保存失败"_s, u"字典已被其他工作站修改，已重新载入，请重做本次修改"_s, panel);
    return;
  } catch (const dict_store::SaveError& e) {
    dictionary::log_change(app.user, change.table, change.entry, change.before, change.after);
    const QString text = store::engine() == store::Engine::Postgres
                             ? u"字典未能保存到数据库服务器，本次修改仅在本次运行中有效：%1"_s
                             : u"字典文件未能写入，本次修改仅在本次运行中有效：%1"_s;
    ui::warn(u"保存失败"_s, text.arg(QString::fromUtf8(e.what())), panel);
    return;
  }
  // Without this the next refresh() could take this panel's own save for a foreign version and
  // rebuild all the lists.
  panel->lists_are_current();  // the version just saved is the one they show
  panel->forget_typing();
  dictionary::log_change(app.user, change.table, change.entry, change.before, change.after);
  ui::info(u"已保存"_s, u"字典修改已保存并应用到系统（重新进入相关模块可见）"_s, panel);
}

// Runs an edit that may add to a table. One the dictionary could not take
// back at the next start (it holds as many entries as the loader takes) is
// refused with a warning, and nothing changes. True when the edit was made.
bool edit_within_limit(QWidget* parent, const std::function<void()>& edit) {
  try {
    // The dictionary functions enforce the limit by throwing TableFull. Callers save and log only
    // after a true result, so a refused edit leaves no trace in the log.
    edit();
    return true;
  } catch (const dictionary::TableFull&) {
    ui::warn(TIP, TABLE_FULL, parent);
    return false;
  }
}

// One tab's frame: the list in a fixed-width column at the left, the editor
// (fields from the top, then the buttons) at the right.
struct TabFrame {
  QTreeView* list;
  QWidget* editor;
};

// Builds the page and hands it to the tab widget, which owns it from then on; the returned
// pointers are for use only and must not be deleted by the caller. The editor comes with an empty
// QVBoxLayout, and add_field() and add_buttons() rely on this when they cast its layout without a
// check.
TabFrame add_tab(QTabWidget* tabs, const QString& title, const QString& object_name, int width, int rows,
                 const QStringList& headings) {
  auto* page = new QWidget;
  page->setObjectName(object_name);
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(14);

  auto* left = new QWidget(page);
  left->setFixedWidth(width);
  auto* left_lay = new QVBoxLayout(left);
  left_lay->setContentsMargins(0, 0, 0, 0);
  QTreeView* list = ui::scrollable_tree(left, headings, ui::TreeOptions().named(title).rows(rows));
  list->setObjectName(u"list"_s);
  row->addWidget(left);

  auto* editor = new QWidget(page);
  auto* fields = new QVBoxLayout(editor);
  fields->setContentsMargins(0, 0, 0, 0);
  fields->setSpacing(3);
  // Only the editor stretches; a wider window leaves the list column at its fixed width.
  row->addWidget(editor, 1);

  tabs->addTab(page, title);
  return {list, editor};
}

// A field of an editor: its label above it, 6 pixels below the field before.
template <typename W>
W* add_field(QWidget* editor, const QString& label, W* input, const QString& object_name) {
  auto* lay = static_cast<QVBoxLayout*>(editor->layout());
  // An editor that is still empty gets no gap, so its first label sits level with the top of the
  // list.
  if (lay->count() > 0) lay->addSpacing(6);
  QLabel* l = ui::text_label(editor, label, ui::font(10), ui::TEXT);
  lay->addWidget(l);
  // The inputs are created without a parent; from here on the editor owns and deletes them.
  input->setParent(editor);
  input->setObjectName(object_name);
  ui::labelled(l, input);
  lay->addWidget(input);
  return input;
}

QComboBox* read_only_combo() {
  auto* c = new QComboBox;
  c->setEditable(false);
  return c;
}

// A multi-line text area `lines` lines high.
QPlainTextEdit* text_area(int lines) {
  auto* t = new QPlainTextEdit;
  t->setFont(ui::font(10));
  // Tab moves on to the next field, as it does in the one-line inputs, instead of typing a tab
  // character.
  t->setTabChangesFocus(true);
  // The frame and the document margin count on both sides, and 4 pixels are added as slack. With a
  // line spacing of 16, a frame width of 1 and a margin of 4, five lines need 5 * 16 + 2 * (1 + 4)
  // + 4 = 94 pixels.
  const int frame = 2 * (t->frameWidth() + static_cast<int>(t->document()->documentMargin()));
  t->setFixedHeight(lines * t->fontMetrics().lineSpacing() + frame + 4);
  return t;
}

// A button of a tab's editor, named for automation: "btn_{action}_{table}"
// ("btn_add_medication").
QPushButton* named(QPushButton* b, const QString& action, const QString& tab_name) {
  // mid(4) cuts off the four characters of "tab_", so "save" with "tab_sign" gives
  // "btn_save_sign". A tab name without that prefix would lose the start of its own name.
  b->setObjectName(u"btn_%1_%2"_s.arg(action, QStringView(tab_name).mid(4)));
  return b;
}

// The editor's button row, placed from the left, and the tab's note in muted
// text 12 pixels below it when there is one.
void add_buttons(QWidget* editor, std::initializer_list<QPushButton*> buttons, const QString& note = {}) {
  auto* lay = static_cast<QVBoxLayout*>(editor->layout());
  auto* bar = new QWidget(editor);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 10, 0, 0);
  row->setSpacing(8);
  for (QPushButton* b : buttons) {
    // The buttons arrive without a parent, and the bar takes ownership of them here.
    b->setParent(bar);
    row->addWidget(b);
  }
  row->addStretch(1);
  lay->addWidget(bar);
  if (!note.isEmpty()) {
    lay->addSpacing(12);
    QLabel* n = ui::text_label(editor, note, ui::font(9), ui::MUTED);
    n->setObjectName(u"note"_s);
    n->setWordWrap(true);
    lay->addWidget(n);
  }
  // The stretch takes the height left over and keeps the fields packed at the top. Whatever is
  // added to the editor later would land below it, so this function is called last when a tab's
  // editor is built.
  lay->addStretch(1);
}

// Fills a read-only drop-down with `choices` and shows `value`: none when it
// is empty, otherwise its item, added at the end when it is not offered (a
// stored value that the dictionary no longer holds is shown and kept).
void show_choices(QComboBox* combo, const QStringList& choices, const QString& value) {
  // This also discards the current choice. A caller that wants to keep it passes currentText(),
  // which is a copy and outlives the clearing.
  combo->clear();
  combo->addItems(choices);
  // With the choices A and B and the value C, findText() gives -1, C is appended, and the index
  // becomes 3 - 1 = 2. An empty value keeps -1, which leaves the drop-down without a choice.
  int at = value.isEmpty() ? -1 : combo->findText(value, Qt::MatchExactly);
  if (at < 0 && !value.isEmpty()) {
    combo->addItem(value);
    at = combo->count() - 1;
  }
  combo->setCurrentIndex(at);
}

// Refills a list with `rows` and selects the row whose key is `select`, if any.
void fill_list(QTreeView* list, std::vector<ui::Row> rows, const QVariant& select = {}) {
  ui::RowsModel* model = ui::rows_model(list);
  model->set_rows(std::move(rows));
  // Rows are found again by key, so a selection can survive a refill that moves them. When this
  // changes the selection, the handler bound by on_select() loads the entry into the editor
  // fields.
  if (select.isValid()) ui::select_row(list, model->find_key(select));
}

// The key of the selected row, or an invalid value when none is selected.
QVariant selected_key(const QTreeView* list) {
  const int row = ui::selected_row(list);
  return row < 0 ? QVariant() : ui::rows_model(list)->key(row);
}

// The answer to a one-line prompt, trimmed; empty when cancelled.
QString ask_trimmed(const QString& title, const QString& prompt, QWidget* parent) {
  // A cancelled prompt and one that holds only spaces both come back empty, so callers cannot tell
  // them apart.
  return ui::ask_text(title, prompt, {}, parent).value_or(QString()).trimmed();
}

// The first steps of every delete: a warning when nothing is selected (none
// when `none_selected` is empty), then the question. True when the user
// agreed to delete the selected entry.
bool confirm_delete(QWidget* parent, bool selected, const QString& none_selected, const QString& question) {
  if (!selected) {
    if (!none_selected.isEmpty()) ui::warn(TIP, none_selected, parent);
    return false;
  }
  return ui::confirm(u"确认删除"_s, question, parent);
}

// Call this once the list has its model: the selection model belongs to it, and a view that is
// given another model gets a new selection model that this connection does not hear. The
// connection ends when the context object is destroyed.
void on_select(QTreeView* list, QObject* context, std::function<void()> handler) {
  QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, context,
                   ui::guarded(std::move(handler)));
}

// How the three name-list tabs differ; everything else they share.
struct NameListKind {
  // Also the source of the button names, so it must start with "tab_"; see named().
  QString object_name;
  // Besides heading the tab, this is the table's name in the operation log.
  QString title;
  dictionary::NameList table;
  QString label;           // field label and list heading
  QString none_on_save;    // warning when saving with nothing selected
  QString none_on_delete;  // warning when deleting with nothing selected; empty: nothing happens
  QString add_title;
  QString add_prompt;
  QString duplicate;
  QString delete_question;  // %1: the name
  QString note;
};

}  // namespace

// A tab that edits one list of unique names in place.
class DictionaryPanel::NameListTab {
 public:
  // The button and list handlers capture this object, so it must outlive the widgets; the panel's
  // destructor sees to that by deleting the tab widget first. The kind is moved into kind_ before
  // the body runs, so the body must read kind_ and not the parameter.
  NameListTab(DictionaryPanel* panel, QTabWidget* tabs, NameListKind kind) : panel_(panel), kind_(std::move(kind)) {
    const TabFrame frame = add_tab(tabs, kind_.title, kind_.object_name, 320, 22, {kind_.label});
    list_ = frame.list;
    entry_ = add_field(frame.editor, kind_.label, new QLineEdit, u"name_entry"_s);
    add_buttons(frame.editor,
                {named(ui::btn_primary(nullptr, u"保存修改"_s, [this] { save(); }), u"save"_s, kind_.object_name),
                 named(ui::btn_ghost(nullptr, u"新增"_s, [this] { add(); }), u"add"_s, kind_.object_name),
                 named(ui::btn_ghost(nullptr, u"删除选中"_s, [this] { remove(); }), u"delete"_s, kind_.object_name)},
                kind_.note);
    on_select(list_, panel_, [this] { select(); });
    rebuild();
  }

  // The name itself is the row's key, which works because save() and add() refuse duplicates.
  // Called without a key, this leaves no row selected by the refill.
  void rebuild(const QVariant& select = {}) {
    std::vector<ui::Row> rows;
    for (const QString& name : dictionary::names(kind_.table)) rows.push_back({{name}, name, {}, {}});
    fill_list(list_, std::move(rows), select);
  }

  QVariant current_key() const { return selected_key(list_); }

  void select() {
    const QVariant key = selected_key(list_);
    // With nothing selected the field keeps its text, so a refill of the list does not wipe what
    // is being typed.
    if (key.isValid()) entry_->setText(key.toString());
  }

  void save() {
    const int at = selected_index();
    if (at < 0) {
      ui::warn(TIP, kind_.none_on_save, panel_);
      return;
    }
    if (ui::entry_too_long(panel_, panel_)) return;
    const QString name = entry_->text().trimmed();
    if (name.isEmpty()) {
      ui::warn(TIP, EMPTY_NAME, panel_);
      return;
    }
    // The entry's own position is passed along so that it does not count as its own duplicate;
    // otherwise saving a name unchanged would be refused.
    if (dictionary::find_trimmed(dictionary::names(kind_.table), name, at) >= 0) {
      ui::warn(TIP, kind_.duplicate, panel_);
      return;
    }
    const QString before = dictionary::names(kind_.table).value(at);
    // A rename replaces an entry and does not lengthen the table, so it needs no limit check,
    // unlike add().
    dictionary::rename(kind_.table, at, name);
    save_and_report(panel_, panel_->app, {kind_.title, dictionary::position_entry(at), before, name});
    // The key changes along with the name, so the row is looked up again under the new one.
    rebuild(name);
  }

  void add() {
    const QString name = ask_trimmed(kind_.add_title, kind_.add_prompt, panel_);
    if (name.isEmpty()) return;
    if (dictionary::find_trimmed(dictionary::names(kind_.table), name) >= 0) {
      ui::warn(TIP, kind_.duplicate, panel_);
      return;
    }
    if (!edit_within_limit(panel_, [&] { dictionary::add_name(kind_.table, name); })) return;
    // The new name stands at the end of the table by now: when it is the sixth, its position is 6
    // - 1 = 5.
    save_and_report(panel_, panel_->app,
                    {kind_.title, dictionary::position_entry(dictionary::names(kind_.table).size() - 1),
                     dictionary::NO_ENTRY, name});
    rebuild();
  }

  void remove() {
    const int at = selected_index();
    // The question is put together even when nothing is selected. value() then returns an empty
    // string for position -1, where at() would be out of range; confirm_delete() returns false
    // before asking.
    if (!confirm_delete(panel_, at >= 0, kind_.none_on_delete,
                        kind_.delete_question.arg(dictionary::names(kind_.table).value(at))))
      return;
    const QString before = dictionary::names(kind_.table).value(at);
    dictionary::delete_name(kind_.table, at);
    save_and_report(panel_, panel_->app, {kind_.title, dictionary::position_entry(at), before, dictionary::NO_ENTRY});
    rebuild();
  }

 private:
  // The table position of the selected name, or -1.
  int selected_index() const {
    // The position is looked up in the table at each call and not remembered from the list. The
    // result is -1 both when nothing is selected and when the selected name is no longer in the
    // table, and callers treat the two alike.
    const QVariant key = selected_key(list_);
    return key.isValid() ? static_cast<int>(dictionary::names(kind_.table).indexOf(key.toString())) : -1;
  }

  // Not owned. It is the parent of the dialogs and the context of the selection handler, and its
  // app supplies the user for the log.
  DictionaryPanel* panel_;
  NameListKind kind_;
  QTreeView* list_ = nullptr;
  QLineEdit* entry_ = nullptr;
};

// The order of the build calls is the order of the tabs on screen, which is why the name-list tabs
// are created between and after the others. Each tab fills its own list as it is built.
DictionaryPanel::DictionaryPanel(QWidget* container, AppState& state) : BasePanel(container, state) {
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  ui::page_header(
      this, u"字典管理"_s,
      u"维护基础字典：疾病分类 / 皮肤镜征象分类 / 药品 / 治疗方案 / 物理治疗 / 护理养护；修改即时生效并持久化，重新进入相关模块即可见"_s);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(u"dictionary_tabs"_s);
  tabs_->setAccessibleName(u"字典"_s);
  lay->addWidget(tabs_, 1);

  build_disease_tab();
  build_sign_tab();
  name_tabs_.push_back(std::make_unique<NameListTab>(
      this, tabs_,
      NameListKind{u"tab_medication"_s, u"药品"_s, dictionary::NameList::medications, u"药品名称"_s, u"请先选择药品"_s,
                   u"请先选择药品"_s, u"新增药品"_s, u"请输入药品名称："_s, u"该药品已存在"_s,
                   u"确定删除药品「%1」？"_s, u"药品字典同步用于「诊疗方案」录入的药物治疗下拉项。"_s}));
  build_plan_tab();
  // This tab and the next leave none_on_delete empty, so pressing delete with nothing selected
  // does nothing there, while the medication tab gives a warning.
  name_tabs_.push_back(
      std::make_unique<NameListTab>(this, tabs_,
                                    NameListKind{u"tab_physio"_s,
                                                 u"物理治疗"_s,
                                                 dictionary::NameList::physio_items,
                                                 u"物理治疗项目"_s,
                                                 u"请先选择项目"_s,
                                                 {},
                                                 u"新增物理治疗"_s,
                                                 u"请输入物理治疗项目名称："_s,
                                                 u"该项目已存在"_s,
                                                 u"确定删除「%1」？"_s,
                                                 u"物理治疗字典同步用于「诊疗方案」录入的物理治疗下拉项。"_s}));
  name_tabs_.push_back(
      std::make_unique<NameListTab>(this, tabs_,
                                    NameListKind{u"tab_nursing"_s,
                                                 u"护理养护"_s,
                                                 dictionary::NameList::nursing_items,
                                                 u"护理养护项目"_s,
                                                 u"请先选择项目"_s,
                                                 {},
                                                 u"新增护理养护"_s,
                                                 u"请输入护理养护项目名称："_s,
                                                 u"该项目已存在"_s,
                                                 u"确定删除「%1」？"_s,
                                                 u"护理养护字典同步用于「诊疗方案」录入的护理/养护下拉项。"_s}));
}

// Members such as name_tabs_ are destroyed only after this body has run. Deleting the widgets here
// therefore happens while the objects captured by their handlers still exist.
DictionaryPanel::~DictionaryPanel() {
  // The tabs go first, while every handler bound to their lists and buttons
  // (this panel's and the name-list tabs') can still run safely.
  delete tabs_;
}

void DictionaryPanel::refresh() {
  // Another workstation's version, taken in since the lists were filled.
  if (dict_store::version_held() != shown_version_) rebuild_lists();
  // Done even when no list was rebuilt: after a disease is added or deleted and saved, only the
  // disease list is refilled, and the plan tab's drop-down catches up here or when a plan is
  // selected.
  fill_plan_choices();
}

// One versions table stands for the whole dictionary, so this panel answers to changes of that
// table and no other.
bool DictionaryPanel::shows_change(const store::Change& change) const {
  return change.table == QLatin1String(dict_store::VERSIONS_TABLE);
}

// Each selected key is read before its list is refilled, since replacing the rows loses the
// selection. The version is noted last, when the lists do show the tables now held.
void DictionaryPanel::rebuild_lists() {
  rebuild_diseases(selected_key(disease_list_));
  rebuild_signs(selected_key(sign_list_));
  rebuild_plans(selected_key(plan_list_));
  for (const auto& tab : name_tabs_) tab->rebuild(tab->current_key());
  fill_plan_choices();
  lists_are_current();
}

void DictionaryPanel::lists_are_current() { shown_version_ = dict_store::version_held(); }

// ---------------------------------------------------------------- diseases

void DictionaryPanel::build_disease_tab() {
  // The disease name is shown as a label and not as an input: plans refer to a disease by its
  // name, so only the category can be edited here.
  const TabFrame frame = add_tab(tabs_, u"疾病分类"_s, u"tab_disease"_s, 360, 22, {u"病种"_s, u"分类"_s});
  disease_list_ = frame.list;
  auto* lay = static_cast<QVBoxLayout*>(frame.editor->layout());
  lay->addWidget(ui::text_label(frame.editor, u"选中病种："_s, ui::font(10), ui::TEXT));
  disease_name_ = ui::text_label(frame.editor, u"（未选择）"_s, ui::FONT_B(), ui::TEXT);
  disease_name_->setObjectName(u"disease_name"_s);
  disease_name_->setWordWrap(true);
  lay->addWidget(disease_name_);
  disease_category_ = add_field(frame.editor, u"分类"_s, read_only_combo(), u"category"_s);
  // The empty value leaves the drop-down without a choice until a disease is selected, and
  // save_disease() refuses to save in that state.
  show_choices(disease_category_, dict_store::DISEASE_CATEGORIES, {});
  add_buttons(
      frame.editor,
      {named(ui::btn_primary(nullptr, u"保存分类"_s, [this] { save_disease(); }), u"save"_s, u"tab_disease"_s),
       named(ui::btn_ghost(nullptr, u"新增病种"_s, [this] { add_disease(); }), u"add"_s, u"tab_disease"_s),
       named(ui::btn_ghost(nullptr, u"删除选中"_s, [this] { delete_disease(); }), u"delete"_s, u"tab_disease"_s)},
      u"注：病种名称关联诊疗方案库与皮肤镜特征谱，故名称不可直接改名，仅可调整分类或新增 / 删除病种。"_s);
  on_select(disease_list_, this, [this] { select_disease(); });
  rebuild_diseases();
}

// The name serves as the key too, so the selection to restore is given as a disease name.
void DictionaryPanel::rebuild_diseases(const QVariant& select) {
  std::vector<ui::Row> rows;
  for (const QString& name : reference::DISEASE_TYPES)
    rows.push_back({{name, reference::category_of(name)}, name, {}, {}});
  fill_list(disease_list_, std::move(rows), select);
}

void DictionaryPanel::select_disease() {
  const QVariant key = selected_key(disease_list_);
  if (!key.isValid()) return;
  disease_name_->setText(key.toString());
  // A stored category outside the fixed choices is added to the drop-down, so selecting a disease
  // and saving it again does not change its category unnoticed.
  show_choices(disease_category_, dict_store::DISEASE_CATEGORIES, reference::category_of(key.toString()));
}

void DictionaryPanel::save_disease() {
  const QVariant key = selected_key(disease_list_);
  if (!key.isValid()) {
    ui::warn(TIP, u"请先选择病种"_s, this);
    return;
  }
  // A disease that has no category yet shows an empty drop-down, and a choice must be made before
  // it can be saved.
  if (disease_category_->currentIndex() < 0) {
    ui::warn(TIP, u"请选择分类"_s, this);
    return;
  }
  const QString before = category_text(key.toString());
  // Giving a category to a disease that had none may add an entry, so this save also runs under
  // the table limit.
  if (!edit_within_limit(this,
                         [&] { dictionary::set_disease_category(key.toString(), disease_category_->currentText()); }))
    return;
  // The last text is read back from the table after the edit, so the log shows the category that
  // is now in effect.
  save_and_report(this, app, {DISEASE_TABLE, key.toString(), before, category_text(key.toString())});
  rebuild_diseases(key);
}

// The prompt asks only for a name; the category is chosen afterwards in the editor. The duplicate
// check runs before the table is touched, so a refused name needs no undoing.
void DictionaryPanel::add_disease() {
  const QString name = ask_trimmed(u"新增病种"_s, u"请输入病种名称："_s, this);
  if (name.isEmpty()) return;
  if (dictionary::find_trimmed(reference::DISEASE_TYPES, name) >= 0) {
    ui::warn(TIP, u"该病种已存在"_s, this);
    return;
  }
  if (!edit_within_limit(this, [&] { dictionary::add_disease(name); })) return;
  save_and_report(this, app, {DISEASE_TABLE, name, dictionary::NO_ENTRY, category_text(name)});
  rebuild_diseases();
}

void DictionaryPanel::delete_disease() {
  const QVariant key = selected_key(disease_list_);
  if (!confirm_delete(this, key.isValid(), u"请先选择病种"_s, u"确定删除病种「%1」？"_s.arg(key.toString()))) return;
  // The category has to be read while the disease is still in the table.
  const QString before = category_text(key.toString());
  dictionary::delete_disease(key.toString());
  save_and_report(this, app, {DISEASE_TABLE, key.toString(), before, dictionary::NO_ENTRY});
  rebuild_diseases();
}

// ---------------------------------------------------------------- signs

void DictionaryPanel::build_sign_tab() {
  const TabFrame frame = add_tab(tabs_, u"征象分类"_s, u"tab_sign"_s, 440, 24, {u"标识"_s, u"类别"_s, u"名称"_s});
  sign_list_ = frame.list;
  auto* lay = static_cast<QVBoxLayout*>(frame.editor->layout());
  lay->addWidget(ui::text_label(frame.editor, u"标识(key)"_s, ui::font(10), ui::TEXT));
  // The key is a label because it identifies the sign and stays fixed once the sign exists; its
  // text can still be selected and copied with the mouse.
  sign_key_ = ui::text_label(frame.editor, QString(), ui::FONT_B(), ui::TEXT);
  sign_key_->setObjectName(u"sign_key"_s);
  sign_key_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lay->addWidget(sign_key_);
  sign_category_ = add_field(frame.editor, u"类别"_s, read_only_combo(), u"sign_category"_s);
  show_choices(sign_category_, dict_store::SIGN_CATEGORIES, {});
  sign_name_ = add_field(frame.editor, u"名称"_s, new QLineEdit, u"sign_name"_s);
  sign_definition_ = add_field(frame.editor, u"定义 / 病理基础"_s, text_area(5), u"sign_definition"_s);
  sign_typical_ = add_field(frame.editor, u"典型疾病"_s, new QLineEdit, u"sign_typical"_s);
  add_buttons(frame.editor,
              {named(ui::btn_primary(nullptr, u"保存修改"_s, [this] { save_sign(); }), u"save"_s, u"tab_sign"_s),
               named(ui::btn_ghost(nullptr, u"新增征象"_s, [this] { add_sign(); }), u"add"_s, u"tab_sign"_s),
               named(ui::btn_ghost(nullptr, u"删除选中"_s, [this] { delete_sign(); }), u"delete"_s, u"tab_sign"_s)});
  on_select(sign_list_, this, [this] { select_sign(); });
  rebuild_signs();
}

// Signs are identified by key and not by name, so two signs with the same name remain separate
// rows.
void DictionaryPanel::rebuild_signs(const QVariant& select) {
  std::vector<ui::Row> rows;
  for (const auto& [key, sign] : dermoscopy::DERMOSCOPY_SIGNS)
    rows.push_back({{key, sign.category, sign.name}, key, {}, {}});
  fill_list(sign_list_, std::move(rows), select);
}

void DictionaryPanel::select_sign() {
  const QVariant key = selected_key(sign_list_);
  if (!key.isValid()) return;
  const dermoscopy::SignRecord* sign = dermoscopy::DERMOSCOPY_SIGNS.find(key.toString());
  // The list may still show a key that the table no longer holds; the editor then keeps its
  // contents.
  if (!sign) return;
  sign_key_->setText(key.toString());
  show_choices(sign_category_, dict_store::SIGN_CATEGORIES, sign->category);
  sign_name_->setText(sign->name);
  sign_definition_->setPlainText(sign->definition);
  sign_typical_->setText(sign->typical_diseases);
}

// Checks the fields first, then lets the user weigh the effect on saved detections, and only then
// changes the table. A return before the edit leaves the dictionary as it was.
void DictionaryPanel::save_sign() {
  const QVariant key = selected_key(sign_list_);
  // The key must still be in the table as well as selected, because its record is dereferenced
  // further down for the log.
  if (!key.isValid() || !dermoscopy::DERMOSCOPY_SIGNS.contains(key.toString())) {
    ui::warn(TIP, u"请先选择征象"_s, this);
    return;
  }
  if (ui::entry_too_long(this, this)) return;
  const QString name = sign_name_->text().trimmed();
  if (name.isEmpty()) {
    ui::warn(TIP, EMPTY_NAME, this);
    return;
  }
  const QString definition = ui::area_text(sign_definition_).trimmed();
  if (ui::too_long({{u"定义 / 病理基础"_s, definition}}, this)) return;
  const dermoscopy::SignRecord record{sign_category_->currentText(), name, definition, sign_typical_->text().trimmed()};
  // The edit is tried on a copy of the whole table, so that accept_impact() can work out its
  // effect while the live table is unchanged. If the user declines, the copy is simply dropped.
  util::OrderedMap<dermoscopy::SignRecord> edited = dermoscopy::DERMOSCOPY_SIGNS;
  edited.insert_or_assign(key.toString(), record);
  if (!accept_impact(edited)) return;
  const QString before = sign_text(*dermoscopy::DERMOSCOPY_SIGNS.find(key.toString()));
  if (!edit_within_limit(this, [&] { dictionary::save_sign(key.toString(), record); })) return;
  save_and_report(this, app, {SIGN_TABLE, key.toString(), before, sign_text(record)});
  // Saving leaves the key as it was, so the same row is selected again.
  rebuild_signs(key);
}

void DictionaryPanel::add_sign() {
  const QString key = ask_trimmed(u"新增征象"_s, u"请输入标识(key，英文或拼音，无空格)："_s, this);
  if (key.isEmpty()) return;
  // Checked before the second prompt, so the user does not type a name for a key that is refused
  // anyway.
  if (dictionary::is_sign_key(key)) {
    ui::warn(TIP, u"该标识已存在"_s, this);
    return;
  }
  const QString answer = ask_trimmed(u"新增征象"_s, u"请输入名称："_s, this);
  // Leaving the second prompt empty or cancelling it does not stop the addition; the key then
  // doubles as the name. Entering "dots" and no name adds a sign "dots" that is also called
  // "dots".
  if (!edit_within_limit(this, [&] { dictionary::add_sign(key, answer.isEmpty() ? key : answer); })) return;
  // The record is read back from the table, so the log shows it as stored and not just as typed.
  save_and_report(this, app,
                  {SIGN_TABLE, key, dictionary::NO_ENTRY, sign_text(*dermoscopy::DERMOSCOPY_SIGNS.find(key))});
  rebuild_signs();
}

void DictionaryPanel::delete_sign() {
  const QVariant key = selected_key(sign_list_);
  if (!confirm_delete(this, key.isValid(), u"请先选择征象"_s, u"确定删除征象「%1」？"_s.arg(key.toString()))) return;
  const dermoscopy::SignRecord* sign = dermoscopy::DERMOSCOPY_SIGNS.find(key.toString());
  if (!sign) return;
  // As in save_sign(), the deletion is first made on a copy to learn how many saved detections it
  // would affect.
  util::OrderedMap<dermoscopy::SignRecord> edited = dermoscopy::DERMOSCOPY_SIGNS;
  edited.erase(key.toString());
  if (!accept_impact(edited)) return;
  // sign points into the live table, so its text must be taken before the deletion makes the
  // pointer invalid.
  const QString before = sign_text(*sign);
  dictionary::delete_sign(key.toString());
  save_and_report(this, app, {SIGN_TABLE, key.toString(), before, dictionary::NO_ENTRY});
  rebuild_signs();
}

// An edit of the sign dictionary changes today's opinion of the saved
// detections that tick the signs it touches: say how many first, and let the
// user step back. The opinions kept at save time stay as they are.
bool DictionaryPanel::accept_impact(const util::OrderedMap<dermoscopy::SignRecord>& edited) {
  int changed = 0;
  // If the count cannot be obtained the edit is not made, since the user would be agreeing without
  // knowing its effect.
  if (!db_write([&] { changed = detection::detections_changed_by(edited); }, u"数据库错误"_s)) return false;
  // With no detection affected the edit goes ahead without a question; with 3 affected, the
  // question names 3.
  if (changed == 0) return true;
  return ui::confirm(
      u"确认修改"_s,
      u"该修改会改变 %1 条已保存检测记录的当前评估结果（保存时的评估结果不受影响）。是否继续？"_s.arg(changed), this);
}

// ---------------------------------------------------------------- plans

void DictionaryPanel::build_plan_tab() {
  const TabFrame frame = add_tab(tabs_, u"治疗方案"_s, u"tab_plan"_s, 440, 22, {u"方案名"_s, u"病种"_s, u"分期"_s});
  plan_list_ = frame.list;
  plan_name_ = add_field(frame.editor, u"方案名"_s, new QLineEdit, u"plan_name"_s);
  plan_disease_ = add_field(frame.editor, u"病种"_s, read_only_combo(), u"plan_disease"_s);
  plan_stage_ = add_field(frame.editor, u"分期"_s, read_only_combo(), u"plan_stage"_s);
  plan_items_ = add_field(frame.editor, u"方案明细项"_s, text_area(6), u"plan_items"_s);
  add_buttons(frame.editor,
              {named(ui::btn_primary(nullptr, u"保存修改"_s, [this] { save_plan(); }), u"save"_s, u"tab_plan"_s),
               named(ui::btn_ghost(nullptr, u"新增方案"_s, [this] { add_plan(); }), u"add"_s, u"tab_plan"_s),
               named(ui::btn_ghost(nullptr, u"删除选中"_s, [this] { delete_plan(); }), u"delete"_s, u"tab_plan"_s)});
  on_select(plan_list_, this, [this] { select_plan(); });
  // Both drop-downs are empty at this point, so their current text is empty too and neither shows
  // a choice after the filling.
  fill_plan_choices();
  rebuild_plans();
}

// Passing the current text back in keeps the user's choice across the refill, even one that the
// table has since lost, because show_choices() adds a missing value at the end.
void DictionaryPanel::fill_plan_choices() {
  show_choices(plan_disease_, reference::DISEASE_TYPES, plan_disease_->currentText());
  show_choices(plan_stage_, reference::STAGES, plan_stage_->currentText());
}

// The position in the library is the key, since nothing here requires plan names to be unique.
// Keys therefore hold only until the library changes: when the plan at position 2 is deleted, the
// one from position 3 takes its place. That is why the list is refilled after each edit.
void DictionaryPanel::rebuild_plans(const QVariant& select) {
  std::vector<ui::Row> rows;
  for (size_t i = 0; i < reference::PLAN_LIBRARY.size(); ++i) {
    const reference::Plan& plan = reference::PLAN_LIBRARY[i];
    rows.push_back({{plan.name, plan.disease, plan.stage}, static_cast<qlonglong>(i), {}, {}});
  }
  fill_list(plan_list_, std::move(rows), select);
}

void DictionaryPanel::select_plan() {
  const QVariant key = selected_key(plan_list_);
  if (!key.isValid()) return;
  const reference::Plan& plan = reference::PLAN_LIBRARY.at(key.toULongLong());
  plan_name_->setText(plan.name);
  // If the plan names a disease that is not in the table, that name is added to the drop-down, so
  // saving the plan keeps it unless another is picked.
  show_choices(plan_disease_, reference::DISEASE_TYPES, plan.disease);
  show_choices(plan_stage_, reference::STAGES, plan.stage);
  plan_items_->setPlainText(plan.items);
}

void DictionaryPanel::save_plan() {
  const QVariant key = selected_key(plan_list_);
  if (!key.isValid()) {
    ui::warn(TIP, u"请先选择方案"_s, this);
    return;
  }
  if (ui::entry_too_long(this, this)) return;
  const QString items = ui::area_text(plan_items_).trimmed();
  if (ui::too_long({{u"方案明细项"_s, items}}, this)) return;
  const QString before = plan_text(reference::PLAN_LIBRARY.at(key.toULongLong()));
  // The values follow the field order of reference::Plan: name, disease, stage, items. The plan is
  // replaced at its position and the library does not grow, so no limit check is needed.
  dictionary::save_plan(key.toULongLong(), {plan_name_->text().trimmed(), plan_disease_->currentText(),
                                            plan_stage_->currentText(), items});
  save_and_report(this, app,
                  {PLAN_TABLE, dictionary::position_entry(key.toLongLong()), before,
                   plan_text(reference::PLAN_LIBRARY.at(key.toULongLong()))});
  // A save does not move the plan, so the same position selects it again.
  rebuild_plans(key);
}

void DictionaryPanel::add_plan() {
  const QString name = ask_trimmed(u"新增方案"_s, u"请输入方案名："_s, this);
  if (name.isEmpty()) return;
  if (!edit_within_limit(this, [&] {
        // A new plan starts with the first disease and the first stage and no items, to be
        // completed in the editor. value(0) gives an empty text when the disease table is empty,
        // while first() requires that there is at least one stage.
        dictionary::add_plan({name, reference::DISEASE_TYPES.value(0), reference::STAGES.first(), {}});
      }))
    return;
  // The plan was added at the end, so its position is the size less one. The size is made signed
  // before the subtraction.
  save_and_report(this, app,
                  {PLAN_TABLE, dictionary::position_entry(static_cast<qsizetype>(reference::PLAN_LIBRARY.size()) - 1),
                   dictionary::NO_ENTRY, plan_text(reference::PLAN_LIBRARY.back())});
  rebuild_plans();
}

void DictionaryPanel::delete_plan() {
  const QVariant key = selected_key(plan_list_);
  if (!confirm_delete(this, key.isValid(), u"请先选择方案"_s, u"确定删除该方案？"_s)) return;
  // Must come before the deletion, after which this position belongs to the following plan or to
  // none.
  const QString before = plan_text(reference::PLAN_LIBRARY.at(key.toULongLong()));
  dictionary::delete_plan(key.toULongLong());
  save_and_report(this, app, {PLAN_TABLE, dictionary::position_entry(key.toLongLong()), before, dictionary::NO_ENTRY});
  rebuild_plans();
}
