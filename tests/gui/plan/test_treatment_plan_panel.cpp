// The treatment plan panel driven as a doctor would: loading library plans,
// composing the detail from the drop-downs, saving with its checks.
#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QPlainTextEdit>

#include "core/corrections/record_corrections.h"
#include "core/dictionary/dictionary_edit.h"
#include "core/dictionary/dictionary_store.h"
#include "core/reference/reference_tables.h"
#include "core/report/report.h"
#include "gui/archive/patient_archive_panel.h"
#include "gui/plan/treatment_plan_panel.h"
#include "support/workflow_fixture.h"

namespace {

// The tests count on this plan being the first in the library: they rename or erase the front
// entry and expect this one to be affected.
const QString MALE_PLAN = QStringLiteral("雄激素性脱发-男性标准方案");
// The plan's items exactly as the built-in table holds them, since the tests compare the whole
// text.
const QString MALE_ITEMS = QStringLiteral("口服非那雄胺1mg qd；外用5%米诺地尔bid；激光生发帽每周3次；每3月复查皮肤镜");

// Drives the panel through its widgets, found by object name, and reads results from the same
// widgets or from the database.
class PlanPanelTest : public WorkflowFixture<TreatmentPlanPanel> {
 protected:
  void TearDown() override {
    // Tests edit the dictionary tables, which the whole process shares; without the reset a
    // changed plan or medication would reach the tests that run after.
    WorkflowFixture::TearDown();
    dict_store::reset_to_builtin();
  }
  QTreeView* library() const { return find<QTreeView>(QStringLiteral("plan_library")); }
  QComboBox* group(int i) const { return find<QComboBox>(QStringLiteral("group_%1").arg(i)); }
  QString detail() const { return find<QPlainTextEdit>(QStringLiteral("plan_details"))->toPlainText(); }
  void set_detail(const QString& text) { find<QPlainTextEdit>(QStringLiteral("plan_details"))->setPlainText(text); }
  QString stage() const {
    QComboBox* c = find<QComboBox>(QStringLiteral("stage"));
    // An empty string stands for no stage chosen, so it can be compared like a text.
    return c->currentIndex() < 0 ? QString() : c->currentText();
  }
  QCheckBox* custom() const { return find<QCheckBox>(QStringLiteral("is_custom")); }
  // Looks the plan up in the list as shown, not in the table, so a stale list can still be
  // clicked. The last argument asks for the double click that loads.
  void load(const QString& name) {
    const int row = column(library(), 0).indexOf(name);
    // A failed ASSERT leaves only this helper; the calling test goes on with the form as it was.
    ASSERT_GE(row, 0) << name.toStdString();
    click_row(library(), row, true);
  }
  // Opens the drop-down's list from the keyboard and chooses the item with Enter.
  void choose(QComboBox* combo, const QString& item) {
    combo->setFocus();
    // Going through the open list matters: a combo box emits its activated signal for a user's
    // choice, but not when code sets its index.
    QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_TRUE(combo->view()->isVisible());
    const int at = combo->findText(item);
    ASSERT_GE(at, 0) << item.toStdString();
    // Only highlights the row in the open list; Enter then makes the choice.
    combo->view()->setCurrentIndex(combo->model()->index(at, 0));
    QTest::keyClick(combo->view(), Qt::Key_Return);
  }
  // By id, so the rows come in the order they were saved.
  store::Records plans() const { return store::query(QStringLiteral("SELECT * FROM treatments ORDER BY id")); }
};

}  // namespace

// The library lists its plans in the table's order. Loading one replaces name, stage and detail
// and clears the tick and reason of a custom plan, but leaves the start date alone.
TEST_F(PlanPanelTest, ShowsTheLibraryAndLoadsAPlanByDoubleClickOrEnter) {
  open();
  QStringList names;
  for (const auto& plan : reference::PLAN_LIBRARY) names << plan.name;
  EXPECT_EQ(column(library(), 0), names);
  // The fixture's today, filled in when the panel opens.
  EXPECT_EQ(find<QLineEdit>(QStringLiteral("start_date"))->text(), QStringLiteral("2024-03-01"));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(group(i)->currentIndex(), -1);

  // These three are set before loading, to see which of them a load resets.
  custom()->setChecked(true);
  type(QStringLiteral("adjust_reason"), QStringLiteral("肝功能异常"));
  type(QStringLiteral("start_date"), QStringLiteral("2024-02-01"));
  load(MALE_PLAN);
  EXPECT_EQ(find<QLineEdit>(QStringLiteral("plan_name"))->text(), MALE_PLAN);
  EXPECT_EQ(stage(), QStringLiteral("进展期"));
  EXPECT_EQ(detail(), MALE_ITEMS);
  EXPECT_FALSE(custom()->isChecked());
  EXPECT_TRUE(find<QLineEdit>(QStringLiteral("adjust_reason"))->text().isEmpty());
  EXPECT_EQ(find<QLineEdit>(QStringLiteral("start_date"))->text(), QStringLiteral("2024-02-01"));

  // Enter on a chosen row loads it too.
  const int row = column(library(), 0).indexOf(QStringLiteral("斑秃-稳定期方案"));
  ui::select_row(library(), row);
  // The key press needs the list to have the focus; selecting the row alone loads nothing that
  // this test relies on.
  library()->setFocus();
  QTest::keyClick(library(), Qt::Key_Return);
  EXPECT_EQ(stage(), QStringLiteral("稳定期"));
  EXPECT_EQ(detail(), reference::find_plan(QStringLiteral("斑秃-稳定期方案"))->items);
}

TEST_F(PlanPanelTest, APlanNamedTwiceLoadsTheFirstAndAStageNoLongerOfferedIsShown) {
  // Both plans are added before open(), so the list is built with them. They differ in stage and
  // items, which tells which one was loaded.
  dictionary::edit_tables().plan_library.push_back(
      {QStringLiteral("自定方案"), QStringLiteral("斑秃"), QStringLiteral("观察期"), QStringLiteral("甲")});
  dictionary::edit_tables().plan_library.push_back(
      {QStringLiteral("自定方案"), QStringLiteral("斑秃"), QStringLiteral("稳定期"), QStringLiteral("乙")});
  open();
  // The last row is the second of the two, yet the first one's items appear: a plan is found again
  // by its name, and the first match wins.
  click_row(library(), static_cast<int>(reference::PLAN_LIBRARY.size()) - 1, true);
  EXPECT_EQ(detail(), QStringLiteral("甲"));
  EXPECT_EQ(stage(), QStringLiteral("观察期"));
  // Once another stage is shown or chosen, the one not offered is gone.
  QComboBox* stages = find<QComboBox>(QStringLiteral("stage"));
  // Reads the stage drop-down's entries afresh at each call, since the extra stage comes and goes.
  const auto choices = [&] {
    QStringList out;
    for (int i = 0; i < stages->count(); ++i) out << stages->itemText(i);
    return out;
  };
  load(MALE_PLAN);
  EXPECT_EQ(choices(), reference::STAGES);
  // Loading the plan again must add its stage to the choices again, although it was taken out a
  // moment ago.
  click_row(library(), static_cast<int>(reference::PLAN_LIBRARY.size()) - 1, true);
  EXPECT_TRUE(choices().contains(QStringLiteral("观察期")));
  stages->setCurrentIndex(0);  // the first stage chosen
  EXPECT_EQ(choices(), reference::STAGES);

  // A plan removed since the list was built loads nothing.
  dictionary::edit_tables().plan_library.erase(dictionary::edit_tables().plan_library.begin());
  // A text that no plan contains, so that any load, even of an empty plan, would be noticed.
  set_detail(QStringLiteral("不变"));
  load(MALE_PLAN);
  EXPECT_EQ(detail(), QStringLiteral("不变"));
}

TEST_F(PlanPanelTest, ChosenItemsAppendLineByLineAndTheDropDownEmptiesAgain) {
  open();
  choose(group(1), QStringLiteral("准分子激光"));
  EXPECT_EQ(detail(), QStringLiteral("准分子激光"));  // no leading line break
  // Going back to no choice lets the same item be chosen twice in a row, as happens below.
  EXPECT_EQ(group(1)->currentIndex(), -1);
  load(MALE_PLAN);
  choose(group(1), QStringLiteral("准分子激光"));
  choose(group(1), QStringLiteral("准分子激光"));
  choose(group(3), QStringLiteral("每2周随访"));
  EXPECT_EQ(detail(), MALE_ITEMS + QStringLiteral("\n准分子激光\n准分子激光\n每2周随访"));
  EXPECT_FALSE(custom()->isChecked());

  // Arrow keys on a closed drop-down open its list and append nothing.
  group(0)->setFocus();
  QTest::keyClick(group(0), Qt::Key_Down);
  // Escape closes the list without a choice, so the detail must stay as it was.
  QTest::keyClick(group(0)->view(), Qt::Key_Escape);
  EXPECT_EQ(detail(), MALE_ITEMS + QStringLiteral("\n准分子激光\n准分子激光\n每2周随访"));

  // Clears the detail only; the plan's name stays in the form.
  click(QStringLiteral("btn_clear_detail"));
  EXPECT_EQ(detail(), QString());
  EXPECT_EQ(find<QLineEdit>(QStringLiteral("plan_name"))->text(), MALE_PLAN);
  // Text that ends in a line break gets no second one, and white space typed by the user is
  // neither trimmed nor taken for an empty detail.
  set_detail(QStringLiteral("  \n"));
  choose(group(2), QStringLiteral("温和洗护指导"));
  EXPECT_EQ(detail(), QStringLiteral("  \n温和洗护指导"));
}

// The panel copies the tables into its widgets when it opens, so later edits wait for refresh().
// That call must renew the lists and leave what the doctor has typed or loaded.
TEST_F(PlanPanelTest, RefreshTakesTheTablesAfreshAndKeepsTheForm) {
  open();
  load(MALE_PLAN);
  type(QStringLiteral("adjust_reason"), QStringLiteral("理由"));
  dictionary::edit_tables().medications.append(QStringLiteral("巴瑞替尼2mg qd"));
  // Renames the very plan the form was loaded from; the form must keep the old name after the
  // refresh.
  dictionary::edit_tables().plan_library.front().name = QStringLiteral("改名方案");
  // Shows that the edit has not reached the drop-down yet, so the check below can only be met by
  // the refresh.
  EXPECT_EQ(group(0)->findText(QStringLiteral("巴瑞替尼2mg qd")), -1);
  panel->refresh();
  EXPECT_EQ(group(0)->itemText(group(0)->count() - 1), QStringLiteral("巴瑞替尼2mg qd"));
  EXPECT_EQ(column(library(), 0).front(), QStringLiteral("改名方案"));
  EXPECT_EQ(find<QLineEdit>(QStringLiteral("plan_name"))->text(), MALE_PLAN);
  EXPECT_EQ(stage(), QStringLiteral("进展期"));
  EXPECT_EQ(detail(), MALE_ITEMS);
  EXPECT_EQ(find<QLineEdit>(QStringLiteral("adjust_reason"))->text(), QStringLiteral("理由"));
  // The refilled drop-down must still append what is chosen from it.
  choose(group(0), QStringLiteral("巴瑞替尼2mg qd"));
  EXPECT_TRUE(detail().endsWith(QStringLiteral("\n巴瑞替尼2mg qd")));
}

// Each step mends the fault before it and adds the next, so the dialog seen belongs to one check.
// The database and the log are examined once at the end, after all the attempts.
TEST_F(PlanPanelTest, SaveRefusesWhatIsMissingOrMalformedAndWritesNothing) {
  open();
  click(QStringLiteral("btn_save_plan"));
  EXPECT_TRUE(has_call(QStringLiteral("warn"), QStringLiteral("提示"), QStringLiteral("请先建档并选中患者")));

  app->set_patient(add_patient(1, QStringLiteral("张三")));
  // A name of spaces alone counts as missing.
  type(QStringLiteral("plan_name"), QStringLiteral("   "));
  click(QStringLiteral("btn_save_plan"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("请填写方案名称"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("必填"));

  load(MALE_PLAN);
  custom()->setChecked(true);
  // U+3000 is the full-width space of Chinese input, and it must count as blank too.
  type(QStringLiteral("adjust_reason"), QStringLiteral(" \u3000"));
  click(QStringLiteral("btn_save_plan"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("个性化调方需填写调整原因"));

  // Unticked again, or the missing reason would stop the save before the date is judged.
  custom()->setChecked(false);
  // The first has the right form but is no real day; the others are readable dates or words in
  // another form. Both kinds get the same message.
  for (const char* bad : {"2024-02-30", "2024-2-1", "20240201", "2024/02/01", "下周一", "2024-02-01 08:00"}) {
    type(QStringLiteral("start_date"), QString::fromUtf8(bad));
    click(QStringLiteral("btn_save_plan"));
    EXPECT_EQ(dialogs.last().title, QStringLiteral("提示")) << bad;
    EXPECT_EQ(dialogs.last().text, QStringLiteral("开始日期须为 YYYY-MM-DD 格式的有效日期")) << bad;
  }

  // An empty date is accepted, so the only fault left is the detail of 10001 characters.
  type(QStringLiteral("start_date"), QString());
  set_detail(QString(10001, QLatin1Char('x')));
  click(QStringLiteral("btn_save_plan"));
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn"));

  // The patient deleted since it was chosen.
  set_detail(MALE_ITEMS);
  // The panel still holds the id of the chosen patient, so the save itself has to find out that
  // the row is gone.
  store::execute(QStringLiteral("DELETE FROM patients WHERE id=1"));
  click(QStringLiteral("btn_save_plan"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("该患者已不存在，请重新选择患者"));

  EXPECT_EQ(count(QStringLiteral("treatments")), 0);
  EXPECT_TRUE(log_entries(QStringLiteral("诊疗方案")).empty());
  // No refused save may have reported success along the way.
  for (const auto& c : dialogs.calls()) EXPECT_NE(c.kind, QStringLiteral("info"));
}

// Saves two plans from one form without reloading, then follows them into the table, the log, the
// archive's history and the report.
TEST_F(PlanPanelTest, SavedPlansKeepTheFormAndShowInTheArchiveAndTheReport) {
  app->set_patient(add_patient(7, QStringLiteral("李四")));
  open();
  // Unticked, a typed reason is stored anyway; an empty start date is today.
  load(MALE_PLAN);
  choose(group(1), QStringLiteral("准分子激光"));
  // The spaces around the name, the reason and the detail are there to be trimmed: the stored
  // values below have none.
  type(QStringLiteral("plan_name"), QStringLiteral("  ") + MALE_PLAN + QStringLiteral(" "));
  type(QStringLiteral("adjust_reason"), QStringLiteral(" 备注理由 "));
  type(QStringLiteral("start_date"), QString());
  set_detail(QStringLiteral("\n ") + detail() + QStringLiteral("\n\n"));
  click(QStringLiteral("btn_save_plan"));
  EXPECT_TRUE(has_call(QStringLiteral("info"), QStringLiteral("保存"), QStringLiteral("诊疗方案已保存")));

  // Ticked with a reason, on a typed date.
  custom()->setChecked(true);
  // The %1 is part of the name. Text built with QString::arg would replace it if the name were put
  // in before another argument, so it must come out unchanged in the log, the history and the
  // report.
  type(QStringLiteral("plan_name"), QStringLiteral("个性化方案%1"));
  // A leap day, which a correct date check has to accept.
  type(QStringLiteral("start_date"), QStringLiteral("2024-02-29"));
  click(QStringLiteral("btn_save_plan"));

  const store::Records rows = plans();
  ASSERT_EQ(rows.size(), 2u);
  const store::Record& a = rows[0];
  EXPECT_EQ(a.integer(QStringLiteral("patient_id")), 7);
  // A plan made in this panel is tied to no diagnosis, and the fields the form does not offer stay
  // null instead of becoming empty text.
  EXPECT_TRUE(a.value(QStringLiteral("diagnosis_id")).isNull());
  EXPECT_EQ(a.text(QStringLiteral("plan_name")), MALE_PLAN);
  EXPECT_EQ(a.text(QStringLiteral("plan_details")), MALE_ITEMS + QStringLiteral("\n准分子激光"));
  EXPECT_EQ(a.text(QStringLiteral("stage")), QStringLiteral("进展期"));
  EXPECT_EQ(a.integer(QStringLiteral("is_custom")), 0);
  EXPECT_EQ(a.text(QStringLiteral("adjust_reason")), QStringLiteral("备注理由"));
  // The date was left empty, so the fixture's today was stored.
  EXPECT_EQ(a.text(QStringLiteral("start_date")), QStringLiteral("2024-03-01"));
  EXPECT_EQ(a.value(QStringLiteral("doctor_id")), app->user->value(QStringLiteral("id")));
  EXPECT_TRUE(a.value(QStringLiteral("end_date")).isNull());
  EXPECT_TRUE(a.value(QStringLiteral("note")).isNull());
  EXPECT_EQ(rows[1].integer(QStringLiteral("is_custom")), 1);
  EXPECT_EQ(rows[1].text(QStringLiteral("start_date")), QStringLiteral("2024-02-29"));
  using Log = LogEntry;
  // One entry per save, with the patient's id, the trimmed name and the custom flag as 0 or 1.
  EXPECT_EQ(log_entries(QStringLiteral("诊疗方案")),
            (std::vector<Log>{
                {QStringLiteral("诊疗方案"), QStringLiteral("患者"),
                 QStringLiteral("id=7 ") + MALE_PLAN + QStringLiteral(" 个性化=0")},
                {QStringLiteral("诊疗方案"), QStringLiteral("患者"), QStringLiteral("id=7 个性化方案%1 个性化=1")}}));
  // The form keeps what it holds.
  EXPECT_EQ(find<QLineEdit>(QStringLiteral("plan_name"))->text(), QStringLiteral("个性化方案%1"));
  EXPECT_TRUE(custom()->isChecked());

  // The archive's treatment history lists both, newest first; the report's
  // advice is the newest plan.
  QWidget archive_window;
  archive_window.resize(1400, 900);
  auto* archive = new PatientArchivePanel(&archive_window, *app);
  archive->refresh();
  QTreeView* history = archive->findChild<QTreeView*>(QStringLiteral("history_tree"));
  ASSERT_NE(history, nullptr);
  // Newest means saved last, not the latest start: the second plan starts on 2024-02-29, before
  // the first one's 2024-03-01, and still stands on top.
  EXPECT_EQ(column(history, 1), (QStringList{QStringLiteral("个性化方案%1"), MALE_PLAN}));
  EXPECT_EQ(column(history, 0), (QStringList{QStringLiteral("2024-02-29"), QStringLiteral("2024-03-01")}));
  // The advice is the plan's name, a full-width colon and its detail.
  EXPECT_EQ(report::collect_report_data(app->user, 7).advice,
            QStringLiteral("个性化方案%1：") + rows[1].text(QStringLiteral("plan_details")));
}

// Correcting a saved plan from the list under the form: the form takes the
// plan, the save keeps its checks, asks the reason and overwrites it (the
// old row in the history); a void takes it out of the list and the report;
// a change of patient gives the amendment up.
TEST_F(PlanPanelTest, ASavedPlanIsAmendedVoidedAndLeftForAnotherPatient) {
  const qint64 pid = add_patient(1, QStringLiteral("张三"));
  const qint64 other = add_patient(2, QStringLiteral("李四"));
  app->set_patient(pid);
  open();
  load(MALE_PLAN);
  click(QStringLiteral("btn_save_plan"));
  auto* list = find<QTreeView>(QStringLiteral("plan_list"));
  ASSERT_EQ(column(list, 1), QStringList{MALE_PLAN});
  // Kept for the whole test, because the correction history is looked up by it.
  const qint64 id = plans().at(0).integer(QStringLiteral("id")).value();

  // A single click only selects the row; the amend and void buttons then act on it.
  click_row(list, 0);
  click(QStringLiteral("btn_amend_plan"));
  EXPECT_EQ(find<QLineEdit>(QStringLiteral("plan_name"))->text(), MALE_PLAN);
  EXPECT_EQ(detail(), MALE_ITEMS);
  EXPECT_EQ(find<QPushButton>(QStringLiteral("btn_save_plan"))->text(), QStringLiteral("保存修改"));
  custom()->setChecked(true);
  set_detail(QStringLiteral("外用5%米诺地尔bid"));
  // Emptied so that the calls can be counted from here: the refused save makes call 0 and the
  // question for the reason call 1, which is read with at(1) below.
  dialogs.clear();
  click(QStringLiteral("btn_save_plan"));  // a custom plan still needs its adjustment reason
  EXPECT_EQ(dialogs.last().text, QStringLiteral("个性化调方需填写调整原因"));
  type(QStringLiteral("adjust_reason"), QStringLiteral("不耐受非那雄胺"));
  // Queued only after the refused save, ready for the question that the next one asks.
  dialogs.answer(QStringLiteral("方案明细录入有误"));
  click(QStringLiteral("btn_save_plan"));
  ASSERT_EQ(plans().size(), 1u);  // amended, not added
  EXPECT_EQ(plans().at(0).text(QStringLiteral("plan_details")), QStringLiteral("外用5%米诺地尔bid"));
  EXPECT_EQ(plans().at(0).integer(QStringLiteral("is_custom")), 1);
  EXPECT_EQ(dialogs.calls().at(1).title, QStringLiteral("修改治疗方案"));
  EXPECT_EQ(dialogs.calls().at(1).text, QStringLiteral("修改原因"));
  const store::Records history = corrections::history(corrections::Kind::plan, id);
  ASSERT_EQ(history.size(), 1u);
  // The history holds the row as it was before the change, with the old items.
  EXPECT_TRUE(history[0].text(QStringLiteral("old_row")).contains(MALE_ITEMS));
  EXPECT_EQ(report::collect_report_data(std::nullopt, pid).advice, MALE_PLAN + QStringLiteral("：外用5%米诺地尔bid"));
  EXPECT_EQ(find<QLineEdit>(QStringLiteral("plan_name"))->text(), QString());  // the form is given back empty

  // Amending, then choosing another patient: the next save adds a plan of that patient.
  click_row(list, 0);
  // The amendment is opened but not saved, so the change of patient has something to give up.
  click(QStringLiteral("btn_amend_plan"));
  select(other);
  EXPECT_TRUE(column(list, 1).isEmpty());
  // The button's text shows that the form is back to adding plans.
  EXPECT_EQ(find<QPushButton>(QStringLiteral("btn_save_plan"))->text(), QStringLiteral("保存诊疗方案"));
  load(MALE_PLAN);
  click(QStringLiteral("btn_save_plan"));
  EXPECT_EQ(store::query(QStringLiteral("SELECT COUNT(*) AS n FROM treatments WHERE patient_id=?"), {other})
                .at(0)
                .integer(QStringLiteral("n")),
            1);
  // Still one entry: the save for the other patient did not overwrite the first patient's plan.
  EXPECT_EQ(corrections::history(corrections::Kind::plan, id).size(), 1u);

  select(pid);
  click_row(list, 0);
  // A void asks for a reason as well, so the answer has to be queued before the click.
  dialogs.answer(QStringLiteral("开错患者"));
  click(QStringLiteral("btn_void_plan"));
  EXPECT_TRUE(column(list, 1).isEmpty());
  EXPECT_EQ(report::collect_report_data(std::nullopt, pid).advice, QString());
  // The voided plan of the first patient and the plan of the other one.
  EXPECT_EQ(plans().size(), 2u);  // kept in the database
}
