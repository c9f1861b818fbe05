// The medication panel driven as a user: medications, check-ins with the
// month's rate, adverse reactions, and what stays on show when the patient
// changes.
#include <QAccessible>
#include <QLabel>
#include <QTreeView>

#include "core/corrections/record_corrections.h"
#include "core/dictionary/dictionary_edit.h"
#include "core/dictionary/dictionary_store.h"
#include "core/reference/reference_tables.h"
#include "gui/kit/input_rules.h"
#include "gui/medication/medication_panel.h"
#include "support/workflow_fixture.h"

namespace {

// Works the medication panel through its fields, lists and buttons, and compares what is shown
// with what reaches the database and the operation log. SetUp fixes the clock and makes one
// patient current; each test then calls open(). Rows a test inserts for a list go in before open()
// or are followed by a refresh. Dialogs are recorded: answers are queued before the click, in the
// order they will be asked for, and the calls are read afterwards. The later tests take saved
// records back into the form, amend, stop or void them with a reason, and read the correction
// history.
const QString BAD_DATE = QStringLiteral("日期须为 YYYY-MM-DD 格式的有效日期");

class MedicationPanelTest : public WorkflowFixture<MedicationPanel> {
 protected:
  void SetUp() override {
    WorkflowFixture::SetUp();
    // The date defaults, the limits on later dates and the month of the rate all rest on this
    // clock: today is 2024-03-20 and the month is March.
    store::set_fixed_time(QDateTime(QDate(2024, 3, 20), QTime(10, 0, 0)));
    patient = add_patient(1, QStringLiteral("张三"));
    app->set_patient(patient);
  }
  void TearDown() override {
    WorkflowFixture::TearDown();
    // One test edits the drug names in the dictionary tables directly; the reset keeps that out of
    // the tests that follow.
    dict_store::reset_to_builtin();
  }
  // This overload hides the base class's column(), so the qualified name is needed to reach the
  // one that takes a tree.
  QStringList column(const QString& tree, int col) const { return WorkflowFixture::column(find<QTreeView>(tree), col); }
  // The entry of the editable drug-name drop-down.
  QLineEdit* name_entry() const { return find<QComboBox>(QStringLiteral("med_name"))->lineEdit(); }
  QString text(const QString& field) const { return find<QLineEdit>(field)->text(); }
  QString rate() const { return find<QLabel>(QStringLiteral("adh_rate"))->text(); }
  // Writes straight to the table, past the panel's own checks, so a test can have rows dated in
  // another month or after today. Care and sleep are stored as 0, which differs from the form's
  // default of 1.
  static void check_in(qint64 p, const QString& date, int medication_done) {
    store::execute(QStringLiteral("INSERT INTO adherence (patient_id, date, medication_done, care_done, "
                                  "sleep_diet_done, note) VALUES (?,?,?,0,0,'')"),
                   {p, date, medication_done});
  }
  qint64 patient = 0;
};

}  // namespace

TEST_F(MedicationPanelTest, MedicationWithOnlyItsNameIsStoredAndListedFirst) {
  // An older row without a start date, there to show that the newly saved one is listed above it.
  store::execute(
      QStringLiteral("INSERT INTO medications (patient_id, name, route, dose) VALUES (?, '米诺地尔', '外用', '5%')"),
      {patient});
  open();
  EXPECT_EQ(column(QStringLiteral("med_tree"), 0), QStringList{QStringLiteral("米诺地尔")});
  // The spaces around the name are dropped in the table but kept in the log entry and in the form,
  // and all three are checked below.
  type_into(name_entry(), QStringLiteral(" 非那雄胺 "));
  click(QStringLiteral("btn_save_med"));

  const auto r = store::query(QStringLiteral("SELECT * FROM medications ORDER BY id DESC")).at(0);
  EXPECT_EQ(r.text(QStringLiteral("name")), QStringLiteral("非那雄胺"));
  for (const char* c : {"route", "dose", "course", "contraindication", "note"}) {
    // Comparing with QString() does not tell a null from an empty string in Qt, so the null check
    // has to stand on its own: fields left blank are stored as empty text.
    EXPECT_FALSE(r.value(QString::fromLatin1(c)).isNull()) << c;
    EXPECT_EQ(r.text(QString::fromLatin1(c)), QString()) << c;
  }
  // No start date was entered; the stored one is the fixed clock's today.
  EXPECT_EQ(r.text(QStringLiteral("start_date")), QStringLiteral("2024-03-20"));
  EXPECT_EQ(column(QStringLiteral("med_tree"), 0),
            (QStringList{QStringLiteral("非那雄胺"), QStringLiteral("米诺地尔")}));
  EXPECT_EQ(column(QStringLiteral("med_tree"), 1), (QStringList{QString(), QStringLiteral("外用")}));
  EXPECT_EQ(column(QStringLiteral("med_tree"), 2), (QStringList{QString(), QStringLiteral("5%")}));
  // The log takes the name as typed: one separating space and the typed leading space make two
  // before it, and the typed trailing space ends the text.
  EXPECT_EQ(
      log_entries(QStringLiteral("用药方案")).back(),
      (LogEntry{QStringLiteral("用药方案"), QStringLiteral("患者"), QStringLiteral("id=%1  非那雄胺 ").arg(patient)}));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("保存"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("用药方案已保存"));
  EXPECT_EQ(name_entry()->text(), QStringLiteral(" 非那雄胺 "));  // the form keeps its texts
}

TEST_F(MedicationPanelTest, AllFieldsOfAMedicationAreStoredTrimmed) {
  open();
  choose(QStringLiteral("med_name"), QStringLiteral("螺内酯"));
  // A leading space here and a trailing one in the dose below show that both ends are trimmed.
  type(QStringLiteral("med_route"), QStringLiteral(" 口服"));
  type(QStringLiteral("med_dose"), QStringLiteral("20mg bid "));
  type(QStringLiteral("med_course"), QStringLiteral("3个月"));
  type(QStringLiteral("med_contraindication"), QStringLiteral("高钾血症"));
  type(QStringLiteral("med_note"), QStringLiteral("监测血钾"));
  click(QStringLiteral("btn_save_med"));
  const auto r = store::query(QStringLiteral("SELECT * FROM medications")).at(0);
  EXPECT_EQ(r.text(QStringLiteral("name")), QStringLiteral("螺内酯"));
  EXPECT_EQ(r.text(QStringLiteral("route")), QStringLiteral("口服"));
  EXPECT_EQ(r.text(QStringLiteral("dose")), QStringLiteral("20mg bid"));
  EXPECT_EQ(r.text(QStringLiteral("course")), QStringLiteral("3个月"));
  EXPECT_EQ(r.text(QStringLiteral("contraindication")), QStringLiteral("高钾血症"));
  EXPECT_EQ(r.text(QStringLiteral("note")), QStringLiteral("监测血钾"));
}

TEST_F(MedicationPanelTest, AnEntryFilledWithoutTheFocusIsHeldToTheLineLimitAtSave) {
  open();
  // The cases sit on either side of the limit: the full length is saved and one character more is
  // refused. 32767 is the most a QLineEdit holds by default.
  const struct {
    qsizetype dose_chars;
    bool saved;
  } cases[] = {{ui::MAX_LINE_CHARS, true}, {ui::MAX_LINE_CHARS + 1, false}, {32767, false}};
  for (const auto& c : cases) {
    // Emptied for each case, so the count below is 1 or 0 for this save alone.
    store::execute(QStringLiteral("DELETE FROM medications"));
    // The name is filled in every round, so a refusal cannot come from the missing required field.
    choose(QStringLiteral("med_name"), QStringLiteral("螺内酯"));
    // As a screen reader or an automation tool fills it: no focus, no typing.
    auto* dose = find<QLineEdit>(QStringLiteral("med_dose"));
    ASSERT_FALSE(dose->hasFocus());
    dose->setText(QString(c.dose_chars, QLatin1Char('d')));
    // The entry must have taken the whole text; had it been cut on the way in, the check at save
    // would not be reached.
    ASSERT_EQ(dose->text().size(), c.dose_chars);
    dialogs.clear();
    click(QStringLiteral("btn_save_med"));
    EXPECT_EQ(count(QStringLiteral("medications")), c.saved ? 1 : 0) << c.dose_chars;
    if (!c.saved) {
      // The 500 is written out here, so a changed limit also needs this text changed.
      EXPECT_EQ(dialogs.last().text, QStringLiteral("「剂量」过长（最多 500 个字符），请删减后再保存")) << c.dose_chars;
    }
  }
}

TEST_F(MedicationPanelTest, DrugNamesAreTakenAfreshOnRefreshKeepingTheTypedName) {
  open();
  EXPECT_EQ(find<QComboBox>(QStringLiteral("med_name"))->count(), reference::MEDICATIONS.size());
  type_into(name_entry(), QStringLiteral("自拟方"));
  // One name comes in and one goes out, so the number of entries stays the same and only findText
  // can show whether the list was renewed.
  dictionary::edit_tables().medications.append(QStringLiteral("度他雄胺"));
  dictionary::edit_tables().medications.removeAll(QStringLiteral("酮康唑"));
  QComboBox* cb = find<QComboBox>(QStringLiteral("med_name"));
  EXPECT_LT(cb->findText(QStringLiteral("度他雄胺")), 0);  // a copy until the next refresh
  panel->refresh();
  EXPECT_GE(cb->findText(QStringLiteral("度他雄胺")), 0);
  EXPECT_LT(cb->findText(QStringLiteral("酮康唑")), 0);
  EXPECT_EQ(cb->count(), reference::MEDICATIONS.size());
  // The typed name is in neither the old nor the new list, yet refilling the drop-down must not
  // lose it.
  EXPECT_EQ(cb->currentText(), QStringLiteral("自拟方"));
  // Enter does not put the typed name among the suggestions.
  QTest::keyClick(cb->lineEdit(), Qt::Key_Return);
  // By default an editable QComboBox adds the typed text to its list on Enter; the unchanged count
  // shows that this is switched off here.
  EXPECT_EQ(cb->count(), reference::MEDICATIONS.size());
  // A name outside the list is accepted as it stands: the drop-down only suggests.
  click(QStringLiteral("btn_save_med"));
  EXPECT_EQ(store::query(QStringLiteral("SELECT name FROM medications")).at(0).text(QStringLiteral("name")),
            QStringLiteral("自拟方"));
}

TEST_F(MedicationPanelTest, RequiredFieldsAndMissingPatientAreRefused) {
  open();
  click(QStringLiteral("btn_save_med"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("必填"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("请填写药品名称"));
  // Spaces alone count as an empty symptom.
  type(QStringLiteral("adv_symptom"), QStringLiteral("   "));
  click(QStringLiteral("btn_save_adv"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("必填"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("请填写症状"));

  // Both required fields are filled now, so the missing patient is the only reason left to refuse
  // the saves below.
  type_into(name_entry(), QStringLiteral("米诺地尔"));
  type(QStringLiteral("adv_symptom"), QStringLiteral("头皮刺痛"));
  select(std::nullopt);
  // Counted after the patient is deselected, so only the button presses below could raise it.
  const qint64 logs_before = count(QStringLiteral("operation_logs"));
  for (const char* button : {"btn_save_med", "btn_save_adh", "btn_save_adv"}) {
    // Cleared for each button, so exactly one warning per press is counted.
    dialogs.clear();
    click(QString::fromLatin1(button));
    ASSERT_EQ(dialogs.calls().size(), 1u) << button;
    EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn")) << button;
    EXPECT_EQ(dialogs.last().title, QStringLiteral("提示")) << button;
    EXPECT_EQ(dialogs.last().text, QStringLiteral("请先建档并选中患者")) << button;
  }
  dialogs.clear();
  // Asking for the rate without a patient does nothing visible, unlike the save buttons, which
  // warn.
  click(QStringLiteral("btn_show_rate"));
  EXPECT_TRUE(dialogs.calls().empty());
  EXPECT_EQ(rate(), QString());
  // Counts cannot be negative, so a sum of 0 means that each of the three tables is empty.
  EXPECT_EQ(count(QStringLiteral("medications")) + count(QStringLiteral("adherence")) +
                count(QStringLiteral("adverse_reactions")),
            0);
  EXPECT_EQ(count(QStringLiteral("operation_logs")), logs_before);
}

TEST_F(MedicationPanelTest, CheckInStoresTheChoicesAndEveryPressAddsARow) {
  open();
  EXPECT_EQ(text(QStringLiteral("adh_date")), QStringLiteral("2024-03-20"));
  for (const char* c : {"adh_med", "adh_care", "adh_sleep"})
    EXPECT_EQ(find<QComboBox>(QString::fromLatin1(c))->currentText(), QStringLiteral("1")) << c;
  type(QStringLiteral("adh_date"), QStringLiteral(" 2024-03-18 "));
  // Only this choice is changed; the other two keep their default of 1.
  choose(QStringLiteral("adh_care"), QStringLiteral("0"));
  click(QStringLiteral("btn_save_adh"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("打卡"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("已记录"));
  EXPECT_EQ(log_entries(QStringLiteral("依从打卡")).back(),
            (LogEntry{QStringLiteral("依从打卡"), QStringLiteral("患者"), QStringLiteral("id=%1").arg(patient)}));
  type(QStringLiteral("adh_date"), QString());  // empty: today
  click(QStringLiteral("btn_save_adh"));
  // A second press on the same day adds another row: with the first check-in on the 18th there are
  // three rows, two of them dated 2024-03-20.
  click(QStringLiteral("btn_save_adh"));

  const auto rows = store::query(QStringLiteral("SELECT * FROM adherence ORDER BY id"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].text(QStringLiteral("date")), QStringLiteral("2024-03-18"));
  EXPECT_EQ(rows[1].text(QStringLiteral("date")), QStringLiteral("2024-03-20"));
  EXPECT_EQ(rows[2].text(QStringLiteral("date")), QStringLiteral("2024-03-20"));
  for (const auto& r : rows) {
    EXPECT_EQ(r.integer(QStringLiteral("patient_id")), patient);
    EXPECT_EQ(r.integer(QStringLiteral("medication_done")), 1);
    // Care was set to 0 once, before the first save, and all three rows have it: the form keeps
    // its choices between check-ins.
    EXPECT_EQ(r.integer(QStringLiteral("care_done")), 0);
    EXPECT_EQ(r.integer(QStringLiteral("sleep_diet_done")), 1);
    EXPECT_FALSE(r.value(QStringLiteral("note")).isNull());
    EXPECT_EQ(r.text(QStringLiteral("note")), QString());
  }
  EXPECT_EQ(rate(), QString());  // the rate is shown on request only
}

TEST_F(MedicationPanelTest, ACheckInAfterTodayIsRefused) {
  open();
  const qint64 logs_before = count(QStringLiteral("operation_logs"));
  // The first day past the limit; the previous test shows that today itself is accepted.
  type(QStringLiteral("adh_date"), QStringLiteral("2024-03-21"));
  click(QStringLiteral("btn_save_adh"));
  ASSERT_EQ(dialogs.calls().size(), 1u);
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("提示"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("打卡日期不能晚于今天"));
  EXPECT_EQ(count(QStringLiteral("adherence")), 0);
  EXPECT_EQ(count(QStringLiteral("operation_logs")), logs_before);
}

TEST_F(MedicationPanelTest, MalformedDatesAreRefusedAndNothingIsWritten) {
  open();
  // With the symptom filled, the date is the only thing the reaction form can refuse.
  type(QStringLiteral("adv_symptom"), QStringLiteral("红斑"));
  const qint64 logs_before = count(QStringLiteral("operation_logs"));
  // In turn: wrong separators, month and day without leading zeros, a day that February does not
  // have even in the leap year 2024, and words.
  for (const QString& bad :
       {QStringLiteral("2024/3/1"), QStringLiteral("2024-3-1"), QStringLiteral("2024-02-30"), QStringLiteral("明天")}) {
    // Both forms get the same texts and must give the same message, so the date rule cannot drift
    // apart between them.
    for (const auto& [field, button] : {std::pair{"adh_date", "btn_save_adh"}, std::pair{"adv_date", "btn_save_adv"}}) {
      type(QString::fromLatin1(field), bad);
      dialogs.clear();
      click(QString::fromLatin1(button));
      ASSERT_EQ(dialogs.calls().size(), 1u) << field;
      EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn"));
      EXPECT_EQ(dialogs.last().title, QStringLiteral("提示"));
      EXPECT_EQ(dialogs.last().text, BAD_DATE);
    }
  }
  EXPECT_EQ(count(QStringLiteral("adherence")) + count(QStringLiteral("adverse_reactions")), 0);
  EXPECT_EQ(count(QStringLiteral("operation_logs")), logs_before);
}

TEST_F(MedicationPanelTest, MonthlyRateCountsDistinctDaysOfThisMonth) {
  open();
  // A month without check-ins has its own message and is not shown as 0 percent.
  click(QStringLiteral("btn_show_rate"));
  EXPECT_EQ(rate(), QStringLiteral("本月暂无打卡记录"));
  check_in(patient, QStringLiteral("2024-02-28"), 1);  // another month
  click(QStringLiteral("btn_show_rate"));
  EXPECT_EQ(rate(), QStringLiteral("本月暂无打卡记录"));

  // Nine days, the first six with medication done and the last three without; arg pads the day to
  // two digits so the dates keep the stored format.
  for (int d = 1; d <= 9; ++d) check_in(patient, QStringLiteral("2024-03-%1").arg(d, 2, 10, QLatin1Char('0')), d <= 6);
  // Rows dated after today (kept from before dates were checked) are no check-ins yet.
  check_in(patient, QStringLiteral("2024-03-25"), 1);
  check_in(patient, QStringLiteral("2024-03-26"), 1);
  // The tenth day, checked in twice with medication done.
  click(QStringLiteral("btn_save_adh"));
  // The second press gives today a second row, which must not count as another day.
  click(QStringLiteral("btn_save_adh"));
  click(QStringLiteral("btn_show_rate"));
  // Days 1 to 9 and today make 10, with medication done on 6 + 1 = 7 of them: 70.0%. Counting rows
  // instead of days would give 8 of 11, or 72.7%; letting in the two later dates would give 9 of
  // 12, or 75.0%.
  EXPECT_EQ(rate(), QStringLiteral("本月打卡 10 天，用药依从率 70.0%"));
  // A screen reader hears the rate, not a fixed caption.
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(find<QLabel>(QStringLiteral("adh_rate")));
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("本月打卡 10 天，用药依从率 70.0%"));
}

TEST_F(MedicationPanelTest, ReactionWithoutSeverityIsStoredEmptyAndListedFirst) {
  open();
  type(QStringLiteral("adv_symptom"), QStringLiteral("头皮瘙痒"));
  choose(QStringLiteral("adv_severity"), QStringLiteral("中"));
  type(QStringLiteral("adv_date"), QStringLiteral("2024-03-15"));
  type(QStringLiteral("adv_note"), QStringLiteral(" 停药后缓解 "));
  click(QStringLiteral("btn_save_adv"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("登记"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("不良反应已登记(风险实时预警)"));

  // Index -1 leaves the drop-down without a choice, the one state in which no severity is given; 中
  // from the first save would otherwise remain.
  find<QComboBox>(QStringLiteral("adv_severity"))->setCurrentIndex(-1);
  type(QStringLiteral("adv_symptom"), QStringLiteral(" 多毛 "));
  // An emptied date falls back to today, as it does for a check-in.
  type(QStringLiteral("adv_date"), QString());
  type(QStringLiteral("adv_note"), QString());
  click(QStringLiteral("btn_save_adv"));

  const auto r = store::query(QStringLiteral("SELECT * FROM adverse_reactions ORDER BY id DESC")).at(0);
  EXPECT_EQ(r.text(QStringLiteral("symptom")), QStringLiteral("多毛"));
  // Checked apart from the text below, which would also match a null: no severity is stored as
  // empty text.
  EXPECT_FALSE(r.value(QStringLiteral("severity")).isNull());
  EXPECT_EQ(r.text(QStringLiteral("severity")), QString());
  EXPECT_EQ(r.text(QStringLiteral("record_date")), QStringLiteral("2024-03-20"));
  // The reaction is stored without a link to any medication, and here the column is a real null,
  // not an empty value.
  EXPECT_TRUE(r.value(QStringLiteral("medication_id")).isNull());
  // Ordered by id, the first row is the earlier reaction; its note was typed with spaces at both
  // ends.
  EXPECT_EQ(
      store::query(QStringLiteral("SELECT note FROM adverse_reactions ORDER BY id")).at(0).text(QStringLiteral("note")),
      QStringLiteral("停药后缓解"));
  // As with medications, the log keeps the symptom untrimmed, which gives the double space before
  // it and the one after.
  EXPECT_EQ(
      log_entries(QStringLiteral("不良反应")).back(),
      (LogEntry{QStringLiteral("不良反应"), QStringLiteral("患者"), QStringLiteral("id=%1  多毛 ").arg(patient)}));
  // The second reaction is later both by date and by id, so it leads in either order.
  EXPECT_EQ(column(QStringLiteral("adv_tree"), 0), (QStringList{QStringLiteral("多毛"), QStringLiteral("头皮瘙痒")}));
  EXPECT_EQ(column(QStringLiteral("adv_tree"), 1), (QStringList{QString(), QStringLiteral("中")}));
  EXPECT_EQ(column(QStringLiteral("adv_tree"), 2),
            (QStringList{QStringLiteral("2024-03-20"), QStringLiteral("2024-03-15")}));
}

TEST_F(MedicationPanelTest, NoFigureOfOnePatientIsShownForAnother) {
  // The patient gets one record of each kind, so the empty lists further down show a change of
  // patient and not a lack of data.
  store::execute(QStringLiteral("INSERT INTO medications (patient_id, name) VALUES (?, '米诺地尔')"), {patient});
  store::execute(QStringLiteral("INSERT INTO adverse_reactions (patient_id, symptom) VALUES (?, '红斑')"), {patient});
  check_in(patient, QStringLiteral("2024-03-01"), 1);
  open();
  click(QStringLiteral("btn_show_rate"));
  const QString shown = rate();
  EXPECT_EQ(shown, QStringLiteral("本月打卡 1 天，用药依从率 100.0%"));
  panel->refresh();  // the same patient again: the rate stays
  EXPECT_EQ(rate(), shown);

  // This patient has no records, so anything still on show would belong to the first one.
  const qint64 other = add_patient(2, QStringLiteral("李四"));
  select(other);
  // The rate goes as soon as the patient changes, without another press of the button.
  EXPECT_EQ(rate(), QString());
  EXPECT_TRUE(column(QStringLiteral("med_tree"), 0).isEmpty());
  EXPECT_TRUE(column(QStringLiteral("adv_tree"), 0).isEmpty());

  select(patient);
  // The rate is brought back first; otherwise its absence after deselecting would prove nothing.
  click(QStringLiteral("btn_show_rate"));
  select(std::nullopt);
  EXPECT_EQ(rate(), QString());
  EXPECT_TRUE(column(QStringLiteral("med_tree"), 0).isEmpty());
  EXPECT_TRUE(column(QStringLiteral("adv_tree"), 0).isEmpty());
}

TEST_F(MedicationPanelTest, ColumnsStayEqualAtEveryWidth) {
  for (const QSize size : {QSize(810, 600), QSize(1700, 950)}) {
    open(size);
    const int w0 = find<QWidget>(QStringLiteral("med_column_0"))->width();
    // One pixel of difference is allowed because a width need not divide evenly by three.
    for (const char* c : {"med_column_1", "med_column_2"})
      EXPECT_NEAR(find<QWidget>(QString::fromLatin1(c))->width(), w0, 1) << c << " at " << size.width();
  }
}

// Correcting a saved medication from the list: amend through the form with
// a reason, stop it, look at its history, void it; an adverse reaction voided.
TEST_F(MedicationPanelTest, ASelectedMedicationIsAmendedStoppedAndVoided) {
  app->set_user(store::query(QStringLiteral("SELECT * FROM users WHERE username='doctor'")).at(0));
  const qint64 med =
      store::execute(QStringLiteral("INSERT INTO medications (patient_id, name, route, dose, start_date) "
                                    "VALUES (?, '米诺地尔', '外用', '2%', '2024-01-02')"),
                     {patient});
  open();
  auto* tree = find<QTreeView>(QStringLiteral("med_tree"));
  // No row is selected yet, so the stop is turned down with a warning before any question about
  // it.
  click(QStringLiteral("btn_stop_med"));
  EXPECT_TRUE(has_call(QStringLiteral("warn"), QStringLiteral("提示"), QStringLiteral("请先选择一条记录")));

  click_row(tree, 0);
  // Copies the selected record into the form; the next save then overwrites that record instead of
  // adding one.
  click(QStringLiteral("btn_amend_med"));
  EXPECT_EQ(text(QStringLiteral("med_dose")), QStringLiteral("2%"));
  EXPECT_EQ(name_entry()->text(), QStringLiteral("米诺地尔"));
  type(QStringLiteral("med_dose"), QStringLiteral("5%"));
  dialogs.clear();
  // An invalid QVariant stands for a cancelled dialog. The amendment stays open, so the same save
  // button can be pressed again below with a reason.
  dialogs.answer(QVariant());  // cancelling the reason writes nothing and keeps the form
  click(QStringLiteral("btn_save_med"));
  EXPECT_EQ(store::query(QStringLiteral("SELECT dose FROM medications")).at(0).text("dose"), QStringLiteral("2%"));
  EXPECT_EQ(text(QStringLiteral("med_dose")), QStringLiteral("5%"));
  dialogs.answer(QStringLiteral("剂量录入错误"));
  click(QStringLiteral("btn_save_med"));
  const store::Records meds = store::query(QStringLiteral("SELECT * FROM medications"));
  ASSERT_EQ(meds.size(), 1u);  // amended, not added
  EXPECT_EQ(meds[0].text("dose"), QStringLiteral("5%"));
  // The caption is back to that of a new entry: after a successful amendment the next save would
  // add a medication.
  EXPECT_EQ(find<QPushButton>(QStringLiteral("btn_save_med"))->text(), QStringLiteral("保存用药"));
  EXPECT_EQ(column(QStringLiteral("med_tree"), 2), QStringList{QStringLiteral("5%")});

  click_row(tree, 0);
  // Two questions follow, first the stop date and then the reason; the answers are used in this
  // order.
  dialogs.answer(QStringLiteral("2024-03-05"));
  dialogs.answer(QStringLiteral("头皮刺激"));
  click(QStringLiteral("btn_stop_med"));
  EXPECT_EQ(column(QStringLiteral("med_tree"), 3), QStringList{QStringLiteral("已停药 2024-03-05")});

  // Cleared so that the history is the only dialog counted.
  dialogs.clear();
  click_row(tree, 0);
  click(QStringLiteral("btn_med_history"));
  ASSERT_EQ(dialogs.calls().size(), 1u);
  EXPECT_EQ(dialogs.last().title, QStringLiteral("修改历史"));
  // The history holds the stop as well as the earlier amendment, each with the reason given for
  // it.
  EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("停药：头皮刺激")));
  EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("修改：剂量录入错误")));

  click_row(tree, 0);
  dialogs.answer(QStringLiteral("开错患者"));
  click(QStringLiteral("btn_void_med"));
  EXPECT_TRUE(column(QStringLiteral("med_tree"), 0).isEmpty());
  // Voiding takes the row off the list but not out of the table: it can still be read by id and
  // carries its reason.
  EXPECT_EQ(
      store::query(QStringLiteral("SELECT void_reason FROM medications WHERE id=?"), {med}).at(0).text("void_reason"),
      QStringLiteral("开错患者"));

  store::execute(QStringLiteral("INSERT INTO adverse_reactions (patient_id, symptom, severity, record_date) "
                                "VALUES (?, '瘙痒', '轻', '2024-03-06')"),
                 {patient});
  // The reaction was inserted behind the panel's back, so the list has to be filled again before
  // its row can be clicked.
  panel->refresh();
  click_row(find<QTreeView>(QStringLiteral("adv_tree")), 0);
  dialogs.answer(QStringLiteral("重复登记"));
  click(QStringLiteral("btn_void_adv"));
  EXPECT_TRUE(column(QStringLiteral("adv_tree"), 0).isEmpty());
}

// Check-ins and adverse reactions are corrected from their lists the same
// way: the form takes the record, the save asks the reason and overwrites
// it; a voided check-in no longer counts for the month's rate.
TEST_F(MedicationPanelTest, ACheckInAndAnAdverseReactionAreAmendedAndVoided) {
  check_in(patient, QStringLiteral("2024-03-18"), 1);
  check_in(patient, QStringLiteral("2024-03-19"), 1);
  open();
  auto* checkins = find<QTreeView>(QStringLiteral("adh_tree"));
  // The later date comes first, so row 0 is the check-in of the 19th.
  EXPECT_EQ(column(QStringLiteral("adh_tree"), 0),
            (QStringList{QStringLiteral("2024-03-19"), QStringLiteral("2024-03-18")}));
  EXPECT_EQ(column(QStringLiteral("adh_tree"), 1), (QStringList{QStringLiteral("是"), QStringLiteral("是")}));

  click_row(checkins, 0);
  click(QStringLiteral("btn_amend_adh"));
  EXPECT_EQ(text(QStringLiteral("adh_date")), QStringLiteral("2024-03-19"));
  // The helper stored 0 while the form starts at 1, so this value can only have come from the
  // record.
  EXPECT_EQ(find<QComboBox>(QStringLiteral("adh_care"))->currentText(), QStringLiteral("0"));
  EXPECT_EQ(find<QPushButton>(QStringLiteral("btn_save_adh"))->text(), QStringLiteral("保存修改"));
  type(QStringLiteral("adh_date"), QStringLiteral("2024-03-25"));  // a check-in is never dated after today
  click(QStringLiteral("btn_save_adh"));
  // Amending is held to the same date limit as a new check-in, and the form stays open for another
  // try.
  EXPECT_EQ(dialogs.last().text, QStringLiteral("打卡日期不能晚于今天"));
  type(QStringLiteral("adh_date"), QStringLiteral("2024-03-17"));
  choose(QStringLiteral("adh_med"), QStringLiteral("0"));
  dialogs.answer(QStringLiteral("补录日期有误"));
  click(QStringLiteral("btn_save_adh"));
  EXPECT_EQ(count(QStringLiteral("adherence")), 2);  // amended, not added
  // The record of the 19th is now dated the 17th, so the untouched one of the 18th moves up to row
  // 0.
  EXPECT_EQ(column(QStringLiteral("adh_tree"), 0),
            (QStringList{QStringLiteral("2024-03-18"), QStringLiteral("2024-03-17")}));
  EXPECT_EQ(column(QStringLiteral("adh_tree"), 1), (QStringList{QStringLiteral("是"), QStringLiteral("否")}));
  EXPECT_EQ(find<QPushButton>(QStringLiteral("btn_save_adh"))->text(), QStringLiteral("打卡"));
  // After an amendment the form is ready for a new check-in, with today's date and not that of the
  // amended record.
  EXPECT_EQ(text(QStringLiteral("adh_date")), QStringLiteral("2024-03-20"));
  click(QStringLiteral("btn_show_rate"));
  // The 18th has medication done and the 17th no longer has: 1 of 2 days is 50.0%.
  EXPECT_EQ(rate(), QStringLiteral("本月打卡 2 天，用药依从率 50.0%"));

  // Row 0 is now the 18th, the only day left with medication done.
  click_row(checkins, 0);
  dialogs.answer(QStringLiteral("重复打卡"));
  click(QStringLiteral("btn_void_adh"));
  EXPECT_EQ(column(QStringLiteral("adh_tree"), 0), QStringList{QStringLiteral("2024-03-17")});
  click(QStringLiteral("btn_show_rate"));
  // The 17th alone remains, without medication: 0 of 1. A day without medication is still a
  // check-in, so the rate is shown and not the message for an empty month.
  EXPECT_EQ(rate(), QStringLiteral("本月打卡 1 天，用药依从率 0.0%"));

  type(QStringLiteral("adv_symptom"), QStringLiteral("头皮瘙痒"));
  click(QStringLiteral("btn_save_adv"));
  // There is only one reaction at this point; its id is needed to look up its history.
  const qint64 reaction = store::query(QStringLiteral("SELECT id FROM adverse_reactions")).at(0).integer("id").value();
  click_row(find<QTreeView>(QStringLiteral("adv_tree")), 0);
  click(QStringLiteral("btn_amend_adv"));
  EXPECT_EQ(text(QStringLiteral("adv_symptom")), QStringLiteral("头皮瘙痒"));
  choose(QStringLiteral("adv_severity"), QStringLiteral("重"));
  dialogs.clear();
  dialogs.answer(QStringLiteral("程度漏填"));
  click(QStringLiteral("btn_save_adv"));
  // The first dialog is the question for the reason, titled for the amendment and not for a new
  // entry; later calls may be messages.
  EXPECT_EQ(dialogs.calls().at(0).title, QStringLiteral("修改不良反应"));
  EXPECT_EQ(count(QStringLiteral("adverse_reactions")), 1);
  EXPECT_EQ(column(QStringLiteral("adv_tree"), 1), QStringList{QStringLiteral("重")});
  EXPECT_EQ(corrections::history(corrections::Kind::adverse_reaction, reaction).at(0).text("reason"),
            QStringLiteral("程度漏填"));
  // A finished amendment empties the form, whereas a new medication leaves its texts in place.
  EXPECT_EQ(text(QStringLiteral("adv_symptom")), QString());
}

// A medication another workstation changed while this form amended it is
// not overwritten: the save is refused, the typing stays, nothing is kept
// in the history.
TEST_F(MedicationPanelTest, AnAmendmentOverAChangedRecordIsRefused) {
  const qint64 med = store::execute(
      QStringLiteral("INSERT INTO medications (patient_id, name, dose) VALUES (?, '米诺地尔', '2%')"), {patient});
  open();
  click_row(find<QTreeView>(QStringLiteral("med_tree")), 0);
  click(QStringLiteral("btn_amend_med"));
  type(QStringLiteral("med_dose"), QStringLiteral("5%"));
  // Changes the row after the form has taken it and before it is saved, so what the form was
  // filled from is out of date.
  store::execute(QStringLiteral("UPDATE medications SET dose='10%' WHERE id=?"), {med});  // elsewhere
  dialogs.clear();
  dialogs.answer(QStringLiteral("剂量录入错误"));
  click(QStringLiteral("btn_save_med"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("保存失败"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("该记录已被其他工作站修改，请刷新后再保存"));
  // The value written elsewhere stands; the form's 5% must not replace it.
  EXPECT_EQ(store::query(QStringLiteral("SELECT dose FROM medications")).at(0).text("dose"), QStringLiteral("10%"));
  EXPECT_TRUE(corrections::history(corrections::Kind::medication, med).empty());
  EXPECT_EQ(text(QStringLiteral("med_dose")), QStringLiteral("5%"));
  // The form is still amending, so the user keeps both the typed text and the link to the record.
  EXPECT_EQ(find<QPushButton>(QStringLiteral("btn_save_med"))->text(), QStringLiteral("保存修改"));

  // Filled afresh, the same amendment goes through.
  click_row(find<QTreeView>(QStringLiteral("med_tree")), 0);
  // Taking the record again fills the form from the row as it is now, with 10%, so the next save
  // no longer meets a change it has not seen.
  click(QStringLiteral("btn_amend_med"));
  type(QStringLiteral("med_dose"), QStringLiteral("5%"));
  dialogs.answer(QStringLiteral("剂量录入错误"));
  click(QStringLiteral("btn_save_med"));
  EXPECT_EQ(store::query(QStringLiteral("SELECT dose FROM medications")).at(0).text("dose"), QStringLiteral("5%"));
}

// A stop date the medication cannot have is refused before the reason is
// asked (today is 2024-03-20); a mistaken stop is taken back with a reason
// and traced; a stop over a medication changed meanwhile writes nothing.
TEST_F(MedicationPanelTest, StopDatesAreCheckedAndAMistakenStopIsTakenBack) {
  app->set_user(store::query(QStringLiteral("SELECT * FROM users WHERE username='doctor'")).at(0));
  const qint64 med = store::execute(QStringLiteral("INSERT INTO medications (patient_id, name, dose, start_date) "
                                                   "VALUES (?, '米诺地尔', '2%', '2024-03-01')"),
                                    {patient});
  open();
  auto* tree = find<QTreeView>(QStringLiteral("med_tree"));
  // Reads the stored date from the table each time it is called, so the checks do not depend on
  // what the list shows.
  const auto stop_date = [&] {
    return store::query(QStringLiteral("SELECT stop_date FROM medications WHERE id=?"), {med}).at(0).text("stop_date");
  };
  // In turn: the day after today, the day before the start date (2024 is a leap year, so February
  // ends on the 29th), and a text that is not in the date format.
  const struct {
    const char* date;
    const char* message;
  } refused[] = {
      {"2024-03-21", "停药日期不能晚于今天"},
      {"2024-02-29", "停药日期不能早于开始日期 2024-03-01"},
      {"3月5日", "日期格式应为 YYYY-MM-DD"},
  };
  for (const auto& r : refused) {
    // Names the date in the failure output, since the checks are the same for all three cases.
    SCOPED_TRACE(r.date);
    dialogs.clear();
    click_row(tree, 0);
    dialogs.answer(QString::fromUtf8(r.date));
    click(QStringLiteral("btn_stop_med"));
    ASSERT_EQ(dialogs.calls().size(), 2u);  // the date, then the refusal: no reason asked
    EXPECT_EQ(dialogs.last().title, QStringLiteral("输入错误"));
    EXPECT_EQ(dialogs.last().text, QString::fromUtf8(r.message));
    // Nothing may be stored by a refused stop, so the medication goes into the next case still in
    // use.
    EXPECT_EQ(stop_date(), QString());
  }

  click_row(tree, 0);
  // Lies between the start on 2024-03-01 and today, so this time the reason is asked too.
  dialogs.answer(QStringLiteral("2024-03-05"));
  dialogs.answer(QStringLiteral("头皮刺激"));
  click(QStringLiteral("btn_stop_med"));
  EXPECT_EQ(column(QStringLiteral("med_tree"), 3), QStringList{QStringLiteral("已停药 2024-03-05")});

  // Taken back: current again, the stop kept in the history.
  click_row(tree, 0);
  // Taking a stop back asks for a reason only, with no date.
  dialogs.answer(QStringLiteral("停错药"));
  click(QStringLiteral("btn_undo_stop_med"));
  EXPECT_EQ(column(QStringLiteral("med_tree"), 3), QStringList{QStringLiteral("在用")});
  dialogs.clear();
  click_row(tree, 0);
  click(QStringLiteral("btn_med_history"));
  EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("撤销停药：停错药")));
  // The entry for the undo keeps the value it removed, so the earlier stop date can still be read
  // from the history.
  EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("\"stop_date\":\"2024-03-05\"")));
  click_row(tree, 0);
  dialogs.answer(QStringLiteral("再撤销"));
  click(QStringLiteral("btn_undo_stop_med"));  // not stopped: nothing to take back
  EXPECT_TRUE(has_call(QStringLiteral("warn"), QStringLiteral("提示"), QStringLiteral("该药物未停用")));

  // Another desk changes the medication while the reason is asked.
  dialogs.clear();
  click_row(tree, 0);
  dialogs.answer(QStringLiteral("2024-03-10"));
  // The update runs when the reason is asked, after the date has been accepted but before the stop
  // is written. It touches only the dose, which shows that a change to another field is enough to
  // refuse the stop.
  dialogs.answer(QStringLiteral("换药"),
                 [&] { store::execute(QStringLiteral("UPDATE medications SET dose='5%' WHERE id=?"), {med}); });
  click(QStringLiteral("btn_stop_med"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("保存失败"));
  EXPECT_EQ(stop_date(), QString());
  // The two entries are the stop and its undo; neither the refused dates nor the refused last stop
  // left a trace.
  EXPECT_EQ(corrections::history(corrections::Kind::medication, med).size(), 2u);
}
