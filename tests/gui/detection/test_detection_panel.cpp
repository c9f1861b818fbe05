/*
 * Drives the hair detection form through its widgets and checks what reaches the database, the
 * dialogs, the chart, the list and the assessment text. Selecting a patient loads the latest
 * detection into the form, so a test selects first and only then types, ticks and clicks a button
 * by its label. Results are read back from the detections table and the operation log, or by
 * selecting again. Rows inserted by SQL bypass the panel and show only after a selection, refresh
 * or redraw. Unless a test inserts another date, saved visits carry 2024-05-01.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTreeView>
#include <algorithm>

#include "app/panel_factory.h"
#include "core/corrections/record_corrections.h"
#include "core/dictionary/dictionary_edit.h"
#include "core/dictionary/dictionary_logic.h"
#include "core/timeline/timeline_records.h"
#include "gui/kit/charts.h"
#include "gui/kit/theme.h"
#include "support/detection_fixture.h"
#include "support/find_child.h"

namespace {

// The sign record of an untouched form over the built-in tables.
const QString EMPTY_RECORD = QStringLiteral(
    "{\"exclamation_hair\": 0, \"broken_hair\": 0, \"vellus_hair\": 0, \"short_vellus\": 0, \"comma_hair\": 0, "
    "\"circle_hair\": 0, \"monilethrix\": 0, \"hair_thickness_uneven\": 0, \"yellow_dot\": 0, \"black_dot\": 0, "
    "\"follicular_red_dot\": 0, \"perifollicular_keratosis\": 0, \"perifollicular_halo\": 0, \"tufted_hair\": 0, "
    "\"hair_shaft_count_reduced\": 0, \"follicular_opening_lost\": 0, \"white_dot\": 0, \"pigment_network\": 0, "
    "\"brown_gray\": 0, \"scale\": 0, \"crust\": 0, \"pustule\": 0, \"follicular_plug\": 0, \"cap_dilation\": 0, "
    "\"cap_morph\": \"\", \"cap_arr\": \"\"}");

// Rows come in the order they were inserted, not by visit date, so at(0) is the patient's first
// saved row and back() the newest. The query does not filter out voided rows.
store::Records detections(qint64 pid) {
  return store::query(QStringLiteral("SELECT * FROM detections WHERE patient_id=? ORDER BY id"), {pid});
}

}  // namespace

using DetectionPanelTest = DetectionFixture;

// Checks the grid by the real positions of the widgets, then the untouched state of the form's
// drop-downs and sign boxes.
TEST_F(DetectionPanelTest, LaysOutTheMeasureGridAndSignBoxes) {
  // Grid order: item i goes left when i is even, right when odd (on a
  // window wide enough for two columns).
  container->resize(1700, 1000);
  // Positions exist only once the layout has run, which needs the window shown and its pending
  // events handled.
  container->show();
  QApplication::processEvents();
  // Gives the (row, column) of the item that holds the named widget. The row is the rank of the
  // item's top edge among the distinct tops of its siblings: tops of 0, 0, 40, 40 reduce to 0, 40,
  // so an item at 40 is in row 1. Any x above 0 counts as the right column, so the left one must
  // start at x = 0.
  const auto column_of = [&](const QString& name) {
    QWidget* box = find_child<QWidget>(panel, name)->parentWidget();
    QList<int> tops;
    // Only direct children are taken, as deeper widgets have a y relative to their own parent and
    // would add false rows.
    for (QWidget* item : box->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (!tops.contains(item->y())) tops << item->y();
    std::sort(tops.begin(), tops.end());
    return std::pair{int(tops.indexOf(box->y())), box->x() > 0 ? 1 : 0};
  };
  EXPECT_EQ(column_of(QStringLiteral("metric_follicle_density")), (std::pair{0, 0}));
  EXPECT_EQ(column_of(QStringLiteral("metric_hair_thickness")), (std::pair{0, 1}));
  // A cell (row, column) is item 2 × row + column, so atrophy at (3, 0) is item 6 and the
  // thinned-hair ratio at (3, 1) is item 7.
  EXPECT_EQ(column_of(QStringLiteral("metric_atrophy")), (std::pair{3, 0}));
  EXPECT_EQ(column_of(QStringLiteral("thin_hair_ratio")), (std::pair{3, 1}));
  EXPECT_EQ(column_of(QStringLiteral("pull_test")), (std::pair{4, 0}));
  EXPECT_EQ(column_of(QStringLiteral("follicular_opening_lost")), (std::pair{4, 1}));

  // Initial state of the form.
  EXPECT_EQ(combo(QStringLiteral("pull_test"))->currentText(), QStringLiteral("未做"));
  // Index -1 means nothing is chosen. The morphology drop-down differs: its blank choice is a real
  // first item with an empty text.
  EXPECT_EQ(combo(QStringLiteral("grade"))->currentIndex(), -1);
  EXPECT_EQ(combo(QStringLiteral("risk"))->count(), 4);
  EXPECT_EQ(combo(QStringLiteral("cap_morph"))->count(), 10);
  EXPECT_EQ(combo(QStringLiteral("cap_morph"))->itemText(0), QString());
  EXPECT_EQ(combo(QStringLiteral("cap_arr"))->count(), 7);
  EXPECT_EQ(child<QLabel>(QStringLiteral("expected_caption"))->text(),
            QStringLiteral("当前诊断：— ；期望征象见下方高亮"));
  // One check box per sign, labelled with its name, in group order.
  QStringList keys;
  // findChildren returns siblings in the order they were created, which lets the first and last
  // keys stand for the group order. The prefix keeps out the measure grid's own check box for lost
  // openings; mid(5) cuts off the five characters of "sign_".
  for (QCheckBox* c : panel->findChildren<QCheckBox*>())
    if (c->objectName().startsWith(QStringLiteral("sign_"))) keys << c->objectName().mid(5);
  // The same number of signs as EMPTY_RECORD holds with a 0; its other two members, cap_morph and
  // cap_arr, are drop-downs.
  EXPECT_EQ(keys.size(), 24);
  EXPECT_EQ(keys.first(), QStringLiteral("exclamation_hair"));
  EXPECT_EQ(keys.last(), QStringLiteral("cap_dilation"));
  EXPECT_EQ(sign(QStringLiteral("short_vellus"))->text(), QStringLiteral("短毳毛(<10mm)"));
}

// A blank measure must be stored as null and not as 0, which would read as a real measurement.
// Blank choices and the note are stored as empty text, and the pull test keeps its default of 未做.
TEST_F(DetectionPanelTest, AllEmptySaveStoresNullsAndAnUntickedRecord) {
  // Declared before the clicks, so that the messages they raise are recorded here and can be
  // checked.
  ScriptedDialogs dialogs;
  const qint64 pid = add_patient(QStringLiteral("张三"));
  select(pid);
  click(QStringLiteral("保存检测记录"));

  ASSERT_EQ(dialogs.calls().size(), 1u);
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("info"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("保存"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("检测记录（含皮肤镜征象）已保存"));
  const store::Records rows = detections(pid);
  ASSERT_EQ(rows.size(), 1u);
  const store::Record& r = rows[0];
  for (const char* key : {"follicle_density", "hair_thickness", "vellus_ratio", "oil", "inflammation", "scale",
                          "atrophy", "thin_hair_ratio"})
    EXPECT_TRUE(r.value(QString::fromLatin1(key)).isNull()) << key;
  EXPECT_EQ(r.text(QStringLiteral("visit_date")), QStringLiteral("2024-05-01"));
  EXPECT_EQ(r.value(QStringLiteral("grade")), QVariant(QString()));
  EXPECT_EQ(r.value(QStringLiteral("risk")), QVariant(QString()));
  EXPECT_EQ(r.value(QStringLiteral("report_note")), QVariant(QString()));
  EXPECT_EQ(r.text(QStringLiteral("pull_test")), QStringLiteral("未做"));
  EXPECT_EQ(r.integer(QStringLiteral("follicular_opening_lost")), 0);
  EXPECT_EQ(r.integer(QStringLiteral("doctor_id")), app->user->integer(QStringLiteral("id")));
  // The whole text is compared, so the order of the members and the spacing after colons and
  // commas count as well as the values.
  EXPECT_EQ(r.text(QStringLiteral("signs_json")), EMPTY_RECORD);

  const store::Records log = store::query(QStringLiteral("SELECT * FROM operation_logs WHERE action='毛发检测'"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text(QStringLiteral("target")), QStringLiteral("患者"));
  // The log entry carries the patient's id, not that of the new detection.
  EXPECT_EQ(log[0].text(QStringLiteral("detail")), QStringLiteral("id=%1").arg(pid));
  EXPECT_EQ(log[0].text(QStringLiteral("username")), QStringLiteral("doctor"));
}

// Follows values from the form to the row and back, including the changes made on the way: spaces
// are trimmed and numbers return in decimal form.
TEST_F(DetectionPanelTest, SavedFormComesBackWithNumberTextsTicksAndChoices) {
  ScriptedDialogs dialogs;
  const qint64 pid = add_patient(QStringLiteral("李四"));
  select(pid);
  entry(QStringLiteral("follicle_density"))->setText(QStringLiteral("45"));
  // The spaces around the number must not make it invalid; it is stored as 12.5.
  entry(QStringLiteral("hair_thickness"))->setText(QStringLiteral(" 12.5 "));
  child<QLineEdit>(QStringLiteral("thin_hair_ratio"))->setText(QStringLiteral("20"));
  combo(QStringLiteral("pull_test"))->setCurrentText(QStringLiteral("弱阳性"));
  combo(QStringLiteral("grade"))->setCurrentText(QStringLiteral("中度"));
  combo(QStringLiteral("cap_morph"))->setCurrentText(QStringLiteral("点状"));
  child<QCheckBox>(QStringLiteral("follicular_opening_lost"))->setChecked(true);
  sign(QStringLiteral("black_dot"))->setChecked(true);
  // Only the outer line breaks and spaces go: the row and the reloaded form both hold 复诊.
  child<QPlainTextEdit>(QStringLiteral("report_note"))->setPlainText(QStringLiteral("\n  复诊 \n"));
  click(QStringLiteral("保存检测记录"));

  const store::Record r = detections(pid).at(0);
  EXPECT_EQ(r.real(QStringLiteral("follicle_density")), 45.0);
  EXPECT_EQ(r.real(QStringLiteral("hair_thickness")), 12.5);
  EXPECT_EQ(r.text(QStringLiteral("report_note")), QStringLiteral("复诊"));
  EXPECT_EQ(r.text(QStringLiteral("grade")), QStringLiteral("中度"));
  // The comma and space after the 1 show that the value ends there and that another member
  // follows.
  EXPECT_TRUE(r.text(QStringLiteral("signs_json")).contains(QStringLiteral("\"black_dot\": 1, ")));
  EXPECT_TRUE(
      r.text(QStringLiteral("signs_json")).endsWith(QStringLiteral("\"cap_morph\": \"点状\", \"cap_arr\": \"\"}")));

  // Another patient in between, then back: the form is filled from the row.
  select(add_patient(QStringLiteral("王五")));
  // Selecting someone else first makes sure the values below come from the database and were not
  // simply left in the widgets.
  select(pid);
  // Typed as 45, stored as a real number and shown again as 45.0. A measure stored as null comes
  // back as an empty entry, as with oil below.
  EXPECT_EQ(entry(QStringLiteral("follicle_density"))->text(), QStringLiteral("45.0"));
  EXPECT_EQ(entry(QStringLiteral("hair_thickness"))->text(), QStringLiteral("12.5"));
  EXPECT_EQ(entry(QStringLiteral("oil"))->text(), QString());
  EXPECT_EQ(child<QLineEdit>(QStringLiteral("thin_hair_ratio"))->text(), QStringLiteral("20.0"));
  EXPECT_EQ(combo(QStringLiteral("pull_test"))->currentText(), QStringLiteral("弱阳性"));
  EXPECT_EQ(combo(QStringLiteral("grade"))->currentText(), QStringLiteral("中度"));
  // The risk was left blank and was saved as empty text, which loads as no choice at all.
  EXPECT_EQ(combo(QStringLiteral("risk"))->currentIndex(), -1);
  EXPECT_EQ(combo(QStringLiteral("cap_morph"))->currentText(), QStringLiteral("点状"));
  EXPECT_TRUE(child<QCheckBox>(QStringLiteral("follicular_opening_lost"))->isChecked());
  EXPECT_TRUE(sign(QStringLiteral("black_dot"))->isChecked());
  EXPECT_FALSE(sign(QStringLiteral("yellow_dot"))->isChecked());
  EXPECT_EQ(child<QPlainTextEdit>(QStringLiteral("report_note"))->toPlainText(), QStringLiteral("复诊"));
  // The saved detection's assessment is on show, with its own risk.
  EXPECT_TRUE(assessment_text().startsWith(QStringLiteral("分类判断：瘢痕性（毛囊开口消失，提示永久性秃发）")));
  // The risk drop-down is blank, so this 高 does not come from a choice in the form but from the
  // assessment, which the ticked loss of openings raises.
  EXPECT_TRUE(assessment_text().endsWith(QStringLiteral("风险等级：高")));
}

// A form filled from an earlier visit says so, and "清空表单" starts afresh:
// a save then stores nothing of the old visit.
TEST_F(DetectionPanelTest, CopiedFormSaysFromWhichVisitAndClearsOnRequest) {
  ScriptedDialogs dialogs;
  const qint64 pid = add_patient(QStringLiteral("李四"));
  // Dated before the day of the test, so the copied visit and the one saved later can be told
  // apart. The sign record has just three members, far fewer than a save writes.
  store::execute(QStringLiteral("INSERT INTO detections (patient_id, visit_date, follicle_density, grade, risk, "
                                "report_note, pull_test, follicular_opening_lost, signs_json) "
                                "VALUES (?, '2024-03-02', 45, '中度', '高', '旧备注', '阳性', 1, ?)"),
                 {pid, QStringLiteral("{\"black_dot\": 1, \"cap_morph\": \"点状\", \"cap_arr\": \"\"}")});
  // The pointer is kept across several selections, a clear and a save, so the panel has to keep
  // this label and change only its text and visibility.
  QLabel* line = child<QLabel>(QStringLiteral("loaded_from"));
  select(add_patient(QStringLiteral("王五")));
  EXPECT_TRUE(line->isHidden());  // nothing to copy from
  select(pid);
  EXPECT_FALSE(line->isHidden());
  EXPECT_EQ(line->text(), QStringLiteral("已载入 2024-03-02 的检测记录作为起点；保存将新增一条今日记录"));
  EXPECT_EQ(child<QPlainTextEdit>(QStringLiteral("report_note"))->toPlainText(), QStringLiteral("旧备注"));

  click(QStringLiteral("清空表单"));
  EXPECT_TRUE(line->isHidden());
  EXPECT_EQ(entry(QStringLiteral("follicle_density"))->text(), QString());
  EXPECT_EQ(combo(QStringLiteral("pull_test"))->currentText(), QStringLiteral("未做"));
  EXPECT_EQ(combo(QStringLiteral("grade"))->currentIndex(), -1);
  EXPECT_EQ(combo(QStringLiteral("risk"))->currentIndex(), -1);
  EXPECT_FALSE(sign(QStringLiteral("black_dot"))->isChecked());
  EXPECT_FALSE(child<QCheckBox>(QStringLiteral("follicular_opening_lost"))->isChecked());
  EXPECT_EQ(combo(QStringLiteral("cap_morph"))->currentText(), QString());
  EXPECT_EQ(child<QPlainTextEdit>(QStringLiteral("report_note"))->toPlainText(), QString());

  click(QStringLiteral("保存检测记录"));
  // back() is the row with the highest id, that is, the one the click has just added.
  const store::Record today = detections(pid).back();
  EXPECT_EQ(today.text(QStringLiteral("visit_date")), QStringLiteral("2024-05-01"));
  // This asks whether the measure has a value at all: a stored 0 would fail here just as the
  // copied 45 would.
  EXPECT_FALSE(today.real(QStringLiteral("follicle_density")));
  EXPECT_EQ(today.text(QStringLiteral("report_note")), QString());
  EXPECT_EQ(today.text(QStringLiteral("pull_test")), QStringLiteral("未做"));
  // One search covers every sign, as a ticked one is written as its key followed by ": 1".
  EXPECT_FALSE(today.text(QStringLiteral("signs_json")).contains(QStringLiteral(": 1")));
  // The save reloads the form from the new row, so the line appears again and now names today's
  // visit.
  EXPECT_EQ(line->text(), QStringLiteral("已载入 2024-05-01 的检测记录作为起点；保存将新增一条今日记录"));
}

// Moves between a patient with values, one without and no patient at all. Each change must reset
// every field, or a save would store one patient's findings under another.
TEST_F(DetectionPanelTest, AnotherPatientsValuesAreNeverLeftInTheForm) {
  ScriptedDialogs dialogs;
  const qint64 first = add_patient(QStringLiteral("甲"));
  const qint64 second = add_patient(QStringLiteral("乙"));
  select(first);
  entry(QStringLiteral("atrophy"))->setText(QStringLiteral("35"));
  combo(QStringLiteral("cap_morph"))->setCurrentText(QStringLiteral("点状"));
  combo(QStringLiteral("risk"))->setCurrentText(QStringLiteral("中"));
  sign(QStringLiteral("yellow_dot"))->setChecked(true);
  click(QStringLiteral("保存检测记录"));

  // The second patient has no detection: the form is back to its first state.
  select(second);
  EXPECT_EQ(entry(QStringLiteral("atrophy"))->text(), QString());
  EXPECT_EQ(combo(QStringLiteral("cap_morph"))->currentText(), QString());
  EXPECT_EQ(combo(QStringLiteral("risk"))->currentIndex(), -1);
  EXPECT_FALSE(sign(QStringLiteral("yellow_dot"))->isChecked());
  EXPECT_EQ(assessment_text(), QStringLiteral("暂无检测记录，录入并保存后此处显示基于共识的智能评估。"));
  click(QStringLiteral("保存检测记录"));
  const store::Record r = detections(second).at(0);
  EXPECT_TRUE(r.value(QStringLiteral("atrophy")).isNull());
  // Had the tick or the morphology of the first patient stayed in a widget, it would show up in
  // this record.
  EXPECT_EQ(r.text(QStringLiteral("signs_json")), EMPTY_RECORD);

  // A latest detection without a morphology empties the drop-down.
  select(first);
  EXPECT_EQ(combo(QStringLiteral("cap_morph"))->currentText(), QStringLiteral("点状"));
  // The second patient now has a row whose morphology is empty text. That has to overwrite 点状 from
  // the first patient and not be skipped as having nothing to load.
  select(second);
  EXPECT_EQ(combo(QStringLiteral("cap_morph"))->currentText(), QString());

  // No current patient: cleared as well, and saving is refused.
  select(first);
  select(std::nullopt);
  EXPECT_EQ(entry(QStringLiteral("atrophy"))->text(), QString());
  EXPECT_EQ(assessment_text(), QStringLiteral("请先建档并选中患者。"));
  dialogs.clear();
  click(QStringLiteral("保存检测记录"));
  click(QStringLiteral("智能评估(皮肤镜共识)"));
  ASSERT_EQ(dialogs.calls().size(), 2u);
  // Saving and assessing are both refused with the same warning, so one loop checks the two calls.
  for (const auto& c : dialogs.calls()) {
    EXPECT_EQ(c.kind, QStringLiteral("warn"));
    EXPECT_EQ(c.title, QStringLiteral("提示"));
    EXPECT_EQ(c.text, QStringLiteral("请先建档并选中患者"));
  }
  // Two rows are the two earlier saves, one for each patient; the refused save added none.
  EXPECT_EQ(store::query(QStringLiteral("SELECT id FROM detections")).size(), 2u);
}

// Settles which row counts as the latest: the visit date decides, and between rows of one day the
// one saved later.
TEST_F(DetectionPanelTest, TwoSavesOnOneDayGiveTwoRowsAndTheLaterIsLatest) {
  ScriptedDialogs dialogs;
  const qint64 pid = add_patient(QStringLiteral("丙"));
  select(pid);
  entry(QStringLiteral("follicle_density"))->setText(QStringLiteral("80"));
  click(QStringLiteral("保存检测记录"));
  entry(QStringLiteral("follicle_density"))->setText(QStringLiteral("95"));
  click(QStringLiteral("保存检测记录"));
  ASSERT_EQ(detections(pid).size(), 2u);

  // An unsaved value that differs from both rows, so the 95.0 below can only come from reloading.
  entry(QStringLiteral("follicle_density"))->setText(QStringLiteral("1"));
  select(pid);
  EXPECT_EQ(entry(QStringLiteral("follicle_density"))->text(), QStringLiteral("95.0"));
  // An earlier visit saved later does not become the latest.
  store::execute(QStringLiteral("INSERT INTO detections (patient_id, visit_date, follicle_density) VALUES (?, ?, ?)"),
                 {pid, QStringLiteral("2024-04-01"), 10});
  // The row just inserted has the highest id of the three but the oldest date, so choosing by id
  // alone would load 10.0 here.
  select(pid);
  EXPECT_EQ(entry(QStringLiteral("follicle_density"))->text(), QStringLiteral("95.0"));
}

// The button fills the risk drop-down and the assessment text from the form as it stands, without
// saving. With no sign ticked, the atrophy of 35 alone gives 中.
TEST_F(DetectionPanelTest, AssessmentButtonCombinesMeasurementAndConsensusRisk) {
  ScriptedDialogs dialogs;
  select(add_patient(QStringLiteral("丁")));
  entry(QStringLiteral("atrophy"))->setText(QStringLiteral("35"));
  click(QStringLiteral("智能评估(皮肤镜共识)"));
  EXPECT_EQ(combo(QStringLiteral("risk"))->currentText(), QStringLiteral("中"));
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("info"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("智能评估"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("已依据共识规则完成评估，风险等级：中"));
  EXPECT_EQ(assessment_text(),
            QStringLiteral("分类判断：待结合临床\n疾病活动性：无法判定\n"
                           "• 未见明确指向性皮肤镜征象，建议结合临床与拉发试验综合判断；必要时活检。\n"
                           "综合风险等级：中"));

  // Lost openings make the assessment's own risk "高", which wins.
  child<QCheckBox>(QStringLiteral("follicular_opening_lost"))->setChecked(true);
  // The atrophy of 35 is still in the form, so the measurements still say 中 while the lost
  // openings say 高; the higher of the two is shown.
  click(QStringLiteral("智能评估(皮肤镜共识)"));
  EXPECT_EQ(combo(QStringLiteral("risk"))->currentText(), QStringLiteral("高"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("已依据共识规则完成评估，风险等级：高"));
  EXPECT_TRUE(assessment_text().contains(
      QStringLiteral("⚠ 警示：\n  - 毛囊开口消失：符合瘢痕性脱发表现，毛囊不可再生，建议尽早干预并评估活检。")));
  EXPECT_TRUE(assessment_text().endsWith(QStringLiteral("综合风险等级：高")));
  // Nothing was saved.
  EXPECT_TRUE(store::query(QStringLiteral("SELECT id FROM detections")).empty());

  // A suggestion line without the matched-signs line.
  child<QCheckBox>(QStringLiteral("follicular_opening_lost"))->setChecked(false);
  sign(QStringLiteral("broken_hair"))->setChecked(true);
  click(QStringLiteral("智能评估(皮肤镜共识)"));
  // The percentage is matched signs over expected signs, as in 4 of 5 for 80%. One ticked sign
  // giving 33% therefore means three expected signs. The bullet right after the line break shows
  // that no line of matched signs stands between.
  EXPECT_TRUE(assessment_text().contains(QStringLiteral("皮肤镜最匹配病种：梅毒脱发（吻合度 33%）\n•")));
  EXPECT_FALSE(assessment_text().contains(QStringLiteral("相符征象")));
}

// The two buttons read different entries: the assessment needs the inflammation and the
// thinned-hair ratio but not the scale, while a save needs all three to be valid numbers or blank.
TEST_F(DetectionPanelTest, LettersInInflammationStopTheAssessmentButScaleOnlyStopsSaving) {
  ScriptedDialogs dialogs;
  const qint64 pid = add_patient(QStringLiteral("戊"));
  select(pid);
  // Taken together with a risk of 低 set by hand, this shows that a refused assessment changes
  // neither the text nor the drop-down.
  const QString before = assessment_text();
  combo(QStringLiteral("risk"))->setCurrentText(QStringLiteral("低"));
  entry(QStringLiteral("inflammation"))->setText(QStringLiteral("abc"));
  click(QStringLiteral("智能评估(皮肤镜共识)"));
  ASSERT_EQ(dialogs.calls().size(), 1u);
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("输入错误"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("请填写有效的数值指标"));
  EXPECT_EQ(combo(QStringLiteral("risk"))->currentText(), QStringLiteral("低"));
  EXPECT_EQ(assessment_text(), before);

  // Letters in 鳞屑程度: the button does not read it, a save refuses it.
  entry(QStringLiteral("inflammation"))->setText(QStringLiteral("2"));
  entry(QStringLiteral("scale"))->setText(QStringLiteral("很多"));
  dialogs.clear();
  click(QStringLiteral("智能评估(皮肤镜共识)"));
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("info"));
  // No sign is ticked and the other measures the button reads are blank, so the inflammation of 2
  // alone moves the risk from 低 to 中.
  EXPECT_EQ(combo(QStringLiteral("risk"))->currentText(), QStringLiteral("中"));
  dialogs.clear();
  click(QStringLiteral("保存检测记录"));
  // The good inflammation value does not help the save: it stops at the scale with one warning and
  // writes no row.
  ASSERT_EQ(dialogs.calls().size(), 1u);
  EXPECT_EQ(dialogs.last().title, QStringLiteral("输入错误"));
  EXPECT_TRUE(detections(pid).empty());
  // The thinned-hair entry is read by both; nan is not a measurement.
  entry(QStringLiteral("scale"))->clear();
  // Qt's own conversion from text to double accepts "nan", so it takes more than a failed
  // conversion to refuse this entry.
  child<QLineEdit>(QStringLiteral("thin_hair_ratio"))->setText(QStringLiteral("nan"));
  dialogs.clear();
  click(QStringLiteral("智能评估(皮肤镜共识)"));
  click(QStringLiteral("保存检测记录"));
  // One refusal from each button; the scale was cleared first so that it cannot be the cause of
  // the second.
  ASSERT_EQ(dialogs.calls().size(), 2u);
  EXPECT_EQ(dialogs.calls()[0].title, QStringLiteral("输入错误"));
  EXPECT_EQ(dialogs.calls()[1].title, QStringLiteral("输入错误"));
  EXPECT_TRUE(detections(pid).empty());
}

TEST_F(DetectionPanelTest, SignsExpectedForTheDiagnosisAreHighlighted) {
  const qint64 pid = add_patient(QStringLiteral("己"));
  // Two diagnoses are stored for the patient, and the one inserted later, 斑秃, is the one the
  // caption and the colours must follow.
  store::execute(QStringLiteral("INSERT INTO diagnosis (patient_id, disease_type) VALUES (?, ?)"),
                 {pid, QStringLiteral("雄激素性脱发")});
  store::execute(QStringLiteral("INSERT INTO diagnosis (patient_id, disease_type) VALUES (?, ?)"),
                 {pid, QStringLiteral("斑秃")});
  select(pid);
  EXPECT_EQ(child<QLabel>(QStringLiteral("expected_caption"))->text(),
            QStringLiteral("当前诊断：斑秃 ；期望征象见下方高亮（共识 3/4）"));
  // The five signs expected for 斑秃. The loop goes over all the built-in signs, so it also catches
  // a sign that is coloured without being expected.
  const QStringList accent{"yellow_dot", "short_vellus", "black_dot", "exclamation_hair", "broken_hair"};
  for (const auto& [key, unused] : dermoscopy::DERMOSCOPY_SIGNS) {
    QCheckBox* c = sign(key);
    // The window is not shown in this test, and colours from a style sheet reach a widget's
    // palette only when it is polished, so polishing is forced before the colour is read.
    c->ensurePolished();
    const QColor shown = c->palette().color(QPalette::WindowText);
    EXPECT_EQ(shown, QColor(accent.contains(key) ? ui::ACCENT : ui::TEXT)) << key.toStdString();
  }
  // Without a patient the caption and the colours go back.
  select(std::nullopt);
  EXPECT_EQ(child<QLabel>(QStringLiteral("expected_caption"))->text(),
            QStringLiteral("当前诊断：— ；期望征象见下方高亮"));
  QCheckBox* c = sign(QStringLiteral("black_dot"));
  c->ensurePolished();
  EXPECT_EQ(c->palette().color(QPalette::WindowText), QColor(ui::TEXT));
}

// The sign boxes depend on the dictionary tables: they are kept while the tables are unchanged and
// rebuilt at the next selection after an edit.
TEST_F(DetectionPanelTest, SignBoxesAreMadeAnewWhenTheDictionaryChanged) {
  ScriptedDialogs dialogs;
  const qint64 pid = add_patient(QStringLiteral("庚"));
  select(pid);
  // Kept to compare addresses only. After the edits below this box may be gone, so the pointer
  // must not be used again then.
  QCheckBox* before = sign(QStringLiteral("black_dot"));
  // Unchanged tables keep the same boxes.
  select(pid);
  EXPECT_EQ(sign(QStringLiteral("black_dot")), before);

  // Renamed, moved and deleted signs show so at the next refresh.
  dictionary::edit_tables().signs.find(QStringLiteral("black_dot"))->name = QStringLiteral("黑点");
  dictionary::edit_tables().signs.find(QStringLiteral("crust"))->name = QStringLiteral("痂皮&血痂");
  dictionary::delete_sign(QStringLiteral("scale"));
  select(pid);
  EXPECT_EQ(sign(QStringLiteral("black_dot"))->text(), QStringLiteral("黑点"));
  // A single "&" in a check box text marks a keyboard shortcut and is not drawn, so it is doubled
  // for display. The accessible name is not drawn that way and keeps the plain name.
  EXPECT_EQ(sign(QStringLiteral("crust"))->text(), QStringLiteral("痂皮&&血痂"));  // shown with its "&"
  EXPECT_EQ(sign(QStringLiteral("crust"))->accessibleName(), QStringLiteral("痂皮&血痂"));
  EXPECT_EQ(panel->findChild<QCheckBox*>(QStringLiteral("sign_scale")), nullptr);
  click(QStringLiteral("保存检测记录"));
  const QString json = detections(pid).at(0).text(QStringLiteral("signs_json"));
  // The quotes limit the search to a member named exactly scale.
  EXPECT_FALSE(json.contains(QStringLiteral("\"scale\"")));
  // In the record over the built-in tables scale stands between these two members. Here they are
  // neighbours, so the deleted sign leaves no gap or null behind.
  EXPECT_TRUE(json.contains(QStringLiteral("\"brown_gray\": 0, \"crust\": 0")));
}

namespace {

// The texts the trend chart draws, or none when it holds no canvas.
std::optional<QStringList> chart_texts(const DetectionPanel* panel) {
  auto* frame = panel->findChild<QFrame*>(QStringLiteral("chart_frame"));
  auto* canvas = frame ? frame->findChild<ui::ChartCanvas*>() : nullptr;
  // Having no chart is kept apart from having a chart without texts, which gives an empty list.
  if (!canvas) return std::nullopt;
  QStringList out;
  for (const ui::ChartItem& item : canvas->items())
    if (item.kind == ui::ChartItem::Kind::Text) out << item.text;
  return out;
}

// Reads the display texts from the model in row order, so rows scrolled out of sight are included.
QStringList list_column(const QTreeView* t, int col) {
  QStringList out;
  for (int r = 0; r < t->model()->rowCount(); ++r) out << t->model()->index(r, col).data().toString();
  return out;
}

// Sends a real mouse click to the middle of the row's first cell. The row is scrolled into view
// first, since a position outside the viewport would miss it. The tests that use this size and
// show the window beforehand, so that the rows have a place on it.
void click_list_row(QTreeView* t, int row) {
  const QModelIndex idx = t->model()->index(row, 0);
  t->scrollTo(idx);
  QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(idx).center());
}

// Writes a detection directly, past the form and its checks. Five measures are fixed, while
// density and atrophy are stored as null when left out, which is what the chart tests vary. The
// panel does not know of the row until it loads or draws again.
void add_detection(qint64 pid, const QString& date, std::optional<double> density, std::optional<double> atrophy) {
  store::execute(
      QStringLiteral("INSERT INTO detections (patient_id, visit_date, follicle_density, hair_thickness, "
                     "vellus_ratio, oil, inflammation, scale, atrophy) VALUES (?, ?, ?, 70, 20, 1, 1, 1, ?)"),
      {pid, date, density ? QVariant(*density) : QVariant(), atrophy ? QVariant(*atrophy) : QVariant()});
}

}  // namespace

// A measure is drawn only if every detection of the patient has it; otherwise the bars of some
// visits would be missing from its group.
TEST_F(DetectionPanelTest, ChartLeavesOutMeasuresMissingInAnyDetection) {
  const qint64 pid = add_patient(QStringLiteral("辛"));
  add_detection(pid, QStringLiteral("2024-02-01"), 100, std::nullopt);
  add_detection(pid, QStringLiteral("2024-03-01"), 110, std::nullopt);
  select(pid);
  auto texts = chart_texts(panel);
  ASSERT_TRUE(texts.has_value());
  EXPECT_TRUE(texts->contains(QStringLiteral("毛发检测指标周期对比")));
  EXPECT_TRUE(texts->contains(QStringLiteral("毛囊密度(个/cm²)")));
  EXPECT_TRUE(texts->contains(QStringLiteral("鳞屑程度(0-4级)")));
  EXPECT_FALSE(texts->contains(QStringLiteral("毛囊萎缩(%)")));
  // Six measures are drawn but the date appears once, so a date labels a whole detection and is
  // not repeated for each measure.
  EXPECT_EQ(texts->count(QStringLiteral("2024-02-01")), 1);

  // A first detection with only some measures drops those it lacks.
  const qint64 other = add_patient(QStringLiteral("壬"));
  add_detection(other, QStringLiteral("2024-01-01"), std::nullopt, 20);
  // This row has both measures, but density stays out because the row before lacks it. Atrophy is
  // in both, 20 and 25, and stays.
  add_detection(other, QStringLiteral("2024-02-01"), 120, 25);
  select(other);
  texts = chart_texts(panel);
  ASSERT_TRUE(texts.has_value());
  EXPECT_FALSE(texts->contains(QStringLiteral("毛囊密度(个/cm²)")));
  EXPECT_TRUE(texts->contains(QStringLiteral("毛囊萎缩(%)")));

  // No detection: the plain text instead of a chart; no patient: nothing.
  select(add_patient(QStringLiteral("癸")));
  // The three states differ: with detections there is a canvas, with none a label saying so, and
  // without a patient an empty frame.
  EXPECT_FALSE(chart_texts(panel).has_value());
  auto* empty = panel->findChild<QLabel*>(QStringLiteral("chart_empty"));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->text(), QStringLiteral("暂无检测数据"));
  select(std::nullopt);
  EXPECT_TRUE(find_child<QFrame>(panel, QStringLiteral("chart_frame"))->findChildren<QWidget*>().isEmpty());
}

// Each detection keeps its own place in the chart, even when two share a date; merging them by
// date would hide one of the saves.
TEST_F(DetectionPanelTest, TwoSavesOnOneDayShowTheDateTwiceInTheChart) {
  ScriptedDialogs dialogs;
  const qint64 pid = add_patient(QStringLiteral("子"));
  select(pid);
  for (const char* key :
       {"follicle_density", "hair_thickness", "vellus_ratio", "oil", "inflammation", "scale", "atrophy"})
    entry(QString::fromLatin1(key))->setText(QStringLiteral("1"));
  click(QStringLiteral("保存检测记录"));
  // Only this entry is changed; the other six still hold their values from the first save, so the
  // second row is complete too.
  entry(QStringLiteral("atrophy"))->setText(QStringLiteral("2"));
  click(QStringLiteral("保存检测记录"));
  const auto texts = chart_texts(panel);
  ASSERT_TRUE(texts.has_value());
  EXPECT_EQ(texts->count(QStringLiteral("2024-05-01")), 2);
  EXPECT_TRUE(texts->contains(QStringLiteral("毛囊萎缩(%)")));
}

// The chart is drawn to fit the frame's width, so a new width replaces the canvas while a new
// height keeps it.
TEST_F(DetectionPanelTest, ChartIsRedrawnWhenTheFrameWidthChanges) {
  select(add_patient(QStringLiteral("丑")));
  // Inserted after the selection, when the panel had already found nothing to draw. The canvas
  // that appears after showing the window proves that a redraw reads the database again.
  add_detection(*app->current_patient_id(), QStringLiteral("2024-02-01"), 100, 5);
  container->resize(1400, 900);
  container->show();
  QCoreApplication::processEvents();
  auto* frame = find_child<QFrame>(panel, QStringLiteral("chart_frame"));
  // The detection was added behind the panel's back: only a redraw shows it.
  ASSERT_TRUE(chart_texts(panel).has_value());
  // A new canvas may be allocated where the old one was: whether the old one
  // still lives tells them apart.
  const QPointer<const ui::ChartCanvas> first(frame->findChild<ui::ChartCanvas*>());
  ASSERT_FALSE(first.isNull());
  container->resize(1000, 900);
  QCoreApplication::processEvents();
  const ui::ChartCanvas* second = frame->findChild<ui::ChartCanvas*>();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(first.isNull());
  // A change of height alone redraws nothing.
  const QPointer<const ui::ChartCanvas> kept(second);
  // The width stays at 1000 and only the height goes from 900 to 700.
  container->resize(1000, 700);
  QCoreApplication::processEvents();
  EXPECT_FALSE(kept.isNull());
  EXPECT_EQ(frame->findChild<ui::ChartCanvas*>(), second);
}

// The factory is given the class name as text, so renaming the class without changing that entry
// would break the lookup. The holder owns the built panel and destroys it with itself.
TEST_F(DetectionPanelTest, TheMainWindowBuildsThePanelByItsClassName) {
  QWidget holder;
  BasePanel* built = build_panel(QStringLiteral("DetectionPanel"), &holder, *app);
  EXPECT_NE(qobject_cast<DetectionPanel*>(built), nullptr);
  EXPECT_EQ(built->parentWidget(), &holder);
}

// The form limits a note to 10000 characters, but rows from elsewhere can be longer and still have
// to be displayed without being put into a label.
TEST_F(DetectionPanelTest, HugeTextsAreRefusedOrShownInATextView) {
  ScriptedDialogs dialogs;
  const qint64 pid = add_patient(QStringLiteral("李四"));
  select(pid);
  auto* note = child<QPlainTextEdit>(QStringLiteral("report_note"));
  // One character over the limit is refused and nothing is written; exactly 10000 is accepted
  // further down, so the limit is inclusive.
  note->setPlainText(QString(10001, u'注'));
  click(QStringLiteral("保存检测记录"));
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("「报告备注」过长（最多 10000 个字符），请删减后再保存"));
  EXPECT_TRUE(detections(pid).empty());
  note->setPlainText(QString(10000, u'注'));
  click(QStringLiteral("保存检测记录"));
  EXPECT_EQ(detections(pid).size(), 1u);

  // Rows written by other means: a 1 MB note and a sign record of 100 KB.
  const QString big_note = QString(1000000, u'长');
  const QString big_record = QStringLiteral("{\"black_dot\": 1, \"pad\": \"%1\"}").arg(QString(100000, u'x'));
  // Dated a day after the saved row, which makes it the latest detection and so the one loaded
  // into the form and shown in the report.
  store::execute(QStringLiteral("INSERT INTO detections (patient_id, visit_date, report_note, signs_json) "
                                "VALUES (?, '2024-05-02', ?, ?)"),
                 {pid, big_note, big_record});
  select(pid);
  EXPECT_FALSE(sign(QStringLiteral("black_dot"))->isChecked());  // the oversized record reads as unreadable
  bool shown = false;
  // One matching view is enough, so the loop gathers the result and checks it once at the end. The
  // full million characters must be there, not a shortened text.
  for (auto* view : panel->findChildren<QPlainTextEdit*>(QStringLiteral("report_line")))
    shown = shown || (view->isReadOnly() && view->toPlainText() == QStringLiteral("    备注：") + big_note);
  EXPECT_TRUE(shown);
  // Checks that no word-wrapping label anywhere in the panel was given a long text; 500 characters
  // is the bound used here.
  for (auto* label : panel->findChildren<QLabel*>())
    EXPECT_FALSE(label->wordWrap() && label->text().size() > 500) << label->objectName().toStdString();
}

namespace {

// The newest "评估依据" window of the panel, or nullptr.
QWidget* trace_window(const DetectionPanel* panel) {
  // The windows are children of the panel and are listed in the order they were created, so the
  // last one is the newest. The tests delete a window before opening the next.
  const QList<QWidget*> wins = panel->findChildren<QWidget*>(QStringLiteral("assessment_trace_window"));
  return wins.isEmpty() ? nullptr : wins.last();
}

// Column 0 holds the assessment as worked out now and column 1, when present, the one kept with
// the saved row. A missing column gives an empty text.
QString trace_text(const QWidget* win, int column) {
  auto* view = find_child<QPlainTextEdit>(win, QStringLiteral("trace_%1").arg(column));
  return view ? view->toPlainText() : QString();
}

// The score adds the 4 matched signs and half a point for each of the 3 characteristic ones: 4 +
// 1.5 = 5.5. The match of 4 out of 5 is the 80% shown in the assessment text.
const QString AA_MATCH = QStringLiteral(
    "匹配度：斑秃 4/5（黄点征、黑点征、感叹号发、断发；缺：短毳毛(<10mm)），得分 5.5（相符 4 + 特征征象 3×0.5）");

}  // namespace

// The opinion is stored with the row at saving and worked out again whenever the row is shown.
// While the two agree there is one column and no notice; once the dictionary changes, the stored
// one stays as it was and the panel shows how they differ.
TEST_F(DetectionPanelTest, TheKeptOpinionOutlivesADictionaryEditAndTheDifferenceIsShown) {
  ScriptedDialogs dialogs;
  const qint64 pid = add_patient(QStringLiteral("甲"));
  store::execute(QStringLiteral("INSERT INTO diagnosis (patient_id, disease_type) VALUES (?, '斑秃')"), {pid});
  select(pid);
  // Four of the five signs expected for 斑秃; the short vellus hairs are left out and so appear as
  // missing in the trace.
  for (const char* key : {"black_dot", "exclamation_hair", "broken_hair", "yellow_dot"})
    sign(QString::fromLatin1(key))->setChecked(true);
  click(QStringLiteral("保存检测记录"));
  auto* notice = child<QLabel>(QStringLiteral("assessment_notice"));
  EXPECT_TRUE(notice->isHidden());
  EXPECT_TRUE(assessment_text().contains(QStringLiteral("皮肤镜最匹配病种：斑秃（吻合度 80%）")));

  click(QStringLiteral("评估依据"));
  QWidget* win = trace_window(panel);
  ASSERT_TRUE(win);
  EXPECT_EQ(win->windowTitle(), QStringLiteral("评估依据 - 甲（2024-05-01）"));
  // Split into lines so that the match line has to be there in full, not just as part of a longer
  // one.
  EXPECT_TRUE(trace_text(win, 0).split('\n').contains(AA_MATCH)) << trace_text(win, 0).toStdString();
  EXPECT_EQ(find_child<QLabel>(win, QStringLiteral("trace_note"))->text(),
            QStringLiteral("保存时的评估与此一致（规则版本 1）"));
  // The kept opinion says the same as the current one, so no second column is made.
  EXPECT_EQ(panel->findChild<QPlainTextEdit*>(QStringLiteral("trace_1")), nullptr);
  delete win;

  // Compared again after the edits: showing the detection under new rules must not rewrite the
  // opinion stored in the row.
  const QString kept = detections(pid).at(0).text(QStringLiteral("assessment_json"));
  dictionary::delete_sign(QStringLiteral("black_dot"));
  dictionary::delete_sign(QStringLiteral("exclamation_hair"));
  select(pid);
  EXPECT_EQ(detections(pid).at(0).text(QStringLiteral("assessment_json")), kept);
  // Deleted signs leave both the matched and the expected side. 斑秃 drops from 4 of 5 to 2 of 3,
  // about 67%, while every sign still expected for 梅毒脱发 is ticked, which gives 100% and puts it
  // first.
  EXPECT_TRUE(assessment_text().contains(QStringLiteral("皮肤镜最匹配病种：梅毒脱发（吻合度 100%）")));
  EXPECT_FALSE(notice->isHidden());
  EXPECT_EQ(
      notice->text(),
      QStringLiteral("注意：本次检测保存时的评估为 斑秃 80%、活动期（黑点/感叹号/断发或拉发试验阳性，需积极治疗）、"
                     "风险 中（规则版本 1）；字典或规则修改后结果不同。"));
  notice->ensurePolished();
  EXPECT_EQ(notice->palette().color(QPalette::WindowText), QColor(ui::WARNING));

  // Today's reasons beside those of the day.
  click(QStringLiteral("评估依据"));
  win = trace_window(panel);
  ASSERT_TRUE(win);
  EXPECT_TRUE(trace_text(win, 0).contains(QStringLiteral("最匹配病种：梅毒脱发")));
  // The very line seen before the edit, still naming the two deleted signs: it is read from the
  // row and not worked out from today's tables.
  EXPECT_TRUE(trace_text(win, 1).split('\n').contains(AA_MATCH));
  // Only the beginning is compared, since the fingerprint that follows depends on the contents of
  // the dictionary.
  EXPECT_TRUE(find_child<QLabel>(win, QStringLiteral("trace_heading_1"))
                  ->text()
                  .startsWith(QStringLiteral("保存时的评估（规则版本 1，字典指纹 ")));
  delete win;

  // The unsaved form's assessment replaces the text, and the notice with it.
  click(QStringLiteral("智能评估(皮肤镜共识)"));
  EXPECT_TRUE(notice->isHidden());
}

// Goes through what the trace can refer to: no patient, no detection, a row without a kept
// opinion, and an assessed form that is not saved.
TEST_F(DetectionPanelTest, TheTraceExplainsTheAssessedFormAndSaysWhenNothingWasKept) {
  ScriptedDialogs dialogs;
  select(std::nullopt);
  click(QStringLiteral("评估依据"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("请先建档并选中患者"));
  const qint64 pid = add_patient(QStringLiteral("乙"));
  select(pid);
  click(QStringLiteral("评估依据"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("提示"));
  // With a patient but no detection there is nothing to explain, so a message appears and no
  // window opens.
  EXPECT_EQ(trace_window(panel), nullptr);

  // A row saved before assessments were kept.
  store::execute(QStringLiteral("INSERT INTO detections (patient_id, visit_date, signs_json) VALUES (?, ?, ?)"),
                 {pid, QStringLiteral("2023-02-03"), QStringLiteral("{\"comma_hair\": 1}")});
  select(pid);
  click(QStringLiteral("评估依据"));
  QWidget* win = trace_window(panel);
  ASSERT_TRUE(win);
  EXPECT_EQ(win->windowTitle(), QStringLiteral("评估依据 - 乙（2023-02-03）"));
  // With no opinion in the row there is nothing to compare, and the note says so instead of
  // claiming agreement. The current assessment is still worked out from the stored signs.
  EXPECT_EQ(find_child<QLabel>(win, QStringLiteral("trace_note"))->text(), QStringLiteral("保存时未记录评估"));
  EXPECT_TRUE(trace_text(win, 0).contains(QStringLiteral("最匹配病种：头癣")));
  delete win;

  // What the assessment button assessed, not yet saved.
  sign(QStringLiteral("cap_dilation"))->setChecked(true);
  // Loading the row ticked this sign. It is taken out so that the new assessment rests on the
  // capillary sign alone.
  sign(QStringLiteral("comma_hair"))->setChecked(false);
  click(QStringLiteral("智能评估(皮肤镜共识)"));
  click(QStringLiteral("评估依据"));
  win = trace_window(panel);
  ASSERT_TRUE(win);
  // The title has moved from the row's 2023-02-03 to today, because the trace now explains the
  // form and not the stored visit.
  EXPECT_EQ(win->windowTitle(), QStringLiteral("评估依据 - 乙（2024-05-01）"));
  EXPECT_EQ(find_child<QLabel>(win, QStringLiteral("trace_heading_0"))->text(),
            QStringLiteral("本次表单的评估（未保存）"));
  // Two diseases tie here on both score and match, and the order of the consensus decides.
  // Reordering that list would change the result.
  EXPECT_TRUE(trace_text(win, 0).contains(QStringLiteral("与脱发性毛囊炎得分、吻合度均相同，取共识中靠前的病种")));
  // An unsaved form has no stored opinion, so the note comparing the two is left out altogether.
  EXPECT_EQ(win->findChild<QLabel*>(QStringLiteral("trace_note")), nullptr);
}

// Correcting a saved detection from the list: the form takes its values,
// the save asks the reason and overwrites it (the old row kept in the
// history); a void takes it out of the list, the chart, the form, the
// report and the timeline, and a restore brings it back.
TEST_F(DetectionPanelTest, ASavedDetectionIsAmendedVoidedAndRestored) {
  ScriptedDialogs dialogs;
  // The list rows are clicked with the mouse below, which needs a window that is laid out and
  // shown.
  container->resize(1366, 900);
  container->show();
  const qint64 pid = add_patient(QStringLiteral("子"));
  add_detection(pid, QStringLiteral("2024-03-01"), 100, 10);
  add_detection(pid, QStringLiteral("2024-04-01"), 110, 12);
  // detections() sorts by id, so first is the March visit and second the April one. The list on
  // screen runs the other way, newest visit on top.
  const qint64 first = detections(pid).at(0).integer(QStringLiteral("id")).value();
  const qint64 second = detections(pid).at(1).integer(QStringLiteral("id")).value();
  // Only the April row has this note, which makes it a marker for that visit in the report text.
  store::execute(QStringLiteral("UPDATE detections SET report_note='四月复查' WHERE id=?"), {second});
  select(pid);
  auto* list = child<QTreeView>(QStringLiteral("det_list"));
  EXPECT_EQ(list_column(list, 0), (QStringList{QStringLiteral("2024-04-01"), QStringLiteral("2024-03-01")}));

  // Row 1 is the March visit. The 100.0 checked next, instead of the 110.0 of the latest visit,
  // shows that the chosen row was loaded.
  click_list_row(list, 1);
  child<QPushButton>(QStringLiteral("btn_amend_det"))->click();
  EXPECT_EQ(entry(QStringLiteral("follicle_density"))->text(), QStringLiteral("100.0"));
  EXPECT_TRUE(child<QLabel>(QStringLiteral("loaded_from"))->text().contains(QStringLiteral("正在修改 2024-03-01")));
  EXPECT_EQ(child<QPushButton>(QStringLiteral("btn_save_det"))->text(), QStringLiteral("保存修改"));
  entry(QStringLiteral("follicle_density"))->setText(QStringLiteral("105"));
  sign(QStringLiteral("yellow_dot"))->setChecked(true);
  child<QPlainTextEdit>(QStringLiteral("report_note"))->setPlainText(QStringLiteral("更正密度"));
  dialogs.answer(QVariant());  // the reason cancelled: nothing written, the form kept
  click(QStringLiteral("保存修改"));
  EXPECT_EQ(detections(pid).at(0).real(QStringLiteral("follicle_density")), 100.0);
  // Still the text as typed; a reload from the row would have put 100.0 here, and the user's
  // corrections would be lost.
  EXPECT_EQ(entry(QStringLiteral("follicle_density"))->text(), QStringLiteral("105"));
  dialogs.answer(QStringLiteral("密度录入错误"));
  click(QStringLiteral("保存修改"));

  const store::Records rows = detections(pid);
  ASSERT_EQ(rows.size(), 2u);  // amended, not added
  EXPECT_EQ(rows[0].real(QStringLiteral("follicle_density")), 105.0);
  // The visit keeps its own date: an amendment must not move it to the day of the correction.
  EXPECT_EQ(rows[0].text(QStringLiteral("visit_date")), QStringLiteral("2024-03-01"));
  EXPECT_EQ(rows[0].text(QStringLiteral("report_note")), QStringLiteral("更正密度"));
  EXPECT_TRUE(detection::member_is_true(detection::parse_sign_record(rows[0].text(QStringLiteral("signs_json"))),
                                        QStringLiteral("yellow_dot")));
  // The kept opinion is the corrected form's: it names the sign now ticked.
  EXPECT_TRUE(rows[0].text(QStringLiteral("assessment_json")).contains(QStringLiteral("yellow_dot")));
  const store::Records history = corrections::history(corrections::Kind::detection, first);
  // One entry for two clicks on the button, so the attempt with the cancelled reason left no
  // trace.
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].text(QStringLiteral("reason")), QStringLiteral("密度录入错误"));
  // The history keeps the row as it was before the change, with 100, while the table now has 105.
  EXPECT_TRUE(history[0].text(QStringLiteral("old_row")).contains(QStringLiteral("\"follicle_density\":100")));
  const store::Records log =
      store::query(QStringLiteral("SELECT target FROM operation_logs WHERE action='修改记录' ORDER BY id DESC"));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].text(QStringLiteral("target")), QStringLiteral("detection #%1").arg(first));
  EXPECT_TRUE(dialogs.calls().size() >= 2 && dialogs.last().text == QStringLiteral("检测记录已修改"));
  // Back to adding: the form holds the latest detection again.
  EXPECT_EQ(child<QPushButton>(QStringLiteral("btn_save_det"))->text(), QStringLiteral("保存检测记录"));
  // The density of the April visit, not the amended 105.0, so a further save would no longer touch
  // the March row.
  EXPECT_EQ(entry(QStringLiteral("follicle_density"))->text(), QStringLiteral("110.0"));

  click_list_row(list, 1);
  child<QPushButton>(QStringLiteral("btn_det_history"))->click();
  EXPECT_EQ(dialogs.last().title, QStringLiteral("修改历史"));
  EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("修改：密度录入错误")));

  // Voiding the latest leaves the first everywhere the patient's detections show.
  click(QStringLiteral("显示文字报告 ▾"));
  // Collects the labels afresh on each call, since those seen before may be gone once the report
  // is rebuilt.
  const auto report_texts = [&] {
    QStringList out;
    for (QLabel* l : child<QWidget>(QStringLiteral("report_text_holder"))->findChildren<QLabel*>()) out << l->text();
    return out.join(QLatin1Char('\n'));
  };
  // Makes sure the marker is there to begin with; otherwise its absence after the void would prove
  // nothing.
  ASSERT_TRUE(report_texts().contains(QStringLiteral("四月复查")));
  click_list_row(list, 0);
  dialogs.answer(QStringLiteral("录错患者"));
  child<QPushButton>(QStringLiteral("btn_void_det"))->click();
  EXPECT_EQ(list_column(list, 0), QStringList{QStringLiteral("2024-03-01")});
  // With April voided, March is the latest detection, and it loads with its amended density.
  EXPECT_EQ(entry(QStringLiteral("follicle_density"))->text(), QStringLiteral("105.0"));
  // A missing chart counts as an empty list here, so this passes whether the chart was redrawn
  // without April or removed.
  EXPECT_FALSE(chart_texts(panel).value_or(QStringList{}).contains(QStringLiteral("2024-04-01")));
  EXPECT_FALSE(report_texts().contains(QStringLiteral("四月复查")));
  EXPECT_EQ(timeline::read_records(pid).detections.size(), 1u);

  // The form is used by the doctor, but restoring is reserved for a director or super
  // administrator, so that account is read for the call.
  const store::Record director = store::query(QStringLiteral("SELECT * FROM users WHERE username='director'")).at(0);
  // The version is read after the void, since the restore has to refer to the row as it is now.
  corrections::restore_record(corrections::Kind::detection, second,
                              store::row_version(QStringLiteral("detections"), second), QStringLiteral("误作废"),
                              director);
  // The restore went past the panel, which shows the row again only after being told to reload.
  panel->refresh();
  EXPECT_EQ(list_column(list, 0), (QStringList{QStringLiteral("2024-04-01"), QStringLiteral("2024-03-01")}));
  EXPECT_TRUE(report_texts().contains(QStringLiteral("四月复查")));
}

// A detection being amended is left when another patient is chosen: the
// next save adds a detection of the patient now current.
TEST_F(DetectionPanelTest, AnAmendmentIsGivenUpWhenThePatientChanges) {
  // Guards against the worst mix-up in amending: the second patient's form being written over the
  // first patient's row.
  ScriptedDialogs dialogs;
  container->resize(1366, 900);
  container->show();
  const qint64 pid = add_patient(QStringLiteral("丑"));
  const qint64 other = add_patient(QStringLiteral("寅"));
  add_detection(pid, QStringLiteral("2024-03-01"), 100, 10);
  select(pid);
  click_list_row(child<QTreeView>(QStringLiteral("det_list")), 0);
  child<QPushButton>(QStringLiteral("btn_amend_det"))->click();
  // Confirms that amending has really begun; without it the checks after the change of patient
  // would pass for nothing.
  ASSERT_EQ(child<QPushButton>(QStringLiteral("btn_save_det"))->text(), QStringLiteral("保存修改"));
  select(other);
  EXPECT_EQ(child<QPushButton>(QStringLiteral("btn_save_det"))->text(), QStringLiteral("保存检测记录"));
  EXPECT_EQ(entry(QStringLiteral("follicle_density"))->text(), QString());
  // No reason is supplied, as this is a plain save again: it adds a row for the second patient.
  click(QStringLiteral("保存检测记录"));
  EXPECT_EQ(detections(other).size(), 1u);
  EXPECT_EQ(detections(pid).at(0).real(QStringLiteral("follicle_density")), 100.0);
  // An empty history shows that the first patient's row was not even rewritten with the same
  // values.
  EXPECT_EQ(
      corrections::history(corrections::Kind::detection, detections(pid).at(0).integer(QStringLiteral("id")).value())
          .size(),
      0u);
}
