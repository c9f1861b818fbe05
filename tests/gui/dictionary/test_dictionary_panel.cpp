// The dictionary editor driven as a user would: choose rows, fill fields,
// click buttons, answer its prompts; every box recorded.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/dermoscopy/knowledge_base.h"
#include "core/detection/saved_assessment.h"
#include "core/dictionary/dictionary_edit.h"
#include "core/dictionary/dictionary_store.h"
#include "core/reference/reference_tables.h"
#include "core/store/db.h"
#include "gui/archive/patient_archive_panel.h"
#include "gui/detection/detection_panel.h"
#include "gui/dictionary/dictionary_panel.h"
#include "gui/kit/rows_model.h"
#include "gui/kit/widgets.h"
#include "gui/medication/medication_panel.h"
#include "gui/plan/treatment_plan_panel.h"
#include "gui/shell/app_state.h"
#include "support/find_child.h"
#include "support/table_fixture.h"
#include "support/workflow_fixture.h"

namespace {

using Json = nlohmann::ordered_json;
using reference::DISEASE_TYPES;
using reference::MEDICATIONS;
using reference::PLAN_LIBRARY;

// saved() compares the success box with this text in full, so a change of the panel's wording has
// to be made here too.
const QString SAVED_TEXT = QStringLiteral("字典修改已保存并应用到系统（重新进入相关模块可见）");

// Opens the panel on the built-in dictionary and offers helpers that work by tab name and visible
// text. The dictionary tables are global to the process, and the panel edits them directly, so
// they are reset both before and after each test.
class DictionaryPanelTest : public WorkflowFixture<DictionaryPanel> {
 protected:
  void SetUp() override {
    WorkflowFixture::SetUp();
    // The reset must come before open(): the panel fills its lists and drop-downs from the tables
    // and does not follow later changes until it is refreshed.
    dict_store::reset_to_builtin();
    open({1100, 760});
  }
  void TearDown() override {
    WorkflowFixture::TearDown();
    // Without this second reset, a test of another fixture in the same process would start from
    // the tables the last dictionary test left behind.
    dict_store::reset_to_builtin();
  }

  QWidget* tab(const QString& name) const { return find_child<QWidget>(panel, name); }
  template <typename W>
  W* in(const QString& tab_name, const QString& name) const {
    // The search starts at the tab and not at the panel, because object names repeat: "list"
    // exists in several tabs, and "name_entry" in the medication, physio and nursing style tabs
    // alike may mean another field.
    return find_child<W>(tab(tab_name), name);
  }
  QTreeView* list(const QString& tab_name) const { return in<QTreeView>(tab_name, QStringLiteral("list")); }
  // The texts of one column of a tab's list, top to bottom.
  QStringList column(const QString& tab_name, int c = 0) const {
    QStringList out;
    const ui::RowsModel* m = ui::rows_model(list(tab_name));
    // value() gives an empty string for a column the row does not have, where at() would stop the
    // program.
    for (int r = 0; r < m->size(); ++r) out.append(m->row(r).cells.value(c));
    return out;
  }
  // Shows the tab and selects the row whose first cell is `first_cell`.
  void pick(const QString& tab_name, const QString& first_cell) {
    panel->tabs()->setCurrentWidget(tab(tab_name));
    // indexOf finds the first match, so of two rows with the same text only the upper one can be
    // picked this way. The test with duplicate plans selects by row number instead.
    const int row = static_cast<int>(column(tab_name).indexOf(first_cell));
    // A failed ASSERT leaves this helper but not the test that called it, which goes on with
    // whatever was selected before.
    ASSERT_GE(row, 0) << first_cell.toStdString();
    ui::select_row(list(tab_name), row);
  }
  // Clicks the first button of the tab with exactly this text. The click runs its handler before
  // it returns, prompts and boxes included, so the answers must already be queued. A missing
  // button is recorded as a failure and the test continues.
  void press(const QString& tab_name, const QString& text) {
    panel->tabs()->setCurrentWidget(tab(tab_name));
    for (QPushButton* b : tab(tab_name)->findChildren<QPushButton*>())
      if (b->text() == text) return b->click();
    ADD_FAILURE() << "no button " << text.toStdString();
  }
  void choose_combo(const QString& tab_name, const QString& name, const QString& text) {
    auto* c = in<QComboBox>(tab_name, name);
    const int at = c->findText(text);
    // findText gives −1 for a text that is not offered; passing that on would clear the selection
    // and let the test continue with no choice made.
    ASSERT_GE(at, 0) << text.toStdString();
    c->setCurrentIndex(at);
  }
  QStringList combo_items(const QString& tab_name, const QString& name) const {
    QStringList out;
    auto* c = in<QComboBox>(tab_name, name);
    for (int i = 0; i < c->count(); ++i) out.append(c->itemText(i));
    return out;
  }
  // What was saved: the dictionary file, or on the server its newest version.
  static Json file() {
    QByteArray bytes;
    if (on_server()) {
      const store::Records newest =
          store::query(QStringLiteral("SELECT content FROM dictionary_versions ORDER BY version DESC LIMIT 1"));
      // A null value stands for "nothing saved yet", on a server as with a missing file. The test
      // of the full table relies on this.
      if (newest.empty()) return Json();
      bytes = newest.front().text(QStringLiteral("content")).toUtf8();
    } else {
      QFile f(dict_store::dictionary_path());
      if (!f.open(QIODevice::ReadOnly)) return Json();
      bytes = f.readAll();
    }
    // The last argument turns exceptions off: text that is not valid JSON gives a discarded value,
    // and the comparison in the test then fails instead of the parse throwing.
    return Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
  }
  // The dictionary as a new start of the program reads it.
  static void restart() {
    // The reset comes first, so that a change which still shows afterwards can only have come from
    // what was stored, not from the tables in memory.
    dict_store::reset_to_builtin();
    dict_store::load_and_apply();
    dict_store::take_newer_version();
  }
  // Looks at the last box alone. A success box from an earlier press still counts until
  // dialogs.clear() or a newer box, so tests also check the table that was edited.
  bool saved() const {
    const ui::DialogCall c = dialogs.last();
    return c.kind == QStringLiteral("info") && c.title == QStringLiteral("已保存") && c.text == SAVED_TEXT;
  }
};

TEST_F(DictionaryPanelTest, SixTabsWithTheirListsInTableOrder) {
  QStringList titles;
  for (int i = 0; i < panel->tabs()->count(); ++i) titles.append(panel->tabs()->tabText(i));
  EXPECT_EQ(titles, (QStringList{"疾病分类", "征象分类", "药品", "治疗方案", "物理治疗", "护理养护"}));
  EXPECT_EQ(column("tab_disease"), DISEASE_TYPES);
  // Row 8 is 头癣, whose category several tests below change; they use the same row number.
  EXPECT_EQ(column("tab_disease", 1).at(8), "感染相关");
  EXPECT_EQ(column("tab_sign"), dermoscopy::DERMOSCOPY_SIGNS.keys());
  EXPECT_EQ(column("tab_medication"), MEDICATIONS);
  EXPECT_EQ(column("tab_plan").size(), 16);
  EXPECT_EQ(column("tab_physio"), reference::PHYSIO_ITEMS);
  EXPECT_EQ(column("tab_nursing"), reference::NURSING_ITEMS);
  // Fixed-width list columns.
  EXPECT_EQ(list("tab_disease")->parentWidget()->width(), 360);
  EXPECT_EQ(list("tab_sign")->parentWidget()->width(), 440);
  EXPECT_EQ(list("tab_medication")->parentWidget()->width(), 320);
}

// Every refusal and every silent no-op: the tables and the file stay as they
// were, and the one box shown (if any) says why.
TEST_F(DictionaryPanelTest, RefusedAndEmptyInputsChangeNothing) {
  // One refused or ignored action. The answers go to the text prompts in order, and a prompt that
  // finds none left is cancelled, which is how the "cancelled plan" case works.
  struct Case {
    const char* what;
    QString tab;
    QString button;
    QStringList answers;  // the prompts' answers, in order
    QString warning;      // empty: no box at all after the prompts
  };
  // The cases share one panel, and none of them selects a row; the "none chosen" cases depend on
  // that. Blanks around an answer do not hide a duplicate, and these include tabs and the
  // ideographic space U+3000 as well as ordinary spaces.
  const Case cases[] = {
      {"existing disease", "tab_disease", "新增病种", {"斑秃"}, "该病种已存在"},
      {"existing disease padded with blanks", "tab_disease", "新增病种", {" 斑秃\u3000"}, "该病种已存在"},
      {"blank disease name", "tab_disease", "新增病种", {"   "}, ""},
      {"existing sign key", "tab_sign", "新增征象", {"yellow_dot "}, "该标识已存在"},
      {"existing medication", "tab_medication", "新增", {"米诺地尔"}, "该药品已存在"},
      {"existing physio item", "tab_physio", "新增", {"准分子激光"}, "该项目已存在"},
      {"existing nursing item", "tab_nursing", "新增", {"\t温和洗护指导"}, "该项目已存在"},
      {"blank plan name", "tab_plan", "新增方案", {" "}, ""},
      {"cancelled plan", "tab_plan", "新增方案", {}, ""},
      {"delete disease, none chosen", "tab_disease", "删除选中", {}, "请先选择病种"},
      {"delete sign, none chosen", "tab_sign", "删除选中", {}, "请先选择征象"},
      {"delete medication, none chosen", "tab_medication", "删除选中", {}, "请先选择药品"},
      {"delete plan, none chosen", "tab_plan", "删除选中", {}, "请先选择方案"},
      {"delete physio, none chosen", "tab_physio", "删除选中", {}, ""},
      {"delete nursing, none chosen", "tab_nursing", "删除选中", {}, ""},
      {"save disease, none chosen", "tab_disease", "保存分类", {}, "请先选择病种"},
      {"save sign, none chosen", "tab_sign", "保存修改", {}, "请先选择征象"},
      {"save medication, none chosen", "tab_medication", "保存修改", {}, "请先选择药品"},
      {"save physio, none chosen", "tab_physio", "保存修改", {}, "请先选择项目"},
      {"save nursing, none chosen", "tab_nursing", "保存修改", {}, "请先选择项目"},
      {"save plan, none chosen", "tab_plan", "保存修改", {}, "请先选择方案"},
  };
  // Comparing the whole dictionary with this copy after each case catches a change in any table,
  // not just in the one the tab shows, and names the case that made it.
  const Json before = dict_store::collect();
  for (const Case& c : cases) {
    dialogs.clear();
    for (const QString& a : c.answers) dialogs.answer(a);
    press(c.tab, c.button);
    std::vector<ui::DialogCall> boxes;
    // The prompts themselves are recorded with the kind "text". They are left out, so that what
    // remains is the boxes shown in reply.
    for (const ui::DialogCall& call : dialogs.calls())
      if (call.kind != QStringLiteral("text")) boxes.push_back(call);
    if (c.warning.isEmpty()) {
      // The message part of an EXPECT is evaluated on failure alone, so front() is not reached
      // while the list is empty.
      EXPECT_TRUE(boxes.empty()) << c.what << ": " << boxes.front().text.toStdString();
    } else {
      ASSERT_EQ(boxes.size(), 1u) << c.what;
      EXPECT_EQ(boxes[0].kind, "warn") << c.what;
      EXPECT_EQ(boxes[0].title, "提示") << c.what;
      EXPECT_EQ(boxes[0].text, c.warning) << c.what;
    }
    EXPECT_EQ(dict_store::collect(), before) << c.what;
  }
  EXPECT_FALSE(QFile::exists(dict_store::dictionary_path()));
}

TEST_F(DictionaryPanelTest, DiseasesAreAddedLastAsNonScarringAndDeletedWithoutTouchingPlans) {
  // The blanks around the name must be gone in the stored entry.
  dialogs.answer(QStringLiteral("  前额纤维化性脱发 "));
  press("tab_disease", "新增病种");
  EXPECT_EQ(dialogs.calls().front().title, "新增病种");
  EXPECT_EQ(dialogs.calls().front().text, "请输入病种名称：");
  EXPECT_TRUE(saved());
  EXPECT_EQ(column("tab_disease").last(), "前额纤维化性脱发");
  EXPECT_EQ(column("tab_disease", 1).last(), "非瘢痕性");

  // A copy, not a reference: PLAN_LIBRARY is the live table, and comparing it with itself would
  // hold whatever the deletion did.
  const std::vector<reference::Plan> plans_before = PLAN_LIBRARY;
  pick("tab_disease", "斑秃");
  EXPECT_EQ(in<QLabel>("tab_disease", "disease_name")->text(), "斑秃");
  // After this, calls().front() is the confirmation of the deletion. No answer is queued for it,
  // so it counts as yes.
  dialogs.clear();
  press("tab_disease", "删除选中");
  EXPECT_EQ(dialogs.calls().front().kind, "confirm");
  EXPECT_EQ(dialogs.calls().front().text, "确定删除病种「斑秃」？");
  EXPECT_TRUE(saved());
  EXPECT_FALSE(DISEASE_TYPES.contains("斑秃"));
  EXPECT_FALSE(reference::DISEASE_CATEGORY.contains("斑秃"));
  EXPECT_EQ(PLAN_LIBRARY, plans_before);  // both "斑秃" plans stay
  EXPECT_TRUE(dermoscopy::DISEASE_PROFILES.contains("斑秃"));
  // The editor still shows the deleted entry; nothing is selected.
  EXPECT_EQ(in<QLabel>("tab_disease", "disease_name")->text(), "斑秃");
  // −1 means that no row is selected. The editor keeps the old text, but a further save or
  // deletion needs a new choice.
  EXPECT_EQ(ui::selected_row(list("tab_disease")), -1);

  // A "no" leaves the disease where it is.
  pick("tab_disease", "头癣");
  dialogs.answer(false);
  press("tab_disease", "删除选中");
  EXPECT_TRUE(DISEASE_TYPES.contains("头癣"));
}

TEST_F(DictionaryPanelTest, ACategoryChangeIsSeenAtOnceAndTheRowStaysSelected) {
  pick("tab_disease", "头癣");
  EXPECT_EQ(in<QComboBox>("tab_disease", "category")->currentText(), "感染相关");
  choose_combo("tab_disease", "category", "瘢痕性");
  press("tab_disease", "保存分类");
  EXPECT_TRUE(saved());
  EXPECT_EQ(reference::category_of("头癣"), "瘢痕性");
  EXPECT_EQ(column("tab_disease", 1).at(8), "瘢痕性");
  // Saving rebuilds the list, so the selected row is translated back to its name to show that the
  // same disease is still chosen.
  EXPECT_EQ(column("tab_disease").value(ui::selected_row(list("tab_disease"))), "头癣");

  // A disease without a category shows none, and saving asks for one.
  dictionary::edit_tables().disease_category.erase("拔毛癖");
  pick("tab_disease", "拔毛癖");
  EXPECT_EQ(in<QComboBox>("tab_disease", "category")->currentIndex(), -1);
  press("tab_disease", "保存分类");
  EXPECT_EQ(dialogs.last().text, "请选择分类");
  EXPECT_EQ(reference::category_of("拔毛癖"), "");
}

TEST_F(DictionaryPanelTest, ASavedSignKeepsItsListPlaceAndMovesToTheEndOfItsGroup) {
  pick("tab_sign", "yellow_dot");
  EXPECT_EQ(in<QLabel>("tab_sign", "sign_key")->text(), "yellow_dot");
  EXPECT_EQ(in<QComboBox>("tab_sign", "sign_category")->currentText(), "毛囊开口");
  EXPECT_EQ(in<QLineEdit>("tab_sign", "sign_name")->text(), "黄点征");
  // Nothing was edited. The save alone moves the key to the end of its group, while its row in the
  // list stays at 8.
  press("tab_sign", "保存修改");
  EXPECT_TRUE(saved());
  EXPECT_EQ(column("tab_sign").indexOf("yellow_dot"), 8);
  EXPECT_EQ(ui::selected_row(list("tab_sign")), 8);
  EXPECT_EQ(dermoscopy::find_group("毛囊开口")->keys.last(), "yellow_dot");

  // Blank name refused; texts are stored trimmed.
  in<QLineEdit>("tab_sign", "sign_name")->setText("  ");
  press("tab_sign", "保存修改");
  EXPECT_EQ(dialogs.last().text, "名称不能为空");
  // A definition over the multi-line limit is refused and nothing changes.
  in<QLineEdit>("tab_sign", "sign_name")->setText(" 黄点 ");
  // Dereferencing copies the record, so a later edit of the table cannot change what it is
  // compared with.
  const dermoscopy::SignRecord before = *dermoscopy::DERMOSCOPY_SIGNS.find("yellow_dot");
  // One character over the limit of 10000. The limit counts characters: this one takes three bytes
  // in UTF-8, so a count of bytes would refuse a text about a third as long.
  in<QPlainTextEdit>("tab_sign", "sign_definition")->setPlainText(QString(10001, QChar(0x5B57)));
  dialogs.clear();
  press("tab_sign", "保存修改");
  EXPECT_EQ(dialogs.last().text, "「定义 / 病理基础」过长（最多 10000 个字符），请删减后再保存");
  EXPECT_EQ(*dermoscopy::DERMOSCOPY_SIGNS.find("yellow_dot"), before);
  // So is a name over the one-line limit, put in without the focus.
  in<QLineEdit>("tab_sign", "sign_name")->setText(QString(501, QChar(0x5B57)));
  dialogs.clear();
  press("tab_sign", "保存修改");
  EXPECT_EQ(dialogs.last().text, "「名称」过长（最多 500 个字符），请删减后再保存");
  EXPECT_EQ(*dermoscopy::DERMOSCOPY_SIGNS.find("yellow_dot"), before);
  in<QLineEdit>("tab_sign", "sign_name")->setText(" 黄点 ");
  // Trimming removes the blanks and line breaks at both ends, while the break between the two
  // lines stays.
  in<QPlainTextEdit>("tab_sign", "sign_definition")->setPlainText("\n 第一行\n第二行 \n");
  press("tab_sign", "保存修改");
  EXPECT_EQ(*dermoscopy::DERMOSCOPY_SIGNS.find("yellow_dot"),
            (dermoscopy::SignRecord{"毛囊开口", "黄点", "第一行\n第二行",
                                    dermoscopy::DERMOSCOPY_SIGNS.find("yellow_dot")->typical_diseases}));
  EXPECT_EQ(column("tab_sign", 2).at(8), "黄点");
}

TEST_F(DictionaryPanelTest, ANewSignWithABlankNameIsNamedByItsKey) {
  // The two answers serve two prompts, the key first and then the name. The key is stored trimmed,
  // and the blank name is replaced by it.
  dialogs.answer(QStringLiteral(" new_sign "));
  dialogs.answer(QStringLiteral("  "));
  press("tab_sign", "新增征象");
  ASSERT_GE(dialogs.calls().size(), 2u);
  EXPECT_EQ(dialogs.calls()[0].text, "请输入标识(key，英文或拼音，无空格)：");
  EXPECT_EQ(dialogs.calls()[1].text, "请输入名称：");
  EXPECT_TRUE(saved());
  EXPECT_EQ(column("tab_sign").last(), "new_sign");
  // A new sign starts in the category 毛干形态 with empty texts. That is the first group, so its key
  // must also appear last in SIGN_GROUPS.front(); the sign table and the groups have to name the
  // same keys.
  EXPECT_EQ(*dermoscopy::DERMOSCOPY_SIGNS.find("new_sign"), (dermoscopy::SignRecord{"毛干形态", "new_sign", "", ""}));
  EXPECT_EQ(dermoscopy::SIGN_GROUPS.front().keys.last(), "new_sign");
  EXPECT_EQ(broken_sign_invariant(), "");

  pick("tab_sign", "new_sign");
  press("tab_sign", "删除选中");
  // The boxes were not cleared, so the confirmation is counted from the end: the last call is the
  // success box, the one before it the question.
  EXPECT_EQ(dialogs.calls()[dialogs.calls().size() - 2].text, "确定删除征象「new_sign」？");
  EXPECT_FALSE(dermoscopy::DERMOSCOPY_SIGNS.contains("new_sign"));
  EXPECT_EQ(broken_sign_invariant(), "");
}

TEST_F(DictionaryPanelTest, MedicationRenamesRefuseAnotherNameAndChangeTheDrugGroupInPlace) {
  pick("tab_medication", "螺内酯");
  auto* entry = in<QLineEdit>("tab_medication", "name_entry");
  EXPECT_EQ(entry->text(), "螺内酯");
  // The name is trimmed before it is compared, otherwise the blanks would let a second 米诺地尔 in.
  entry->setText(" 米诺地尔 ");
  press("tab_medication", "保存修改");
  EXPECT_EQ(dialogs.last().text, "该药品已存在");
  EXPECT_EQ(MEDICATIONS.at(1), "螺内酯");

  // A medication's own name must not count as a duplicate, or saving an unchanged entry would be
  // refused.
  entry->setText("螺内酯");  // unchanged: accepted
  press("tab_medication", "保存修改");
  EXPECT_TRUE(saved());

  entry->setText("螺内酯片");
  press("tab_medication", "保存修改");
  EXPECT_TRUE(saved());
  EXPECT_EQ(MEDICATIONS.at(1), "螺内酯片");
  // The first group of the plan details mirrors the medication list. A rename has to replace the
  // item at the same position in both, here index 1.
  EXPECT_EQ(reference::PLAN_DETAIL_OPTIONS[0].items.at(1), "螺内酯片");
  EXPECT_EQ(column("tab_medication").value(ui::selected_row(list("tab_medication"))), "螺内酯片");

  dialogs.clear();
  press("tab_medication", "删除选中");
  EXPECT_EQ(dialogs.calls().front().text, "确定删除药品「螺内酯片」？");
  EXPECT_EQ(MEDICATIONS.size(), 13);
  // The deletion must reach the group as well; the whole lists are compared, so order counts too.
  EXPECT_EQ(reference::PLAN_DETAIL_OPTIONS[0].items, MEDICATIONS);
}

TEST_F(DictionaryPanelTest, PlansAreEditedByPositionAndAnEmptyNameIsAccepted) {
  // Two plans of one name stay two rows; the second is the one edited.
  dictionary::edit_tables().plan_library.push_back(dictionary::edit_tables().plan_library.front());
  panel->tabs()->setCurrentWidget(tab("tab_plan"));
  dialogs.answer(QStringLiteral("临时方案"));
  press("tab_plan", "新增方案");
  // A new plan starts with the first disease, the stage 急性期 and no items.
  EXPECT_EQ(PLAN_LIBRARY.back(), (reference::Plan{"临时方案", "雄激素性脱发", "急性期", ""}));

  // Chosen by row number, because both plans have the same name and pick() would find the one at
  // 0.
  ui::select_row(list("tab_plan"), 16);
  EXPECT_EQ(in<QLineEdit>("tab_plan", "plan_name")->text(), PLAN_LIBRARY.front().name);
  in<QLineEdit>("tab_plan", "plan_name")->setText("   ");
  choose_combo("tab_plan", "plan_stage", "稳定期");
  in<QPlainTextEdit>("tab_plan", "plan_items")->setPlainText("  甲；乙\n丙  ");
  press("tab_plan", "保存修改");
  EXPECT_TRUE(saved());
  EXPECT_EQ(PLAN_LIBRARY.at(16), (reference::Plan{"", "雄激素性脱发", "稳定期", "甲；乙\n丙"}));
  // The original keeps its stage, which shows that the save went to the position and did not look
  // the plan up by name.
  EXPECT_EQ(PLAN_LIBRARY.at(0).stage, "进展期");
  EXPECT_EQ(column("tab_plan").at(16), "");
  EXPECT_EQ(ui::selected_row(list("tab_plan")), 16);

  press("tab_plan", "删除选中");
  // 16 built-in plans, the copy and the new one make 18, and the deletion leaves 17. 临时方案 moves up
  // from 17 to 16, so a position kept from before a deletion would point at another plan.
  EXPECT_EQ(PLAN_LIBRARY.size(), 17u);
  EXPECT_EQ(PLAN_LIBRARY.at(16).name, "临时方案");
}

TEST_F(DictionaryPanelTest, APlanOfARemovedDiseaseKeepsItsDiseaseWhenSaved) {
  dictionary::edit_tables().disease_types.removeAll("斑秃");
  // The refresh rebuilds the drop-down from a disease list that no longer has 斑秃. Picking the plan
  // must still show it, or the save would write another disease or none into the plan.
  panel->refresh();
  pick("tab_plan", "斑秃-进展期方案");
  EXPECT_EQ(in<QComboBox>("tab_plan", "plan_disease")->currentText(), "斑秃");
  press("tab_plan", "保存修改");
  EXPECT_EQ(PLAN_LIBRARY.at(2).disease, "斑秃");
}

TEST_F(DictionaryPanelTest, RefreshOffersANewDiseaseForPlans) {
  dialogs.answer(QStringLiteral("新病种"));
  press("tab_disease", "新增病种");
  // The drop-down of the plan tab is a copy of the disease list, and adding a disease does not
  // update it; refresh() does.
  EXPECT_FALSE(combo_items("tab_plan", "plan_disease").contains("新病种"));
  panel->refresh();
  EXPECT_EQ(combo_items("tab_plan", "plan_disease"), DISEASE_TYPES);
  EXPECT_EQ(combo_items("tab_plan", "plan_stage"), reference::STAGES);
}

TEST_F(DictionaryPanelTest, AnUnwritableFileIsReportedAndTheNextSaveWritesEverything) {
  if (on_server()) GTEST_SKIP() << "the dictionary is the server's, not a file";
  // The file's place is taken by a folder, so nothing can be written there.
  ASSERT_TRUE(QDir().mkpath(dict_store::dictionary_path()));
  dialogs.answer(QStringLiteral("新药甲"));
  press("tab_medication", "新增");
  // Kept as a copy, since the calls recorded by the later steps would replace what last() returns.
  const ui::DialogCall warning = dialogs.last();
  EXPECT_EQ(warning.kind, "warn");
  EXPECT_EQ(warning.title, "保存失败");
  EXPECT_TRUE(warning.text.startsWith("字典文件未能写入，本次修改仅在本次运行中有效：")) << warning.text.toStdString();
  // The text must be longer than its fixed beginning, so a reason follows. The reason is not
  // compared, as it depends on the system.
  EXPECT_GT(warning.text.size(), QStringLiteral("字典文件未能写入，本次修改仅在本次运行中有效：").size());
  for (const ui::DialogCall& c : dialogs.calls()) EXPECT_NE(c.kind, "info");
  EXPECT_EQ(MEDICATIONS.last(), "新药甲");  // in effect for this run
  EXPECT_EQ(column("tab_medication").last(), "新药甲");

  // With the folder gone the path can be written again. The next save stores the whole dictionary
  // and not just its own change, so 新药甲 from the failed save reaches the file too.
  ASSERT_TRUE(QDir(dict_store::dictionary_path()).removeRecursively());
  dialogs.answer(QStringLiteral("新物理治疗"));
  press("tab_physio", "新增");
  EXPECT_TRUE(saved());
  EXPECT_EQ(file()["medications"].back(), "新药甲");
  EXPECT_EQ(file()["physio"].back(), "新物理治疗");
}

// After each kind of change the file holds all eight members, and a restart
// (the built-in tables, then the file applied) shows the change.
TEST_F(DictionaryPanelTest, EveryKindOfChangeIsLoggedAndSurvivesARestart) {
  // One edit made through the panel. act performs it, and shows tells from the global tables
  // whether it is in effect; shows must be false for the built-in tables, which the loop checks.
  struct Change {
    const char* what;
    std::function<void()> act;
    std::function<bool()> shows;
    // The operation-log entry it writes: the table and the entry, before → after.
    QString target;
    QString detail;
  };
  // The changes run in this order on the same dictionary and pile up. Positions depend on it: the
  // 头癣 plan is entry 9 (index 8) while it is edited, and would be entry 8 if the deletion of
  // 术后脱发-恢复方案 came first. Entries are counted from 1 in the log and from 0 in the tables. （无）
  // stands for the missing side of an addition or a deletion.
  const std::vector<Change> changes = {
      {"disease added",
       [&] {
         dialogs.answer(QStringLiteral("甲病"));
         press("tab_disease", "新增病种");
       },
       [] { return DISEASE_TYPES.last() == "甲病" && reference::category_of("甲病") == "非瘢痕性"; }, "疾病分类",
       R"(甲病：（无） → 非瘢痕性)"},
      {"disease category",
       [&] {
         pick("tab_disease", "头癣");
         choose_combo("tab_disease", "category", "瘢痕性");
         press("tab_disease", "保存分类");
       },
       [] { return reference::category_of("头癣") == "瘢痕性"; }, "疾病分类", R"(头癣：感染相关 → 瘢痕性)"},
      {"disease deleted",
       [&] {
         pick("tab_disease", "斑秃");
         press("tab_disease", "删除选中");
       },
       [] { return !DISEASE_TYPES.contains("斑秃"); }, "疾病分类", R"(斑秃：非瘢痕性 → （无）)"},
      {"sign saved",
       [&] {
         pick("tab_sign", "black_dot");
         in<QLineEdit>("tab_sign", "sign_name")->setText("黑点");
         press("tab_sign", "保存修改");
       },
       [] {
         return dermoscopy::sign_name("black_dot") == "黑点" &&
                dermoscopy::find_group("毛囊开口")->keys.last() == "black_dot";
       },
       "征象分类",
       R"(black_dot：["毛囊开口", "黑点征", "毛干在皮面水平齐根离断后遗留、滞留于毛囊口尚未排出。", "斑秃（特异性）、拔毛癖、梅毒脱发、脓肿穿凿性毛囊周围炎"] → ["毛囊开口", "黑点", "毛干在皮面水平齐根离断后遗留、滞留于毛囊口尚未排出。", "斑秃（特异性）、拔毛癖、梅毒脱发、脓肿穿凿性毛囊周围炎"])"},
      {"sign added",
       [&] {
         dialogs.answer(QStringLiteral("k1"));
         dialogs.answer(QStringLiteral("新"));
         press("tab_sign", "新增征象");
       },
       [] { return dermoscopy::sign_name("k1") == "新" && dermoscopy::SIGN_GROUPS.front().keys.last() == "k1"; },
       "征象分类", R"(k1：（无） → ["毛干形态", "新", "", ""])"},
      {"sign deleted",
       [&] {
         pick("tab_sign", "scale");
         press("tab_sign", "删除选中");
       },
       [] { return !dermoscopy::DERMOSCOPY_SIGNS.contains("scale"); }, "征象分类",
       R"(scale：["皮面结构", "鳞屑", "头皮鳞屑。", "DLE、毛发扁平苔藓、脂溢性皮炎伴脱发等"] → （无）)"},
      {"medication renamed",
       [&] {
         pick("tab_medication", "酮康唑");
         in<QLineEdit>("tab_medication", "name_entry")->setText("酮康唑洗剂");
         press("tab_medication", "保存修改");
       },
       [] {
         return MEDICATIONS.at(4) == "酮康唑洗剂" && reference::PLAN_DETAIL_OPTIONS[0].items.at(4) == "酮康唑洗剂";
       },
       "药品", R"(第 5 项：酮康唑 → 酮康唑洗剂)"},
      {"plan saved",
       [&] {
         pick("tab_plan", "头癣-抗真菌方案");
         in<QPlainTextEdit>("tab_plan", "plan_items")->setPlainText("一\n二");
         press("tab_plan", "保存修改");
       },
       [] { return PLAN_LIBRARY.at(8).items == "一\n二"; }, "治疗方案",
       R"(第 9 项：["头癣-抗真菌方案", "头癣", "急性期", "口服抗真菌（灰黄霉素/特比萘芬/伊曲康唑，遵医嘱）；外用抗真菌洗剂（酮康唑/二硫化硒）；剃短毛发、煮沸消毒梳具用品；避免共用；每2周随访至真菌镜检阴性"] → ["头癣-抗真菌方案", "头癣", "急性期", "一\n二"])"},
      {"plan deleted",
       [&] {
         pick("tab_plan", "术后脱发-恢复方案");
         press("tab_plan", "删除选中");
       },
       [] { return PLAN_LIBRARY.size() == 15u; }, "治疗方案",
       R"(第 8 项：["术后脱发-恢复方案", "术后脱发", "稳定期", "营养支持；外用米诺地尔；术后3/6/12月随访；作息调理指导"] → （无）)"},
      {"physio added",
       [&] {
         dialogs.answer(QStringLiteral("红光"));
         press("tab_physio", "新增");
       },
       [] { return reference::PHYSIO_ITEMS.last() == "红光"; }, "物理治疗", R"(第 7 项：（无） → 红光)"},
      {"nursing deleted",
       [&] {
         pick("tab_nursing", "温和洗护指导");
         press("tab_nursing", "删除选中");
       },
       [] { return !reference::NURSING_ITEMS.contains("温和洗护指导"); }, "护理养护",
       R"(第 2 项：温和洗护指导 → （无）)"},
  };
  // The order matters as well as the names, because ordered_json keeps the members as they were
  // written and the loop compares the two lists one by one.
  const std::vector<std::string> members = {"disease_types", "disease_category", "medications", "plan_library",
                                            "signs",         "sign_groups",      "physio",      "nursing"};
  for (const Change& c : changes) {
    dialogs.clear();
    // The log also holds the entries of the earlier changes, so the check is for one more than
    // before, and the new entry is the last.
    const size_t logged = log_entries("字典修改").size();
    c.act();
    EXPECT_TRUE(saved()) << c.what;
    const auto entries = log_entries("字典修改");
    ASSERT_EQ(entries.size(), logged + 1) << c.what;
    EXPECT_EQ(entries.back(), (LogEntry{"字典修改", c.target, c.detail})) << c.what;
    EXPECT_TRUE(c.shows()) << c.what;
    std::vector<std::string> keys;
    // Held in a variable because items() refers to the object it is called on, which must live as
    // long as the loop.
    const Json written = file();
    for (const auto& [k, v] : written.items()) keys.push_back(k);
    EXPECT_EQ(keys, members) << c.what;

    // Taken before the reset, this is the state the restart has to bring back in full, with all
    // changes so far and not just the newest.
    const Json in_memory = dict_store::collect();
    dict_store::reset_to_builtin();
    // Shows that the built-in tables lack the change, so the same check after restart() proves
    // that it was read from storage.
    EXPECT_FALSE(c.shows()) << c.what;
    restart();
    EXPECT_TRUE(c.shows()) << c.what;
    EXPECT_EQ(dict_store::collect(), in_memory) << c.what;
  }
}

TEST_F(DictionaryPanelTest, AnEditThatChangesSavedOpinionsSaysHowManyFirst) {
  // Saves a detection directly through the core, with the given diagnosis and signs.
  // save_detection() also stores the assessment as it stands at that moment, which the dictionary
  // edits below must leave alone.
  const auto detect = [](qint64 pid, const QString& diagnosis, const QString& signs) {
    detection::Detection d;
    d.visit_date = QStringLiteral("2024-02-01");
    d.pull_test = QStringLiteral("未做");
    d.signs_json = signs;
    detection::save_detection(pid, d, diagnosis);
  };
  add_patient(1, "甲");
  store::execute("INSERT INTO diagnosis (patient_id, disease_type) VALUES (1, '斑秃')");
  add_patient(2, "乙");
  // Four signs, black_dot among them, for the two detections of the patient diagnosed with 斑秃.
  // With the third detection, whose score goes from 1/3 to 1/2, that makes the three affected; the
  // fourth has a sign that no profile names.
  const QString four = R"({"black_dot": 1, "exclamation_hair": 1, "broken_hair": 1, "yellow_dot": 1})";
  detect(1, "斑秃", four);
  detect(1, "斑秃", four);
  detect(2, "", R"({"yellow_dot": 1})");   // 梅毒脱发 1/3, 1/2 without black dots
  detect(2, "", R"({"monilethrix": 1})");  // no profile names it
  // The assessment stored with the first detection, read before any edit, to be compared once the
  // sign is gone.
  const QString kept = store::query("SELECT assessment_json FROM detections WHERE id=1").at(0).text("assessment_json");
  const QString question = "该修改会改变 %1 条已保存检测记录的当前评估结果（保存时的评估结果不受影响）。是否继续？";

  // Declined: nothing changes, nothing is logged or written.
  pick("tab_sign", "black_dot");
  // A deletion that affects saved detections asks twice. The first answer agrees to delete the
  // sign, the second declines the change of the opinions, and that alone must stop everything.
  dialogs.answer(true);
  dialogs.answer(false);
  press("tab_sign", "删除选中");
  EXPECT_TRUE(has_call("confirm", "确认修改", question.arg(3)));
  EXPECT_TRUE(dermoscopy::DERMOSCOPY_SIGNS.contains("black_dot"));
  EXPECT_TRUE(log_entries("字典修改").empty());
  EXPECT_FALSE(QFile::exists(dict_store::dictionary_path()));

  // Agreed: the sign goes; what was kept at save time stays.
  dialogs.clear();
  // No answers are queued, so both questions count as yes.
  press("tab_sign", "删除选中");
  EXPECT_TRUE(has_call("confirm", "确认修改", question.arg(3)));
  EXPECT_TRUE(saved());
  EXPECT_FALSE(dermoscopy::DERMOSCOPY_SIGNS.contains("black_dot"));
  EXPECT_EQ(store::query("SELECT assessment_json FROM detections WHERE id=1").at(0).text("assessment_json"), kept);

  // A save that changes no opinion asks nothing; a new name of a matched sign does.
  pick("tab_sign", "monilethrix");
  dialogs.clear();
  // The name is unchanged, and although the fourth detection has this sign, its opinion stays the
  // same. No confirmation may appear, since saving, unlike deleting, has no question of its own.
  press("tab_sign", "保存修改");
  EXPECT_TRUE(saved());
  for (const ui::DialogCall& c : dialogs.calls()) EXPECT_NE(c.kind, "confirm") << c.text.toStdString();
  pick("tab_sign", "yellow_dot");
  in<QLineEdit>("tab_sign", "sign_name")->setText("黄点");
  // A single answer is enough here: the first confirmation of a save is already the one about the
  // opinions. The three detections with yellow_dot are counted.
  dialogs.answer(false);
  press("tab_sign", "保存修改");
  EXPECT_TRUE(has_call("confirm", "确认修改", question.arg(3)));
  EXPECT_EQ(dermoscopy::sign_name("yellow_dot"), "黄点征");
}

// Panels that copy these tables show an edit the next time they are shown.
TEST_F(DictionaryPanelTest, TheDetectionPanelShowsARenamedSignWhenShownAgain) {
  QWidget holder;
  auto* detection = new DetectionPanel(&holder, *app);
  pick("tab_sign", "black_dot");
  in<QLineEdit>("tab_sign", "sign_name")->setText("黑点征（改）");
  press("tab_sign", "保存修改");
  auto* box = detection->findChild<QCheckBox*>("sign_black_dot");
  ASSERT_NE(box, nullptr);
  // The panel took its own copy of the name when it was built, so the edit does not show before
  // refresh().
  EXPECT_EQ(box->text(), "黑点征");
  detection->refresh();
  // Looked up again, so that the check does not depend on the old box surviving the refresh.
  box = detection->findChild<QCheckBox*>("sign_black_dot");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "黑点征（改）");
}

TEST_F(DictionaryPanelTest, TheArchiveOffersANewDiseaseAndStillShowsADeletedOne) {
  // The id returned for the new row is used as the patient for the diagnosis and for the
  // application state, which must be set before the archive is refreshed.
  const qint64 id = store::execute(QStringLiteral("INSERT INTO patients (patient_no, name) VALUES ('M1', '甲')"));
  store::execute(QStringLiteral("INSERT INTO diagnosis (patient_id, disease_type) VALUES (?, '斑秃')"), {id});
  app->set_patient(id);
  QWidget holder;
  holder.resize(1400, 900);
  auto* archive = new PatientArchivePanel(&holder, *app);
  archive->refresh();

  dialogs.answer(QStringLiteral("新病种"));
  press("tab_disease", "新增病种");
  pick("tab_disease", "斑秃");
  press("tab_disease", "删除选中");

  auto* disease = archive->findChild<QComboBox*>("dx_disease_type");
  ASSERT_NE(disease, nullptr);
  EXPECT_EQ(disease->findText("新病种"), -1);
  archive->refresh();
  EXPECT_GE(disease->findText("新病种"), 0);
  // 斑秃 is no longer in the disease list, but the patient's diagnosis still names it. If the
  // drop-down fell back to another entry, saving the archive would change the diagnosis without
  // anyone choosing to.
  EXPECT_EQ(disease->currentText(), "斑秃");
  EXPECT_EQ(store::query(QStringLiteral("SELECT disease_type FROM diagnosis")).at(0).text("disease_type"), "斑秃");
}

// The items of a drop-down or the first column of a list, in order.
QStringList items(const QComboBox* c) {
  QStringList out;
  for (int i = 0; i < c->count(); ++i) out.append(c->itemText(i));
  return out;
}
// Reads the first column through the view's model, so it works for lists of other panels whatever
// model they use.
QStringList items(const QTreeView* v) {
  QStringList out;
  for (int r = 0; r < v->model()->rowCount(); ++r) out.append(v->model()->index(r, 0).data().toString());
  return out;
}

TEST_F(DictionaryPanelTest, ThePlanAndMedicationPanelsShowEveryEditedTableWhenShownAgain) {
  QWidget holder;
  holder.resize(1400, 900);
  auto* plans = new TreatmentPlanPanel(&holder, *app);
  auto* medications = new MedicationPanel(&holder, *app);
  plans->refresh();
  medications->refresh();
  // The drop-downs are looked up at each call and not kept, so a refresh that replaces them does
  // no harm to the later checks.
  const auto plan_child = [&](const char* name) { return plans->findChild<QComboBox*>(name); };
  ASSERT_NE(plan_child("group_0"), nullptr);
  ASSERT_NE(medications->findChild<QComboBox*>("med_name"), nullptr);

  pick("tab_plan", "头癣-抗真菌方案");
  in<QLineEdit>("tab_plan", "plan_name")->setText("头癣-抗真菌方案（修订）");
  press("tab_plan", "保存修改");
  pick("tab_medication", "酮康唑");
  in<QLineEdit>("tab_medication", "name_entry")->setText("酮康唑洗剂");
  press("tab_medication", "保存修改");
  dialogs.answer(QStringLiteral("红光治疗"));
  press("tab_physio", "新增");
  pick("tab_nursing", "温和洗护指导");
  press("tab_nursing", "删除选中");

  // Copies taken before the edits stay as they were until the panels are shown.
  auto* library = plans->findChild<QTreeView*>("plan_library");
  ASSERT_NE(library, nullptr);
  // The panels were filled before the edits, so the old names are still there; the checks after
  // refresh() then show that it was the refresh that brought in the new ones.
  EXPECT_TRUE(items(library).contains("头癣-抗真菌方案"));
  EXPECT_TRUE(items(medications->findChild<QComboBox*>("med_name")).contains("酮康唑"));

  plans->refresh();
  medications->refresh();
  // The renamed plan keeps its position, index 8, as a rename replaces the entry in place.
  EXPECT_EQ(items(library).at(8), "头癣-抗真菌方案（修订）");
  // The groups 0, 1 and 2 offer the medications, the physio items and the nursing items, so the
  // three checks cover a rename, an addition and a deletion.
  EXPECT_EQ(items(plan_child("group_0")), MEDICATIONS);
  EXPECT_EQ(items(plan_child("group_0")).at(4), "酮康唑洗剂");
  EXPECT_EQ(items(plan_child("group_1")).last(), "红光治疗");
  EXPECT_FALSE(items(plan_child("group_2")).contains("温和洗护指导"));
  EXPECT_EQ(items(medications->findChild<QComboBox*>("med_name")), MEDICATIONS);
}

}  // namespace

// Two workstations edit the shared dictionary: the one that saves second,
// holding the version both read, is refused and shown the other's.
TEST_F(DictionaryPanelTest, AnEditOnAnOlderVersionIsRefusedAndTheNewerOneShown) {
  if (!on_server()) GTEST_SKIP() << "the dictionary is shared on a database server only";
  // This first save creates version 1, the one both workstations are taken to hold.
  dialogs.answer(QStringLiteral("甲药"));
  press("tab_medication", "新增");
  ASSERT_TRUE(saved());
  // Another workstation, holding the same version, renames a plan and saves.
  Json other = file();
  other["plan_library"][0]["name"] = "另一工作站的方案";
  other["medications"].push_back("乙药");
  // Written straight to the table, past this process's own dictionary, which therefore still holds
  // version 1 while the newest is 2.
  store::execute(
      QStringLiteral(
          "INSERT INTO dictionary_versions (version, content, saved_at) VALUES (2, ?, '') RETURNING version"),
      {QString::fromStdString(dict_store::to_text(other))});
  const size_t logged = log_entries("字典修改").size();

  pick("tab_physio", "准分子激光");
  in<QLineEdit>("tab_physio", "name_entry")->setText("准分子激光（改）");
  press("tab_physio", "保存修改");
  EXPECT_EQ(dialogs.last().kind, "warn");
  EXPECT_EQ(dialogs.last().title, "保存失败");
  EXPECT_EQ(dialogs.last().text, "字典已被其他工作站修改，已重新载入，请重做本次修改");
  // Nothing written or logged; every tab shows the other workstation's version.
  EXPECT_EQ(file(), other);
  EXPECT_EQ(log_entries("字典修改").size(), logged);
  EXPECT_TRUE(column("tab_physio").contains("准分子激光"));
  EXPECT_FALSE(column("tab_physio").contains("准分子激光（改）"));
  // 甲药 was part of the version both held, and 乙药 came from the other workstation; the list must
  // show the two together after the reload.
  EXPECT_EQ(column("tab_medication").mid(column("tab_medication").size() - 2), (QStringList{"甲药", "乙药"}));
  EXPECT_EQ(column("tab_plan").front(), "另一工作站的方案");

  // Done again, the edit is saved on top of it.
  pick("tab_physio", "准分子激光");
  // The refused text is not kept: the reload brought back the stored name, so the edit has to be
  // typed again.
  in<QLineEdit>("tab_physio", "name_entry")->setText("准分子激光（改）");
  press("tab_physio", "保存修改");
  EXPECT_TRUE(saved());
  EXPECT_EQ(file()["plan_library"][0]["name"], "另一工作站的方案");
  // One entry more than before the refusal: the refused attempt left none, the repeated one left
  // its own.
  EXPECT_EQ(log_entries("字典修改").size(), logged + 1);
}

// A version another workstation saved shows when the panel is shown again.
TEST_F(DictionaryPanelTest, ANewerVersionShowsWhenThePanelIsShownAgain) {
  if (!on_server()) GTEST_SKIP() << "the dictionary is shared on a database server only";
  Json other = dict_store::collect();
  other["medications"] = Json::array({"新药"});
  // Nothing has been saved in this test, so the other workstation's version is number 1. Its
  // single medication makes it easy to tell which version the list shows.
  store::execute(
      QStringLiteral(
          "INSERT INTO dictionary_versions (version, content, saved_at) VALUES (1, ?, '') RETURNING version"),
      {QString::fromStdString(dict_store::to_text(other))});
  panel->refresh();
  // refresh() redraws from the tables in memory and does not ask the database. Fetching a newer
  // version is the separate step that follows, and it must come before the refresh that is to show
  // it.
  EXPECT_NE(column("tab_medication"), QStringList{"新药"});  // not taken in yet
  dict_store::take_newer_version();                          // what the main window does before a panel is shown
  panel->refresh();
  EXPECT_EQ(column("tab_medication"), QStringList{"新药"});
}

// A table as full as the loader takes refuses one more entry, saying why.
TEST_F(DictionaryPanelTest, AFullTableRefusesANewEntry) {
  // Starts at the present number of medications and stops at exactly MAX_TABLE_ENTRIES: with the
  // 14 built-in ones it adds 药14 to 药1999, which makes 2000. They go directly into the table, as
  // adding them through the panel would save and log each one.
  for (int i = int(MEDICATIONS.size()); i < dict_store::MAX_TABLE_ENTRIES; ++i)
    dictionary::edit_tables().medications.append(QStringLiteral("药%1").arg(i));
  panel->refresh();
  const Json before = dict_store::collect();
  // The name is new and not blank, so the full table is the one reason left to refuse it.
  dialogs.answer(QStringLiteral("第2001种药"));
  press("tab_medication", "新增");
  EXPECT_EQ(dialogs.last().kind, "warn");
  EXPECT_EQ(dialogs.last().title, "提示");
  EXPECT_EQ(dialogs.last().text, "该字典已达 2000 项上限，请先删除不再使用的条目");
  EXPECT_EQ(dict_store::collect(), before);
  EXPECT_TRUE(file().is_null());  // nothing saved
  EXPECT_TRUE(log_entries("字典修改").empty());
}
