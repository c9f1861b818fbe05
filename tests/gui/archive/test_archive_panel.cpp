// The patient archive driven as a user: typing into the forms, clicking the
// buttons and rows, answering the dialogs.
#include "core/dictionary/dictionary_edit.h"
#include "core/dictionary/dictionary_store.h"
#include "core/reference/reference_tables.h"
#include "core/store/picture_store.h"
#include "gui/archive/gallery_view.h"
#include "gui/archive/patient_list_model.h"
#include "gui/kit/widgets.h"
#include "support/archive_fixture.h"
#include "support/bad_pictures.h"
#include "support/faults.h"

namespace {

// The part of an operation_logs row that the tests compare.
struct LogEntry {
  QString action, target, detail;
};

// Oldest first, so back() is the latest action; comparing the size before and after a click shows
// whether that click logged anything.
std::vector<LogEntry> log_entries() {
  std::vector<LogEntry> out;
  for (const auto& r : store::query(QStringLiteral("SELECT action, target, detail FROM operation_logs ORDER BY id")))
    out.push_back(
        {r.text(QStringLiteral("action")), r.text(QStringLiteral("target")), r.text(QStringLiteral("detail"))});
  return out;
}

// Searches all recorded dialogs for one that agrees in kind, title and text, for checks that
// should not depend on the message being the last one shown.
bool has_call(const ScriptedDialogs& d, const QString& kind, const QString& title, const QString& text) {
  for (const auto& c : d.calls())
    if (c.kind == kind && c.title == title && c.text == text) return true;
  return false;
}

}  // namespace

// With no patient chosen, each of these buttons must stop at a warning; the empty screening table
// afterwards shows that nothing was written on the way.
TEST_F(ArchivePanelTest, WithoutPatientsEveryActionAsksForAPatientFirst) {
  open();
  EXPECT_EQ(tree()->model()->rowCount(), 0);
  EXPECT_FALSE(app->current_patient_id());
  for (const char* button : {"btn_save_eti", "btn_save_dx", "btn_upload"}) {
    // Emptied in each round, so that the count of one below belongs to this click alone.
    dialogs.clear();
    click(QString::fromLatin1(button));
    EXPECT_EQ(dialogs.calls().size(), 1u) << button;
    EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn")) << button;
    EXPECT_EQ(dialogs.last().text, QStringLiteral("请先建档并选中患者")) << button;
  }
  dialogs.clear();
  // Deleting has a message of its own, pointing at the list instead of asking to create a patient.
  click(QStringLiteral("btn_del_patient"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("请先在左侧选择要删除的患者"));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM etiology_screening")), 0);
  EXPECT_NE(panel->findChild<QLabel*>(QStringLiteral("gallery_empty")), nullptr);
}

// The generated number is "M" followed by the time down to the second: the fixed clock stands at
// 2024-03-01 09:30:15, which gives M20240301093015.
TEST_F(ArchivePanelTest, FirstSaveOnAnEmptyArchiveCreatesAPatientWithAGeneratedNumber) {
  open();
  // No number is shown before the save, so the one found in the row below was made by the save
  // itself.
  EXPECT_TRUE(text(QStringLiteral("base_patient_no")).isEmpty());
  // The blanks around the name are there to be trimmed: the row must hold the bare name.
  type(QStringLiteral("base_name"), QStringLiteral("  张三 "));
  type(QStringLiteral("base_gender"), QStringLiteral("男"));
  type(QStringLiteral("base_phone"), QStringLiteral("13800000000"));
  click(QStringLiteral("btn_save_base"));

  const auto rows = store::query(QStringLiteral("SELECT * FROM patients"));
  ASSERT_EQ(rows.size(), 1u);
  const auto& p = rows[0];
  EXPECT_EQ(p.text(QStringLiteral("patient_no")), QStringLiteral("M20240301093015"));
  EXPECT_EQ(p.text(QStringLiteral("name")), QStringLiteral("张三"));
  EXPECT_EQ(p.text(QStringLiteral("gender")), QStringLiteral("男"));
  EXPECT_EQ(p.text(QStringLiteral("birth_date")), QString());
  // A null QString equals an empty one, so the comparison above would hold for a null column as
  // well; this line tells the two apart.
  EXPECT_FALSE(p.value(QStringLiteral("birth_date")).isNull());  // empty text, not null
  EXPECT_EQ(p.integer(QStringLiteral("created_by")), app->user->integer(QStringLiteral("id")));
  EXPECT_EQ(p.text(QStringLiteral("created_at")), QStringLiteral("2024-03-01 09:30:15"));
  EXPECT_EQ(p.text(QStringLiteral("status")), QStringLiteral("active"));
  // The save also makes the new patient the current one, so later saves belong to it.
  EXPECT_EQ(app->current_patient_id(), p.integer(QStringLiteral("id")));
  EXPECT_EQ(list_numbers(), QStringList{QStringLiteral("M20240301093015")});
  EXPECT_TRUE(has_call(dialogs, QStringLiteral("info"), QStringLiteral("保存"), QStringLiteral("基础档案已保存")));
  const auto log = log_entries();
  // Must stop the test here, because back() on an empty vector is undefined.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().action, QStringLiteral("建档"));
  EXPECT_EQ(log.back().target, QStringLiteral("患者"));
  EXPECT_EQ(log.back().detail, QStringLiteral("张三 (M20240301093015)"));
}

// Creation in two steps: the button only prepares an empty form with a number, and the row comes
// into being with the save.
TEST_F(ArchivePanelTest, NewPatientThenSaveCreatesItOnTopOfTheList) {
  // An older patient is needed to show that the button lets go of the current one and that the new
  // one is listed above it.
  add_patient(QStringLiteral("M20230101000000"), QStringLiteral("老患者"));
  open();
  // Moves the clock on from the time of the fixture, so the number proves to be taken when the
  // button is clicked: 10:00:00 gives the ending 100000.
  store::set_fixed_time(QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)));
  click(QStringLiteral("btn_new_patient"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("新建"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("已生成新病案号，填写后点保存基础档案。"));
  // With no current patient the next save inserts a row; if the old patient stayed current, the
  // save would overwrite it.
  EXPECT_FALSE(app->current_patient_id());
  EXPECT_EQ(text(QStringLiteral("base_patient_no")), QStringLiteral("M20240301100000"));
  // The number is generated and must not be edited, before the first save as well as for a stored
  // patient.
  EXPECT_TRUE(find<QLineEdit>(QStringLiteral("base_patient_no"))->isReadOnly());
  EXPECT_TRUE(text(QStringLiteral("base_name")).isEmpty());

  type(QStringLiteral("base_name"), QStringLiteral("李四"));
  click(QStringLiteral("btn_save_base"));
  const auto p = store::query(QStringLiteral("SELECT * FROM patients WHERE name='李四'")).at(0);
  // The row gets the very number that was shown in the form, not a second one generated while
  // saving.
  EXPECT_EQ(p.text(QStringLiteral("patient_no")), QStringLiteral("M20240301100000"));
  EXPECT_EQ(p.text(QStringLiteral("status")), QStringLiteral("active"));
  EXPECT_EQ(app->current_patient_id(), p.integer(QStringLiteral("id")));
  EXPECT_EQ(list_numbers().front(), QStringLiteral("M20240301100000"));
}

TEST_F(ArchivePanelTest, SavingAnExistingPatientKeepsNumberCreatorTimeAndStatus) {
  // Creator 99 and a time in 2020 differ from the logged-in user and the fixed clock, so a save
  // that wrote these columns anew would be noticed.
  const qint64 id =
      store::execute(QStringLiteral("INSERT INTO patients (patient_no, name, created_by, created_at, status) "
                                    "VALUES ('M20200101000000', '王五', 99, '2020-01-01 00:00:00', 'active')"));
  open();
  ASSERT_EQ(app->current_patient_id(), id);  // the newest patient is shown
  EXPECT_EQ(text(QStringLiteral("base_name")), QStringLiteral("王五"));
  type(QStringLiteral("base_name"), QStringLiteral("王五五"));
  type(QStringLiteral("base_family_history"), QStringLiteral("父亲脱发"));
  click(QStringLiteral("btn_save_base"));
  const auto p = store::query(QStringLiteral("SELECT * FROM patients WHERE id=?"), {id}).at(0);
  EXPECT_EQ(p.text(QStringLiteral("name")), QStringLiteral("王五五"));
  EXPECT_EQ(p.text(QStringLiteral("family_history")), QStringLiteral("父亲脱发"));
  EXPECT_EQ(p.text(QStringLiteral("patient_no")), QStringLiteral("M20200101000000"));
  EXPECT_EQ(p.integer(QStringLiteral("created_by")), 99);
  EXPECT_EQ(p.text(QStringLiteral("created_at")), QStringLiteral("2020-01-01 00:00:00"));
  // Still one row: the save updated the patient and did not add a copy.
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM patients")), 1);
  // An update is logged under another action than a creation, and with the id in place of name and
  // number.
  EXPECT_EQ(log_entries().back().action, QStringLiteral("更新档案"));
  EXPECT_EQ(log_entries().back().detail, QStringLiteral("id=%1").arg(id));
}

// Two ways a save can fail: the form stops it before the database is reached, or the database
// refuses the row.
TEST_F(ArchivePanelTest, MissingNameAndRefusedInsertAreReported) {
  open();
  click(QStringLiteral("btn_save_base"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("必填"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("请填写姓名"));

  // From here on the insert fails with this text, which must reach the user inside the warning.
  refuse_writes(QStringLiteral("patients"), QStringLiteral("INSERT"), QStringLiteral("disk full"));
  type(QStringLiteral("base_name"), QStringLiteral("赵六"));
  dialogs.clear();
  click(QStringLiteral("btn_save_base"));
  // Exactly one dialog: the warning must not be followed by the usual message that the record was
  // saved.
  ASSERT_EQ(dialogs.calls().size(), 1u);
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("保存失败"));
  EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("disk full"))) << dialogs.last().text.toStdString();
  // A failed insert leaves no patient selected, so no later save can refer to a row that does not
  // exist.
  EXPECT_FALSE(app->current_patient_id());
}

// A patient deleted behind the panel's back (by another window or process)
// is never written to, and a refused write is never reported as saved.
TEST_F(ArchivePanelTest, SavesForAPatientDeletedSinceChosenWriteNothing) {
  const qint64 id = add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  open();
  ASSERT_EQ(app->current_patient_id(), id);
  // Goes past the panel, which still holds the id and the filled form, just as when another
  // program deletes the row.
  store::execute(QStringLiteral("DELETE FROM patients WHERE id=?"), {id});
  const size_t logged = log_entries().size();
  // Without a disease the diagnosis button would stop at its own required-field message and the
  // check for the missing patient would not be reached.
  choose(QStringLiteral("dx_disease_type"), QStringLiteral("斑秃"));
  for (const char* button : {"btn_save_base", "btn_save_eti", "btn_save_dx"}) {
    dialogs.clear();
    click(QString::fromLatin1(button));
    ASSERT_EQ(dialogs.calls().size(), 1u) << button;
    EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn")) << button;
    EXPECT_EQ(dialogs.last().text, QStringLiteral("该患者已不存在，请重新选择患者")) << button;
  }
  // The base save must not recreate the patient, and the other two must not leave rows that refer
  // to a missing one.
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM patients")), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM etiology_screening")), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM diagnosis")), 0);
  EXPECT_EQ(log_entries().size(), logged);
}

// The counterpart to a good screening save: the reason is shown in one warning, and the log, which
// records what was done, gets no entry.
TEST_F(ArchivePanelTest, ARefusedScreeningIsShownAndNotLogged) {
  add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  open();
  // Set after open(), so building the panel is not affected by it.
  refuse_writes(QStringLiteral("etiology_screening"), QStringLiteral("INSERT"), QStringLiteral("disk full"));
  const size_t logged = log_entries().size();
  dialogs.clear();
  click(QStringLiteral("btn_save_eti"));
  ASSERT_EQ(dialogs.calls().size(), 1u);
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn"));
  EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("disk full"))) << dialogs.last().text.toStdString();
  EXPECT_EQ(log_entries().size(), logged);
}

// The patient with records is added last and is therefore shown first; its filled forms make it
// visible whether switching really empties them.
TEST_F(ArchivePanelTest, SelectingAPatientWithoutScreeningOrDiagnosisEmptiesThoseForms) {
  const qint64 bare = add_patient(QStringLiteral("M1"), QStringLiteral("无记录"));
  const qint64 full = add_patient(QStringLiteral("M2"), QStringLiteral("有记录"));
  store::execute(QStringLiteral("INSERT INTO etiology_screening (patient_id, exam_date, hormone_level, note) "
                                "VALUES (?, '2024-01-01', '偏高', '复查')"),
                 {full});
  store::execute(
      QStringLiteral("INSERT INTO diagnosis (patient_id, disease_type, grade, stage, alopecia_area, "
                     "severity, diagnosed_at) VALUES (?, '斑秃', '中度', '进展期', '斑片状', '中', '2024-01-02')"),
      {full});
  open();
  ASSERT_EQ(app->current_patient_id(), full);
  EXPECT_EQ(text(QStringLiteral("eti_hormone_level")), QStringLiteral("偏高"));
  EXPECT_EQ(text(QStringLiteral("eti_note")), QStringLiteral("复查"));
  EXPECT_EQ(text(QStringLiteral("dx_diagnosed_at")), QStringLiteral("2024-01-02"));
  EXPECT_EQ(combo(QStringLiteral("dx_disease_type")), QStringLiteral("斑秃"));
  EXPECT_EQ(combo(QStringLiteral("dx_severity")), QStringLiteral("中"));

  // From here on, anything left in a screening or diagnosis field would belong to the other
  // patient and could be saved under this one.
  click_patient(QStringLiteral("M1"));
  EXPECT_EQ(app->current_patient_id(), bare);
  EXPECT_EQ(text(QStringLiteral("base_name")), QStringLiteral("无记录"));
  EXPECT_EQ(text(QStringLiteral("base_patient_no")), QStringLiteral("M1"));
  EXPECT_TRUE(find<QLineEdit>(QStringLiteral("base_patient_no"))->isReadOnly());
  for (const char* f : {"eti_hormone_level", "eti_trace_elements", "eti_thyroid", "eti_blood_routine", "eti_sebum",
                        "eti_follicle_inflammation", "eti_note", "dx_diagnosed_at"})
    EXPECT_TRUE(text(QString::fromLatin1(f)).isEmpty()) << f;
  for (const char* c : {"dx_disease_type", "dx_grade", "dx_stage", "dx_alopecia_area", "dx_severity"})
    EXPECT_TRUE(combo(QString::fromLatin1(c)).isEmpty()) << c;
}

// Screenings are a history: the second save must not overwrite the first, and each row keeps the
// value that was in the form at its time.
TEST_F(ArchivePanelTest, ScreeningAddsARowDatedToday) {
  const qint64 id = add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  open();
  // The blanks around the value must be gone in the stored row.
  type(QStringLiteral("eti_thyroid"), QStringLiteral(" 正常 "));
  click(QStringLiteral("btn_save_eti"));
  type(QStringLiteral("eti_thyroid"), QStringLiteral("偏低"));
  click(QStringLiteral("btn_save_eti"));
  // Ordered by id, which is the order of the two saves.
  const auto rows =
      store::query(QStringLiteral("SELECT * FROM etiology_screening WHERE patient_id=? ORDER BY id"), {id});
  ASSERT_EQ(rows.size(), 2u);  // each save adds a row
  EXPECT_EQ(rows[0].text(QStringLiteral("thyroid")), QStringLiteral("正常"));
  EXPECT_EQ(rows[0].text(QStringLiteral("exam_date")), QStringLiteral("2024-03-01"));
  EXPECT_EQ(rows[1].text(QStringLiteral("thyroid")), QStringLiteral("偏低"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("病因筛查已保存"));
  EXPECT_EQ(log_entries().back().action, QStringLiteral("病因筛查"));
}

// The disease is the one required choice; the other lists may stay empty and the date has a
// default.
TEST_F(ArchivePanelTest, TypingNeedsADiseaseAndDefaultsTheDateToToday) {
  const qint64 id = add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  open();
  // Refused with nothing chosen, and the table stays empty.
  click(QStringLiteral("btn_save_dx"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("必填"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("请选择疾病分型"));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM diagnosis")), 0);

  choose(QStringLiteral("dx_disease_type"), QStringLiteral("斑秃"));
  choose(QStringLiteral("dx_stage"), QStringLiteral("稳定期"));
  click(QStringLiteral("btn_save_dx"));
  // Grade and severity were not chosen and read back as empty text, while the untouched date field
  // became the day of the fixed clock.
  const auto d = store::query(QStringLiteral("SELECT * FROM diagnosis WHERE patient_id=?"), {id}).at(0);
  EXPECT_EQ(d.text(QStringLiteral("diagnosed_at")), QStringLiteral("2024-03-01"));
  EXPECT_EQ(d.text(QStringLiteral("disease_type")), QStringLiteral("斑秃"));
  EXPECT_EQ(d.text(QStringLiteral("stage")), QStringLiteral("稳定期"));
  EXPECT_EQ(d.text(QStringLiteral("grade")), QString());
  EXPECT_EQ(d.text(QStringLiteral("severity")), QString());
  EXPECT_EQ(d.integer(QStringLiteral("doctor_id")), app->user->integer(QStringLiteral("id")));
  EXPECT_EQ(log_entries().back().detail, QStringLiteral("id=%1 斑秃").arg(id));

  // A typed date takes precedence over the default.
  type(QStringLiteral("dx_diagnosed_at"), QStringLiteral("2024-02-20"));
  click(QStringLiteral("btn_save_dx"));
  // The highest id is the row of the second save, as each save adds one.
  EXPECT_EQ(store::query(QStringLiteral("SELECT diagnosed_at FROM diagnosis ORDER BY id DESC LIMIT 1"))
                .at(0)
                .text(QStringLiteral("diagnosed_at")),
            QStringLiteral("2024-02-20"));
}

// The choices of the disease list follow the dictionary tables, and refresh() has to take them
// over into a panel that is already open.
TEST_F(ArchivePanelTest, RefreshOffersDiseasesAddedToTheDictionary) {
  add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  open();
  dictionary::edit_tables().disease_types.append(QStringLiteral("测试病种"));
  panel->refresh();
  // The result is kept in a variable so that the tables are put back before it is checked; they
  // are shared by the whole process and an added disease would show up in later tests.
  const bool offered = find<QComboBox>(QStringLiteral("dx_disease_type"))->findText(QStringLiteral("测试病种")) >= 0;
  dict_store::reset_to_builtin();
  EXPECT_TRUE(offered);
}

// Reading the list just after it was built would be double work, so the first refresh() leaves it
// alone; a later one must read it again.
TEST_F(ArchivePanelTest, RefreshReadsTheListAgainOnceTheEventLoopHasRun) {
  add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  // Built without being shown, so the test itself decides when the panel is refreshed.
  open({1400, 900}, /*show=*/false);
  add_patient(QStringLiteral("M2"), QStringLiteral("乙"));
  panel->refresh();  // shown in the same event as it was built: the list just read stands
  EXPECT_EQ(list_numbers(), QStringList{QStringLiteral("M1")});
  // Lets the pending events run, which ends the span in which the fresh list is taken as current.
  QApplication::processEvents();
  panel->refresh();
  EXPECT_EQ(list_numbers(), (QStringList{QStringLiteral("M2"), QStringLiteral("M1")}));
}

// The list reads the texts of its rows a page at a time, as they are shown,
// and the view sees the rows a page at a time as it scrolls; every patient
// can still be reached and chosen.
TEST_F(ArchivePanelTest, LongListShowsEveryPatientAndChoosesOnesNotYetRead) {
  // Three full pages and a part of a fourth, so that there are pages in the middle which neither
  // end of the list touches.
  constexpr int N = 3 * PatientListModel::PAGE_ROWS + 10;
  // One transaction for all rows, which spares a commit for each. Patient i gets the number M
  // followed by i in four digits; the newest heads the list, so row r shows patient N - 1 - r.
  store::transaction([](store::Connection& c) {
    for (int i = 0; i < N; ++i)
      c.execute(QStringLiteral("INSERT INTO patients (patient_no, name, gender) VALUES (?, ?, '女')"),
                {QStringLiteral("M%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("患者%1").arg(i)});
  });
  open();
  auto* model = qobject_cast<PatientListModel*>(tree()->model());
  ASSERT_NE(model, nullptr);
  // size() counts all patients, rowCount() the rows handed to the view so far; the two differ
  // until the view has fetched everything.
  EXPECT_EQ(model->size(), N);
  EXPECT_LT(model->rowCount(), N);    // the view sees a page or two
  EXPECT_EQ(model->pages_read(), 1);  // the rows on screen only
  EXPECT_EQ(ui::selected_row(tree()), 0);
  EXPECT_EQ(text(QStringLiteral("base_name")), QStringLiteral("患者%1").arg(N - 1));

  // The End key reaches the oldest patient and shows it.
  tree()->setFocus();
  // Jumps from the first row to the last, so the view must be given all the rows in between, but
  // their texts need not be read.
  QTest::keyClick(tree(), Qt::Key_End);
  EXPECT_EQ(ui::selected_row(tree()), N - 1);
  EXPECT_EQ(model->index(N - 1, 0).data().toString(), QStringLiteral("M0000"));
  EXPECT_EQ(text(QStringLiteral("base_name")), QStringLiteral("患者0"));
  // Of the four pages at least one is skipped: the jump must not read the texts of all the rows it
  // passes.
  EXPECT_LE(model->pages_read(), 3);
  EXPECT_EQ(model->rowCount(), N);

  // A patient chosen elsewhere (the top bar), in the middle of a page neither
  // read nor seen by the view yet.
  QApplication::processEvents();
  // Halfway into the third page. If a page had 100 rows, N would be 310, this row 250 and the
  // patient number 310 - 1 - 250 = 59, shown as M0059.
  const int row = PatientListModel::PAGE_ROWS * 5 / 2;
  const int number = N - 1 - row;
  const QString no = QStringLiteral("M%1").arg(number, 4, 10, QLatin1Char('0'));
  const QString name = QStringLiteral("患者%1").arg(number);
  // The model is asked about database ids, so the id is looked up by the patient's number.
  const qint64 chosen = *store::query(QStringLiteral("SELECT id FROM patients WHERE patient_no=?"), {no})
                             .at(0)
                             .integer(QStringLiteral("id"));
  // Reading the list again puts the view back to a part of the rows; otherwise the jump to the end
  // above would already have made this row known to it.
  click(QStringLiteral("btn_refresh"));
  ASSERT_LT(model->rowCount(), N);
  // Changes the current patient in the application alone; the panel follows at the refresh, where
  // it must find the row, make it known to the view and select it.
  app->set_patient(chosen);
  panel->refresh();
  EXPECT_EQ(ui::selected_row(tree()), row);
  EXPECT_EQ(model->id(row), chosen);
  EXPECT_EQ(model->index(row, 1).data().toString(), name);
  EXPECT_EQ(text(QStringLiteral("base_name")), name);

  // "刷新" after a patient was added elsewhere: it heads the list, and the
  // rows below show their own patients, not the texts read before.
  for (int r : {0, row, N - 1}) (void)model->index(r, 0).data();
  // Moves each older patient down by one row. Texts kept by row number from before would now stand
  // beside the wrong patient.
  add_patient(QStringLiteral("M9999"), QStringLiteral("新来"));
  click(QStringLiteral("btn_refresh"));
  // The new patient has row 0, so the chosen one is now at row + 1 and the oldest at N, as checked
  // below.
  ASSERT_EQ(model->size(), N + 1);
  // Scrolled to the end, the view sees the next page, and so on.
  while (model->rowCount() < N + 1) {
    // Remembered to make sure that each scroll brings more rows; if one brought none, the
    // assertion ends the test instead of looping without end.
    const int seen = model->rowCount();
    tree()->scrollToBottom();
    QApplication::processEvents();
    ASSERT_GT(model->rowCount(), seen);
  }
  EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("M9999"));
  EXPECT_EQ(model->index(row + 1, 0).data().toString(), no);
  EXPECT_EQ(model->index(N, 2).data().toString(), QStringLiteral("女"));
  EXPECT_EQ(model->index(N, 0).data().toString(), QStringLiteral("M0000"));
  // The way back, from id to row, has to follow the shift as well.
  EXPECT_EQ(model->row_of(chosen), row + 1);
}

// Uses the model on its own. reload() fixes which patients have which row; the texts are fetched
// later, so a row deleted in between turns blank and the rows after it keep their places.
TEST_F(ArchivePanelTest, PatientsDeletedOrAddedSinceTheListWasReadWaitForTheNextRead) {
  // The gaps between the ids leave room for 25, which will belong in the middle of the list and
  // not at its head.
  for (qint64 id : {10, 20, 30}) add_patient(QStringLiteral("M%1").arg(id), QStringLiteral("患者%1").arg(id), id);
  PatientListModel model;
  model.reload();
  store::execute(QStringLiteral("DELETE FROM patients WHERE id=20"));
  add_patient(QStringLiteral("M25"), QStringLiteral("患者25"), 25);
  // Asking for the cells is what makes the model read the texts, here after the table has changed.
  auto column = [&](int c) {
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) out << model.index(r, c).data().toString();
    return out;
  };
  // Patient 20 keeps its row without a text, and 25 is not squeezed in: shifting rows without a
  // reload would leave the view out of step with the model.
  EXPECT_EQ(column(0), (QStringList{QStringLiteral("M30"), QString(), QStringLiteral("M10")}));
  // Answered from the ids taken by the last reload, so the deleted patient still has its row and
  // the added one has none.
  EXPECT_EQ(model.row_of(20), 1);
  EXPECT_EQ(model.row_of(25), -1);
  // Now the order is 30, 25, 10, which gives 25 the row that 20 had.
  model.reload();
  EXPECT_EQ(column(1), (QStringList{QStringLiteral("患者30"), QStringLiteral("患者25"), QStringLiteral("患者10")}));
  EXPECT_EQ(model.row_of(25), 1);
  EXPECT_EQ(model.row_of(20), -1);
  // The three rows are 0 to 2; a row past the end yields 0 for the id.
  EXPECT_EQ(model.id(3), 0);
}

// A failed read must not be remembered as a page of blank texts, or the rows would stay blank
// after the cause has passed.
TEST_F(ArchivePanelTest, APageThatCannotBeReadShowsBlankAndIsReadAgainLater) {
  add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  PatientListModel model;
  model.reload();
  // The timeout outlasts this test's model, so the former value is kept and put back at the end.
  const int timeout = store::busy_timeout_ms();
  // Short, so that the read against the lock gives up quickly.
  store::set_busy_timeout_ms(50);
  {
    // Holds the database lock until the end of this block; the read after the block then succeeds.
    const HeldLock held;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(model.index(0, 0).data().toString(), QString());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("lock"), std::string::npos);
    // The failed page is not counted as read, which is why the next access tries it again.
    EXPECT_EQ(model.pages_read(), 0);
  }
  store::set_busy_timeout_ms(timeout);
  EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("M1"));
}

// An upload asks three questions: file, type and note. Cancelling the first ends it, while
// cancelling the other two just leaves their defaults.
TEST_F(ArchivePanelTest, UploadCopiesTheFileAndCancelledQuestionsGiveDefaults) {
  const qint64 id = add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  open();
  // The dot in the folder name and the capital extension are deliberate: the stored name must take
  // its extension from the file name and write it in small letters.
  const QString src = write_image(home() + QStringLiteral("/photos.2024/scalp.JPG"), {80, 60});
  // Answers are queued and used up in the order in which the dialogs appear; an empty QVariant
  // stands for a cancelled one.
  dialogs.answer(src);         // the file dialog
  dialogs.answer(QVariant());  // type: cancelled
  dialogs.answer(QVariant());  // note: cancelled
  click(QStringLiteral("btn_upload"));

  // Three questions and the closing message; checked first because the entries are then read by
  // index.
  ASSERT_GE(dialogs.calls().size(), 4u);
  EXPECT_EQ(dialogs.calls()[0].kind, QStringLiteral("open"));
  EXPECT_EQ(dialogs.calls()[0].title, QStringLiteral("选择影像文件"));
  EXPECT_EQ(dialogs.calls()[0].text, QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp *.gif *.tiff)"));
  EXPECT_EQ(dialogs.calls()[1].title, QStringLiteral("影像类型"));
  EXPECT_EQ(dialogs.calls()[1].text, QStringLiteral("请输入影像类型(如:皮肤镜/头皮全景)"));
  EXPECT_EQ(dialogs.calls()[1].initial, QStringLiteral("皮肤镜"));
  EXPECT_EQ(dialogs.calls()[2].title, QStringLiteral("备注"));
  EXPECT_EQ(dialogs.calls()[2].text, QStringLiteral("备注(可选)"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("上传"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("影像已归档"));

  const auto rows = store::query(QStringLiteral("SELECT * FROM images WHERE patient_id=?"), {id});
  ASSERT_EQ(rows.size(), 1u);
  const QString path = rows[0].text(QStringLiteral("image_path"));
  // A file of the image folder on SQLite; on the server the name of the
  // bytes kept in the row.
  const auto stored_name = [&](const QString& name) { return on_server() ? name : store::image_dir() + u'/' + name; };
  // Built from the patient id, the time of the upload and the extension: for id 1 this is
  // p1_20240301093015.jpg.
  EXPECT_EQ(path, stored_name(QStringLiteral("p%1_20240301093015.jpg").arg(id)));
  // The cancelled question gives this general type, not the one that was offered as the initial
  // text.
  EXPECT_EQ(rows[0].text(QStringLiteral("image_type")), QStringLiteral("影像"));
  EXPECT_EQ(rows[0].text(QStringLiteral("note")), QString());
  // A cancelled note is stored as empty text; the comparison above cannot tell that from null.
  EXPECT_FALSE(rows[0].value(QStringLiteral("note")).isNull());
  EXPECT_EQ(rows[0].text(QStringLiteral("visit_date")), QStringLiteral("2024-03-01"));
  // picture_file() yields a readable file for either way of storing, so the same comparison works
  // on both. Equal bytes mean that the picture is archived as it was, without being encoded anew.
  QFile a(src), b(store::picture_file(store::picture_row(store::PictureTable::Images, rows[0])));
  ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
  EXPECT_EQ(a.readAll(), b.readAll());
  EXPECT_EQ(log_entries().back().action, QStringLiteral("上传影像"));
  EXPECT_EQ(log_entries().back().detail, QStringLiteral("id=%1").arg(id));
  EXPECT_EQ(panel->gallery()->cells().size(), 1);

  // A second upload in the same second keeps both files; the typed answers
  // are stored trimmed, the ideographic space included.
  dialogs.answer(src);
  dialogs.answer(QStringLiteral(" 头皮全景 "));
  dialogs.answer(QStringLiteral("\u3000治疗后\t"));
  click(QStringLiteral("btn_upload"));
  const auto second = store::query(QStringLiteral("SELECT * FROM images ORDER BY id DESC LIMIT 1")).at(0);
  // The clock stands still, so both uploads arrive at the same name; where pictures are files, the
  // second gets the ending _2 and the first must still exist.
  if (!on_server()) {
    EXPECT_EQ(second.text(QStringLiteral("image_path")),
              stored_name(QStringLiteral("p%1_20240301093015_2.jpg").arg(id)));
    EXPECT_TRUE(QFileInfo::exists(path));
  }
  EXPECT_EQ(second.text(QStringLiteral("image_type")), QStringLiteral("头皮全景"));
  EXPECT_EQ(second.text(QStringLiteral("note")), QStringLiteral("治疗后"));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM images")), 2);
}

// Each way to fail is tried against the same patient, so one comparison of rows and log size at
// the end covers them all.
TEST_F(ArchivePanelTest, CancelledOrFailedUploadLeavesNoRow) {
  add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  open();
  const auto logs_before = log_entries().size();
  // No answer is queued, which the scripted file dialog treats as cancelled: no further question
  // and no warning follow.
  click(QStringLiteral("btn_upload"));  // the file dialog is cancelled
  EXPECT_EQ(dialogs.calls().size(), 1u);
  EXPECT_EQ(log_entries().size(), logs_before);

  // Files that do not decode as pictures are refused before anything is copied.
  const auto write_file = [](const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  write_file(home() + QStringLiteral("/empty.jpg"), {});
  write_file(home() + QStringLiteral("/notes.jpg"), "only text, named like a picture\n");
  // Cut short, and decompression bombs: headers far larger than any camera's.
  const QByteArray jpg = bad_pictures::encoded(bad_pictures::scene(640, 480), "JPEG");
  write_file(home() + QStringLiteral("/cut.jpg"), bad_pictures::cut(jpg));
  write_file(home() + QStringLiteral("/cut.png"),
             bad_pictures::cut(bad_pictures::encoded(bad_pictures::scene(640, 480), "PNG")));
  // The claimed size alone has to lead to the refusal: decoding 20000 by 20000 pixels at four
  // bytes each would take about 1.6 GB.
  write_file(home() + QStringLiteral("/bomb.png"), bad_pictures::png_claiming(20000, 20000));
  write_file(home() + QStringLiteral("/bomb.jpg"), bad_pictures::jpeg_claiming(65000, 65000));
  // The first name was not written above and stands for a file that vanished after it was chosen.
  for (const char* name : {"/gone.png", "/empty.jpg", "/notes.jpg", "/cut.jpg", "/cut.png", "/bomb.png", "/bomb.jpg"}) {
    dialogs.clear();
    dialogs.answer(home() + QString::fromLatin1(name));
    click(QStringLiteral("btn_upload"));
    // The file is tested before type and note are asked for, so the user does not answer questions
    // for a picture that cannot be used.
    ASSERT_EQ(dialogs.calls().size(), 2u) << name;  // the file dialog and the warning, no questions
    EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn"));
    EXPECT_EQ(dialogs.last().title, QStringLiteral("上传失败"));
    EXPECT_EQ(dialogs.last().text, QStringLiteral("所选文件不是可识别的图像")) << name;
  }
  // None of the refused files may leave a copy in the image folder.
  EXPECT_TRUE(QDir(store::image_dir()).isEmpty());

  // A picture whose copy fails says why (on the server no file is written).
  if (on_server()) return;
  write_image(home() + QStringLiteral("/scalp.png"), {20, 20});
  // With a plain file at the path of the folder, neither the folder can be created nor a picture
  // written into it, so the copy of a good picture fails.
  ASSERT_TRUE(QDir(store::image_dir()).removeRecursively());
  write_file(store::image_dir(), "a file where the image folder belongs");
  dialogs.clear();
  dialogs.answer(home() + QStringLiteral("/scalp.png"));
  click(QStringLiteral("btn_upload"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("上传失败"));
  // Just the beginning is compared, as the rest is the reason given by the failed operation.
  EXPECT_TRUE(dialogs.last().text.startsWith(QStringLiteral("影像上传出现错误：")))
      << dialogs.last().text.toStdString();
  // No row may point to a picture that was not stored.
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM images")), 0);
  EXPECT_EQ(log_entries().size(), logs_before);
}

// A picture file without a row is taken into the archive when the gallery of its patient loads;
// the id in the file name decides whose it is.
TEST_F(ArchivePanelTest, OrphanFileIsRegisteredOnceAndOnlyForItsOwnPatient) {
  // The ids are chosen so that one begins the other: a search for names starting with p1 would
  // also find p12_20240301093015.JPG and give it to the wrong patient.
  add_patient(QStringLiteral("M1"), QStringLiteral("一号"), 1);
  add_patient(QStringLiteral("M12"), QStringLiteral("十二号"), 12);
  write_image(store::image_dir() + QStringLiteral("/p12_20240301093015.JPG"), {40, 30});
  open();  // patient 12 is the newest and its gallery is loaded
  ASSERT_EQ(app->current_patient_id(), 12);
  const auto rows = store::query(QStringLiteral("SELECT * FROM images"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].integer(QStringLiteral("patient_id")), 12);
  EXPECT_EQ(rows[0].text(QStringLiteral("image_type")), QStringLiteral("影像(自动恢复)"));
  EXPECT_EQ(rows[0].text(QStringLiteral("note")), QStringLiteral("恢复未登记的归档文件"));
  EXPECT_EQ(rows[0].text(QStringLiteral("visit_date")), QStringLiteral("2024-03-01"));

  // Loads the gallery of patient 1, which must leave the file of patient 12 alone, then that of 12
  // twice more, where the file already has its row and must not get another.
  click_patient(QStringLiteral("M1"));
  EXPECT_EQ(app->current_patient_id(), 1);
  click_patient(QStringLiteral("M12"));
  panel->refresh();
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM images")), 1);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM images WHERE patient_id=1")), 0);
}

// The later start date comes second in the insert, so a list in the order of insertion would fail
// here.
TEST_F(ArchivePanelTest, HistoryListsPlansNewestFirst) {
  const qint64 id = add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  store::execute(QStringLiteral("INSERT INTO treatments (patient_id, plan_name, stage, start_date) VALUES "
                                "(?, '方案一', '急性期', '2024-01-01'), (?, '方案二', '稳定期', '2024-02-01')"),
                 {id, id});
  open();
  auto* hist = find<QTreeView>(QStringLiteral("history_tree"));
  ASSERT_EQ(hist->model()->rowCount(), 2);
  EXPECT_EQ(hist->model()->index(0, 0).data().toString(), QStringLiteral("2024-02-01"));
  EXPECT_EQ(hist->model()->index(0, 1).data().toString(), QStringLiteral("方案二"));
  EXPECT_EQ(hist->model()->index(1, 2).data().toString(), QStringLiteral("急性期"));
  EXPECT_EQ(hist->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("开始日期"));
}

class ArchiveDeleteTest : public ArchivePanelTest {
 protected:
  // One row of the patient in every table that can hold one, a card with a
  // redemption and a tag among them.
  static void fill(qint64 pid) {
    // These 13 tables get a row holding just the patient. With a report picture, a card redemption
    // and the patient itself this makes the 16 that rows_of() returns; a table added here has to
    // be added there and to that number.
    const char* tables[] = {"treatments", "detections",        "efficacy",         "medications",
                            "adherence",  "adverse_reactions", "images",           "etiology_screening",
                            "diagnosis",  "followups",         "patient_messages", "patient_tags",
                            "cards"};
    for (const char* t : tables)
      store::execute(QStringLiteral("INSERT INTO %1 (patient_id) VALUES (?)").arg(QLatin1String(t)), {pid});
    store::execute(QStringLiteral("INSERT INTO report_images (patient_id, image_path) VALUES (?, '/r.png')"), {pid});
    // Must follow the loop, which inserts the card: the redemption refers to the card and takes
    // its id from there.
    store::execute(QStringLiteral("INSERT INTO card_verifications (card_id, service) SELECT id, '护理' FROM cards "
                                  "WHERE patient_id=?"),
                   {pid});
  }
  static qint64 rows_of(qint64 pid) {
    qint64 n = count(QStringLiteral("SELECT COUNT(*) AS n FROM patients WHERE id=?"), {pid});
    for (const char* t :
         {"report_images", "treatments", "detections", "efficacy", "medications", "adherence", "adverse_reactions",
          "images", "etiology_screening", "diagnosis", "followups", "patient_messages", "patient_tags", "cards"})
      n += count(QStringLiteral("SELECT COUNT(*) AS n FROM %1 WHERE patient_id=?").arg(t), {pid});
    // A redemption has no patient of its own and is counted through the card it belongs to.
    return n + count(QStringLiteral("SELECT COUNT(*) AS n FROM card_verifications v JOIN cards c ON c.id=v.card_id "
                                    "WHERE c.patient_id=?"),
                     {pid});
  }
};

// Two patients with the same set of rows, so that a deletion reaching too far is seen as clearly
// as one that leaves something behind.
TEST_F(ArchiveDeleteTest, DeletesEveryDependentRowAndShowsTheNewestRemaining) {
  const qint64 keep = add_patient(QStringLiteral("M1"), QStringLiteral("留下"));
  const qint64 gone = add_patient(QStringLiteral("M2"), QStringLiteral("删除者"));
  fill(keep);
  fill(gone);
  // Makes sure that the patient really has a row everywhere; otherwise the zero after the deletion
  // would prove little.
  ASSERT_EQ(rows_of(gone), 16);
  open();
  ASSERT_EQ(app->current_patient_id(), gone);
  dialogs.clear();
  click(QStringLiteral("btn_del_patient"));

  // No answer was queued, and the scripted confirmation then counts as yes; the tests that want a
  // no have to queue it.
  ASSERT_GE(dialogs.calls().size(), 2u);
  EXPECT_EQ(dialogs.calls()[0].kind, QStringLiteral("confirm"));
  EXPECT_EQ(dialogs.calls()[0].title, QStringLiteral("确认删除"));
  EXPECT_EQ(
      dialogs.calls()[0].text,
      QStringLiteral("确定删除患者「删除者」（病案号 M2）及其全部档案\n（影像 / 报告影像 / 病因筛查 / 诊断 / 检测 / "
                     "诊疗 / 随访 / 疗效 / 用药 / 不良反應 / 卡 / 标签 / 留言）？\n\n此操作不可恢复！"));
  EXPECT_TRUE(has_call(dialogs, QStringLiteral("info"), QStringLiteral("已删除"),
                       QStringLiteral("患者「删除者」及其全部档案已删除")));
  EXPECT_EQ(rows_of(gone), 0);
  // The other patient's rows are complete, so each delete was limited to the chosen id.
  EXPECT_EQ(rows_of(keep), 16);
  EXPECT_EQ(log_entries().back().action, QStringLiteral("删除患者"));
  EXPECT_EQ(log_entries().back().detail, QStringLiteral("删除者 (M2)"));
  // The panel moves on to the remaining patient and fills the form with it, leaving no deleted id
  // as the current one.
  EXPECT_EQ(app->current_patient_id(), keep);
  EXPECT_EQ(text(QStringLiteral("base_name")), QStringLiteral("留下"));
  EXPECT_EQ(list_numbers(), QStringList{QStringLiteral("M1")});
}

TEST_F(ArchiveDeleteTest, AnsweringNoKeepsEverything) {
  const qint64 id = add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  fill(id);
  open();
  // The answer to the confirmation, which comes before anything is deleted or logged.
  dialogs.answer(false);
  const auto logs_before = log_entries().size();
  click(QStringLiteral("btn_del_patient"));
  EXPECT_EQ(rows_of(id), 16);
  EXPECT_EQ(log_entries().size(), logs_before);
  EXPECT_EQ(app->current_patient_id(), id);
}

// The deletion covers many tables and must take effect as a whole or not at all.
TEST_F(ArchiveDeleteTest, AFailedDeletionChangesNothingAndSaysWhy) {
  const qint64 id = add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  fill(id);
  // Refuses the delete of the patient row itself. The dependent rows must still be there
  // afterwards, whichever of them had been handled by then.
  refuse_writes(QStringLiteral("patients"), QStringLiteral("DELETE"), QStringLiteral("locked"));
  open();
  dialogs.clear();
  click(QStringLiteral("btn_del_patient"));
  EXPECT_EQ(rows_of(id), 16);
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("删除失败"));
  EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("locked")));
  // The patient still exists, so it stays the current one and its page stays usable.
  EXPECT_EQ(app->current_patient_id(), id);
  // Counted by action, as other entries do not matter here: a deletion that failed must not be
  // logged as done.
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM operation_logs WHERE action='删除患者'")), 0);
}

// With no patient left to move on to, the panel has to empty each part of the page itself; the
// rows added here give each part something to lose.
TEST_F(ArchiveDeleteTest, AfterTheLastPatientNothingOfItRemainsOnThePage) {
  const qint64 id = add_patient(QStringLiteral("M1"), QStringLiteral("最后一位"));
  store::execute(QStringLiteral("INSERT INTO etiology_screening (patient_id, thyroid) VALUES (?, '正常')"), {id});
  store::execute(QStringLiteral("INSERT INTO diagnosis (patient_id, disease_type) VALUES (?, '斑秃')"), {id});
  store::execute(QStringLiteral("INSERT INTO treatments (patient_id, plan_name) VALUES (?, '方案')"), {id});
  add_image(id, QStringLiteral("2024-01-01"), QStringLiteral("皮肤镜"));
  open();
  // The picture is shown before the deletion, so the empty gallery below is a result of it.
  ASSERT_EQ(panel->gallery()->cells().size(), 1);
  click(QStringLiteral("btn_del_patient"));

  EXPECT_FALSE(app->current_patient_id());
  EXPECT_EQ(tree()->model()->rowCount(), 0);
  for (const char* f : {"base_patient_no", "base_name", "eti_thyroid"})
    EXPECT_TRUE(text(QString::fromLatin1(f)).isEmpty()) << f;
  EXPECT_TRUE(combo(QStringLiteral("dx_disease_type")).isEmpty());
  EXPECT_TRUE(panel->gallery()->cells().isEmpty());
  EXPECT_EQ(find<QTreeView>(QStringLiteral("history_tree"))->model()->rowCount(), 0);
  // Saving now cannot bring the deleted patient back.
  dialogs.clear();
  // The name field was emptied with the rest, so the save stops at the required name. Had the old
  // texts stayed, it would insert the patient again.
  click(QStringLiteral("btn_save_base"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("请填写姓名"));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM patients")), 0);
  // The archived file stays on disk.
  EXPECT_EQ(QDir(store::image_dir()).entryList(QDir::Files).size(), 1);
}

// One finished task with a form and a relapse, and one pending without either, to show how the
// result column is put together.
TEST_F(ArchivePanelTest, HistoryListsTheFollowUpsWithTheirResults) {
  const qint64 id = add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  store::execute(QStringLiteral("INSERT INTO followups (patient_id, tier, due_date, status, completed_at, form_data, "
                                "relapse_recorded, relapse_cause) VALUES (?, '常规随访', '2024-02-01', 'done', "
                                "'2024-02-02 10:00:00', ?, 1, '熬夜'), (?, '密集随访', '2024-03-01', 'pending', NULL, "
                                "NULL, 0, NULL)"),
                 {id,
                  QStringLiteral("{'symptom_selfcheck': '掉发减少', 'scalp_status': '', 'med_adherence': '', "
                                 "'adverse_event': '', 'lifestyle': ''}"),
                  id});
  open();
  auto* list = find<QTreeView>(QStringLiteral("followup_history"));
  ASSERT_EQ(list->model()->rowCount(), 2);
  const auto cell = [list](int r, int c) { return list->model()->index(r, c).data().toString(); };
  EXPECT_EQ(cell(0, 0), QStringLiteral("2024-03-01"));  // the latest due date first
  EXPECT_EQ(cell(0, 2), QStringLiteral("pending"));
  // No form and no relapse give an empty cell, not a list of labels without values.
  EXPECT_EQ(cell(0, 4), QString());
  EXPECT_EQ(cell(1, 1), QStringLiteral("常规随访"));
  EXPECT_EQ(cell(1, 3), QStringLiteral("2024-02-02 10:00:00"));
  // The relapse with its cause comes first, then the filled form fields as label and value; the
  // four empty fields of the form are left out.
  EXPECT_EQ(cell(1, 4), QStringLiteral("复发：熬夜；症状自查（掉发/瘙痒/出油）：掉发减少"));
}

// Typing in the list's search field narrows it to the matching patients;
// Enter chooses a single match, Escape shows every patient again.
TEST_F(ArchivePanelTest, SearchNarrowsTheListAndEnterChoosesTheSingleMatch) {
  add_patient(QStringLiteral("M20240101000001"), QStringLiteral("甲一"));
  const qint64 second = add_patient(QStringLiteral("M20240101000002"), QStringLiteral("乙二"));
  add_patient(QStringLiteral("M20240101000003"), QStringLiteral("丙三"));
  // The digits 2345 occur in this phone number and in none of the case numbers, so finding the
  // patient by them shows that phones are searched too.
  store::execute(QStringLiteral("UPDATE patients SET phone='13912345678' WHERE id=?"), {second});
  open();
  auto* tree = find<QTreeView>(QStringLiteral("patient_tree"));
  auto* search = find<QLineEdit>(QStringLiteral("patient_search"));
  // The case number is whole in its column.
  EXPECT_GE(tree->columnWidth(0), tree->fontMetrics().horizontalAdvance(QStringLiteral("M20240101000002")));
  search->setFocus();
  // Part of all three case numbers: a match may lie anywhere in the number, and with several
  // matches they all stay listed.
  type(QStringLiteral("patient_search"), QStringLiteral("0000"));
  EXPECT_EQ(tree->model()->rowCount(), 3);
  type(QStringLiteral("patient_search"), QStringLiteral("2345"));
  // The row is read by index next, so the test stops here if the list was not narrowed to one.
  ASSERT_EQ(tree->model()->rowCount(), 1);
  EXPECT_EQ(tree->model()->index(0, 1).data().toString(), QStringLiteral("乙二"));
  // With one match left, Enter chooses it without a click in the list.
  QTest::keyClick(search, Qt::Key_Return);
  EXPECT_EQ(app->current_patient_id(), second);
  EXPECT_EQ(find<QLineEdit>(QStringLiteral("base_name"))->text(), QStringLiteral("乙二"));
  QTest::keyClick(search, Qt::Key_Escape);
  EXPECT_EQ(search->text(), QString());
  EXPECT_EQ(tree->model()->rowCount(), 3);
  // The newest comes first, so the second of the three patients is in row 1 of the full list,
  // though it was in row 0 of the narrowed one.
  EXPECT_EQ(ui::selected_row(tree), 1);  // the current patient stays selected
}
