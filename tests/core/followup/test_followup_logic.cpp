// Follow-up tasks in the database: cycles, due dates, the overdue sweep, the
// lists and the one-statement completion.
#include <gtest/gtest.h>

#include "core/followup/followup_logic.h"
#include "core/store/db.h"
#include "core/store/text_rules.h"
#include "support/temp_home.h"

namespace {

// Each test writes its own patients and tasks through these static helpers, runs one followup call
// and reads the rows back. The helpers keep no state of their own, so what passes from step to
// step is the database and the ids that add_task returns.
class FollowupLogic : public SeededHome {
 protected:
  // The id is chosen by the caller, so tasks can name their patient by a plain number. The patient
  // number follows from it: id 2 gives "M2", which the list tests compare against.
  static qint64 add_patient(qint64 id, const QString& name) {
    return store::execute(QStringLiteral("INSERT INTO patients (id, patient_no, name) VALUES (?,?,?)"),
                          {id, QStringLiteral("M%1").arg(id), name});
  }
  // The due date is a QVariant so that a test can store NULL, which is not the same as an empty
  // text. An empty tier falls back to 常规随访, the tier the list test expects on its rows.
  static qint64 add_task(qint64 pid, const QVariant& due, const QString& status, const QString& tier = {}) {
    return store::execute(QStringLiteral("INSERT INTO followups (patient_id, tier, due_date, status) VALUES (?,?,?,?)"),
                          {pid, tier.isEmpty() ? QStringLiteral("常规随访") : tier, due, status});
  }
  static store::Record task(qint64 id) {
    // A task with this id must exist, since the first row is taken without looking at the count.
    return store::query(QStringLiteral("SELECT * FROM followups WHERE id=?"), {id}).at(0);
  }
  // Reads the row afresh on each call, so it shows the state after the latest write.
  static QString status(qint64 id) { return task(id).text(QStringLiteral("status")); }
  // The rows a list is handed, kept beyond the call.
  static std::vector<followup::ListRow> rows(const QStringList& statuses, const followup::ListFilter& filter = {}) {
    std::vector<followup::ListRow> out;
    // Rows are appended in the order the callback receives them, so the order of the result is the
    // order of the list itself.
    followup::each_list_row(statuses, filter, [&](const followup::ListRow& r) { out.push_back(r); });
    return out;
  }
};

// The task's version as its form reads it when it opens.
store::RowVersion opened(qint64 id) { return store::row_version(QStringLiteral("followups"), id); }

}  // namespace

TEST(CycleText, ReadsWholeNumbersOnly) {
  // An empty `days` means the text must be refused. Blanks around the number, a sign and
  // full-width digits are accepted; a unit, a fraction, a lone sign, a blank between digits and a
  // hex prefix are not. The last three cases sit at the 64-bit limit: 9223372036854775807 is read,
  // one more is refused and not wrapped or clamped.
  const struct {
    const char* text;
    std::optional<qint64> days;
  } cases[] = {
      {"7", 7},
      {" 30 ", 30},
      {"+14", 14},
      {"-3", -3},
      {"0", 0},
      {"３０", 30},
      {"7天", {}},
      {"3.5", {}},
      {"", {}},
      {"+", {}},
      {"1 4", {}},
      {"0x10", {}},
      {"9223372036854775807", 9223372036854775807LL},
      {"9223372036854775808", {}},
      {"99999999999999999999", {}},
  };
  // The texts are decoded as UTF-8 because the full-width digits and 天 take several bytes each.
  for (const auto& c : cases) EXPECT_EQ(store::whole_number(QString::fromUtf8(c.text)), c.days) << c.text;
}

TEST(DueDate, CountsCalendarDaysAcrossMonthAndYearEnds) {
  using followup::due_date;
  // Three days reach January 31, the other four end on February 4.
  EXPECT_EQ(due_date(QStringLiteral("2024-01-28"), 7), QStringLiteral("2024-02-04"));
  EXPECT_EQ(due_date(QStringLiteral("2024-02-26"), 7), QStringLiteral("2024-03-04"));  // leap February
  // Without a February 29 the same seven days end one day later than in 2024: two to February 28,
  // five into March.
  EXPECT_EQ(due_date(QStringLiteral("2023-02-26"), 7), QStringLiteral("2023-03-05"));
  EXPECT_EQ(due_date(QStringLiteral("2024-12-28"), 7), QStringLiteral("2025-01-04"));
  EXPECT_EQ(due_date(QStringLiteral("2024-03-01"), 0), QStringLiteral("2024-03-01"));
  // A negative cycle counts backwards, here onto the leap day.
  EXPECT_EQ(due_date(QStringLiteral("2024-03-01"), -1), QStringLiteral("2024-02-29"));
  // 30 days are left in March, then 30, 31, 30 and 31 bring the count to 152 at the end of July,
  // so day 180 is August 28.
  EXPECT_EQ(due_date(QStringLiteral("2024-03-01"), 180), QStringLiteral("2024-08-28"));
  // No four-digit year to land on.
  EXPECT_EQ(due_date(QStringLiteral("2024-03-01"), 3'000'000), std::nullopt);
  // About 2190 years back, which is before year 1.
  EXPECT_EQ(due_date(QStringLiteral("2024-03-01"), -800'000), std::nullopt);
  // The count still fits a qint64, so it has to be refused for the date it leads to, not for its
  // own size.
  EXPECT_EQ(due_date(QStringLiteral("2024-03-01"), 9'000'000'000'000'000'000LL), std::nullopt);
  // Within that span, but past the last or before the first four-digit year.
  EXPECT_EQ(due_date(QStringLiteral("9999-12-25"), 6), QStringLiteral("9999-12-31"));
  // One day past December 31, 9999 would need a five-digit year.
  EXPECT_EQ(due_date(QStringLiteral("9999-12-25"), 7), std::nullopt);
  EXPECT_EQ(due_date(QStringLiteral("0001-01-02"), -1), QStringLiteral("0001-01-01"));
  // One day before January 1 of year 1, the earliest date accepted above.
  EXPECT_EQ(due_date(QStringLiteral("0001-01-02"), -2), std::nullopt);
}

TEST(DateText, OnlyRealDatesInTheExactForm) {
  for (const char* good : {"2024-03-07", "2024-02-29", "1999-12-31"})
    EXPECT_TRUE(store::is_date_text(QString::fromLatin1(good))) << good;
  // The first three have the right shape but name no day of the calendar; the others miss the form
  // by padding, separator, year length or extra text. The trailing blank counts as extra text:
  // unlike whole_number, this check does not trim.
  for (const char* bad : {"2023-02-29", "2024-02-30", "2024-13-01", "2024-3-7", "20240307", "2024/03/07", "24-03-07",
                          "2024-03-07 ", "2024-03-07 09:00:00", "明天", ""})
    EXPECT_FALSE(store::is_date_text(QString::fromUtf8(bad))) << bad;
}

// The sweep's date is passed in, so the outcome does not depend on the day the test runs. Each
// task differs from the one that must change in either its date or its status.
TEST_F(FollowupLogic, SweepTurnsOnlyPendingTasksDueBeforeTodayOverdue) {
  add_patient(1, QStringLiteral("甲"));
  const qint64 today = add_task(1, QStringLiteral("2024-03-01"), QStringLiteral("pending"));
  const qint64 yesterday = add_task(1, QStringLiteral("2024-02-29"), QStringLiteral("pending"));
  // QString("") is empty but not null, so this stores an empty text. It sorts before every date
  // and therefore counts as due earlier, while the NULL of the next task compares with nothing and
  // stays pending.
  const qint64 empty = add_task(1, QString(""), QStringLiteral("pending"));
  const qint64 null_due = add_task(1, QVariant(), QStringLiteral("pending"));
  // Both closed tasks are long past due, so only their status can keep the sweep away from them.
  const qint64 done = add_task(1, QStringLiteral("2024-01-01"), QStringLiteral("done"));
  const qint64 lost = add_task(1, QStringLiteral("2024-01-01"), QStringLiteral("lost"));
  // The comparison is strict: a task due on 2024-03-01 itself is still on time, one due on
  // 2024-02-29 is not.
  followup::sweep_overdue(QStringLiteral("2024-03-01"));
  EXPECT_EQ(status(today), QStringLiteral("pending"));
  EXPECT_EQ(status(yesterday), QStringLiteral("overdue"));
  EXPECT_EQ(status(empty), QStringLiteral("overdue"));
  EXPECT_EQ(status(null_due), QStringLiteral("pending"));
  EXPECT_EQ(status(done), QStringLiteral("done"));
  EXPECT_EQ(status(lost), QStringLiteral("lost"));
}

TEST_F(FollowupLogic, ListsEveryPatientsTasksByDueDateWithoutOrphans) {
  add_patient(1, QStringLiteral("甲"));
  add_patient(2, QStringLiteral("乙"));
  // Patient 2's task goes in before patient 1's with the same date, so listing by insertion order
  // would fail the check on equal dates.
  const qint64 b = add_task(2, QStringLiteral("2024-03-05"), QStringLiteral("overdue"));
  const qint64 a = add_task(1, QStringLiteral("2024-03-05"), QStringLiteral("pending"));
  const qint64 c = add_task(1, QStringLiteral("2024-02-01"), QStringLiteral("pending"));
  // Carries an earlier date than the open tasks, so it would come first if the status filter let
  // it through.
  add_task(1, QStringLiteral("2024-01-01"), QStringLiteral("done"));
  {
    // A task left behind by a patient row removed outside the program.
    // SQLite checks foreign keys per connection; the server skips them while
    // replicating.
    store::Connection conn = store::get_conn();
    // The switch holds for this connection only, so the insert below has to go through the same
    // `conn`.
    conn.exec_script(conn.on_server() ? QStringLiteral("SET session_replication_role = replica")
                                      : QStringLiteral("PRAGMA foreign_keys = OFF"));
    // There is no patient 99. The task is pending and dated before the open ones, so it would take
    // the first place if the list did not require a patient row.
    conn.execute(
        QStringLiteral("INSERT INTO followups (patient_id, due_date, status) VALUES (99, '2024-01-01', 'pending')"));
    // Gives the server session its normal role back, with foreign keys checked again.
    if (conn.on_server()) conn.exec_script(QStringLiteral("SET session_replication_role = DEFAULT"));
  }
  const std::vector<followup::ListRow> open = rows({QStringLiteral("pending"), QStringLiteral("overdue")});
  // Five tasks were written; the done one and the orphan must be missing. ASSERT ends the test
  // here, before the indexing below could run past the end.
  ASSERT_EQ(open.size(), 3u);
  EXPECT_EQ(open[0].id, c);
  EXPECT_EQ(open[1].id, a);  // equal dates by patient
  EXPECT_EQ(open[2].id, b);
  // Each row carries its own patient and status, also where texts repeat.
  const std::vector<std::vector<QString>> shown{{QStringLiteral("2024-02-01"), QStringLiteral("甲"),
                                                 QStringLiteral("M1"), QStringLiteral("1"), QStringLiteral("pending")},
                                                {QStringLiteral("2024-03-05"), QStringLiteral("甲"),
                                                 QStringLiteral("M1"), QStringLiteral("1"), QStringLiteral("pending")},
                                                {QStringLiteral("2024-03-05"), QStringLiteral("乙"),
                                                 QStringLiteral("M2"), QStringLiteral("2"), QStringLiteral("overdue")}};
  for (size_t i = 0; i < open.size(); ++i) {
    const followup::ListRow& r = open[i];
    // The texts are compared as one vector, so a value taken from a neighbouring row or put in the
    // wrong field shows up together with the row's index.
    EXPECT_EQ((std::vector<QString>{r.due_date, r.name, r.patient_no, r.patient_id_text, r.status}), shown[i]) << i;
    EXPECT_EQ(r.tier, QStringLiteral("常规随访"));
  }
  EXPECT_EQ(open[2].patient_id, 2);
  EXPECT_EQ(rows({QStringLiteral("done")}).size(), 1u);
  EXPECT_TRUE(rows({QStringLiteral("lost")}).empty());
  // The lists read through their index, which the upgrade adds to every file.
  EXPECT_FALSE(store::query(on_server()
                                ? QStringLiteral("SELECT indexname FROM pg_indexes WHERE "
                                                 "indexname='idx_followups_status_due_date_patient_id_tier_voided_at'")
                                : QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND "
                                                 "name='idx_followups_status_due_date_patient_id_tier_voided_at'"))
                   .empty());
}

TEST_F(FollowupLogic, CompletionRecordsOnceAndNeverOverwrites) {
  add_patient(1, QStringLiteral("甲"));
  const qint64 id = add_task(1, QStringLiteral("2024-03-05"), QStringLiteral("overdue"));
  const followup::Completion first{QStringLiteral("{'a': '1'}"), true, QStringLiteral("熬夜"),
                                   QStringLiteral("调整作息"), QStringLiteral("2024-03-06 10:00:00")};
  // The version comes from `opened` just before the call, as for a form that nobody has overtaken.
  EXPECT_TRUE(followup::complete_task(id, opened(id), first));
  const followup::Completion second{QStringLiteral("{'a': '2'}"), false, {}, {}, QStringLiteral("2024-03-07 10:00:00")};
  // The version is read again after the first completion, so it is current. The refusal must come
  // from the task being done already, not from an outdated version.
  EXPECT_FALSE(followup::complete_task(id, opened(id), second));
  // Read after both attempts: each field differs between the two completions, so a partial
  // overwrite by the second would be seen.
  const store::Record r = task(id);
  EXPECT_EQ(r.text(QStringLiteral("status")), QStringLiteral("done"));
  EXPECT_EQ(r.text(QStringLiteral("form_data")), QStringLiteral("{'a': '1'}"));
  EXPECT_EQ(r.text(QStringLiteral("completed_at")), QStringLiteral("2024-03-06 10:00:00"));
  EXPECT_EQ(r.integer(QStringLiteral("relapse_recorded")), 1);
  EXPECT_EQ(r.text(QStringLiteral("relapse_cause")), QStringLiteral("熬夜"));
  EXPECT_EQ(r.text(QStringLiteral("relapse_plan")), QStringLiteral("调整作息"));
  EXPECT_FALSE(followup::complete_task(id + 100, opened(id + 100), first));  // no such task

  // A lost task is called back once; a done one is never reopened.
  const qint64 lost = add_task(1, QStringLiteral("2024-01-01"), QStringLiteral("lost"));
  EXPECT_TRUE(followup::call_back(lost));
  // The task returns as overdue, not pending, and that is why the second call finds no lost task
  // to call back.
  EXPECT_EQ(status(lost), QStringLiteral("overdue"));
  EXPECT_FALSE(followup::call_back(lost));
  EXPECT_FALSE(followup::call_back(id));
  EXPECT_EQ(status(id), QStringLiteral("done"));
}

TEST(ListFilter, TodayThisWeekAndPatient) {
  using followup::ListChoice;
  // 2026-12-23 is a Wednesday; its week runs Monday 21 to Sunday 27.
  const QString today = QStringLiteral("2026-12-23");
  // Two days back from Wednesday is Monday 21, four days on is Sunday 27. Patient 4 is passed but
  // must not narrow the week's list.
  const followup::ListFilter week = followup::list_filter(ListChoice::ThisWeek, today, 4);
  EXPECT_EQ(week.due_from, QStringLiteral("2026-12-21"));
  EXPECT_EQ(week.due_to, QStringLiteral("2026-12-27"));
  EXPECT_FALSE(week.patient_id);
  // A Sunday closes its week and does not open the next, so Monday lies six days back.
  const followup::ListFilter sunday = followup::list_filter(ListChoice::ThisWeek, QStringLiteral("2027-01-03"), {});
  EXPECT_EQ(sunday.due_from, QStringLiteral("2026-12-28"));  // across the year end
  EXPECT_EQ(sunday.due_to, QStringLiteral("2027-01-03"));
  // Both bounds are inclusive, so a single day is a range that starts and ends on it.
  const followup::ListFilter due_today = followup::list_filter(ListChoice::DueToday, today, {});
  EXPECT_EQ(due_today.due_from, today);
  EXPECT_EQ(due_today.due_to, today);
  EXPECT_EQ(followup::list_filter(ListChoice::CurrentPatient, today, 4).patient_id, 4);
  // With no patient open the filter holds 0 and is not left unset. An unset patient means no
  // restriction, and the list would then show everyone's tasks.
  EXPECT_EQ(followup::list_filter(ListChoice::CurrentPatient, today, {}).patient_id, 0);  // nobody's
  EXPECT_FALSE(followup::list_filter(ListChoice::All, today, 4).due_from);
}

TEST_F(FollowupLogic, ListsFilterAndSortByDueDateEitherWay) {
  add_patient(1, QStringLiteral("甲"));
  add_patient(2, QStringLiteral("乙"));
  const qint64 undated = add_task(1, QVariant(), QStringLiteral("pending"));
  const qint64 monday = add_task(2, QStringLiteral("2026-12-21"), QStringLiteral("overdue"));
  const qint64 today = add_task(1, QStringLiteral("2026-12-23"), QStringLiteral("pending"));
  const qint64 later = add_task(2, QStringLiteral("2027-01-10"), QStringLiteral("pending"));
  const QStringList open{QStringLiteral("pending"), QStringLiteral("overdue")};
  // Runs the filter over the open statuses and keeps only the ids, in list order.
  const auto ids = [&](const followup::ListFilter& f) {
    std::vector<qint64> out;
    for (const followup::ListRow& r : rows(open, f)) out.push_back(r.id);
    return out;
  };
  using followup::ListChoice;
  const QString day = QStringLiteral("2026-12-23");
  // The undated task comes first when ascending and last when descending. SQLite and PostgreSQL
  // place NULLs at opposite ends by default, so this order has to hold on both.
  EXPECT_EQ(ids({}), (std::vector<qint64>{undated, monday, today, later}));
  followup::ListFilter desc;
  desc.latest_due_first = true;
  EXPECT_EQ(ids(desc), (std::vector<qint64>{later, today, monday, undated}));
  EXPECT_EQ(ids(followup::list_filter(ListChoice::DueToday, day, {})), std::vector<qint64>{today});
  // The 21st and 23rd fall within 21 to 27 and January 10 does not. The undated task meets neither
  // bound and drops out.
  EXPECT_EQ(ids(followup::list_filter(ListChoice::ThisWeek, day, {})), (std::vector<qint64>{monday, today}));
  EXPECT_EQ(ids(followup::list_filter(ListChoice::CurrentPatient, day, 2)), (std::vector<qint64>{monday, later}));
  EXPECT_TRUE(ids(followup::list_filter(ListChoice::CurrentPatient, day, {})).empty());
  const followup::ListRow row = rows(open, followup::list_filter(ListChoice::DueToday, day, {})).at(0);
  EXPECT_EQ(row.patient_no, QStringLiteral("M1"));
  // A NULL due date reaches the row as an empty text.
  EXPECT_TRUE(rows(open).front().due_date.isEmpty());  // the undated task
}

TEST_F(FollowupLogic, DoneTaskReadsBackItsAnswersAndRelapse) {
  add_patient(1, QStringLiteral("甲"));
  const qint64 id = add_task(1, QStringLiteral("2026-12-20"), QStringLiteral("pending"));
  const qint64 diary = add_task(1, QStringLiteral("2026-12-22"), QStringLiteral("done"), QStringLiteral("居家自查"));
  // These answers are JSON with double quotes, while the completion below stores a single-quoted
  // form. Reading back has to handle both.
  store::execute(QStringLiteral("UPDATE followups SET form_data=? WHERE id=?"),
                 {QStringLiteral("{\"itch\": 3, \"note\": \"好转\"}"), diary});
  const followup::Completion done{QStringLiteral("{'symptom_selfcheck': '少量掉发', 'scalp_status': '', "
                                                 "'med_adherence': '按时', 'adverse_event': '', 'lifestyle': ''}"),
                                  true, QStringLiteral("熬夜"), QString(), QStringLiteral("2026-12-21 10:00:00")};
  ASSERT_TRUE(followup::complete_task(id, opened(id), done));
  const std::optional<followup::TaskRecord> t = followup::task_record(id);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->patient_name, QStringLiteral("甲"));
  EXPECT_EQ(t->due_date, QStringLiteral("2026-12-20"));
  // Known keys appear under their form labels and an empty answer as a dash. The cause and plan
  // lines follow only when a relapse was recorded; the diary task below ends with 复发记录：无.
  EXPECT_EQ(followup::readback_lines(*t),
            (QStringList{QStringLiteral("症状自查（掉发/瘙痒/出油）：少量掉发"), QStringLiteral("头皮状态：—"),
                         QStringLiteral("用药依从性：按时"), QStringLiteral("不良反应：—"),
                         QStringLiteral("生活习惯核查（作息/饮食）：—"), QStringLiteral("复发记录：有"),
                         QStringLiteral("复发诱因：熬夜"), QStringLiteral("复发干预方案：—")}));
  // The summary puts the relapse first and leaves out what is empty: of five answers only two
  // remain, and the missing plan gets no dash.
  EXPECT_EQ(followup::result_summary(*t),
            QStringLiteral("复发：熬夜；症状自查（掉发/瘙痒/出油）：少量掉发；用药依从性：按时"));
  const std::vector<followup::TaskRecord> all = followup::patient_tasks(1);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, diary);  // the latest due date first
  // Keys without a form label are shown as they are stored, and the number 3 as plain text.
  EXPECT_EQ(followup::readback_lines(all[0]),
            (QStringList{QStringLiteral("itch：3"), QStringLiteral("note：好转"), QStringLiteral("复发记录：无")}));
  EXPECT_EQ(followup::result_summary(all[0]), QStringLiteral("无复发；itch：3；note：好转"));
  EXPECT_FALSE(followup::task_record(id + 100));
}
