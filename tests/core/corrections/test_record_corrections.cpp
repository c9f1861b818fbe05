// Amending, voiding and restoring saved records: the old row and the reason
// are kept, a void hides the record from every reader, a restore brings it
// back; stopping a medication and the follow-up task actions.
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

#include "core/archive/patient_records.h"
#include "core/corrections/record_corrections.h"
#include "core/detection/detection_logic.h"
#include "core/efficacy/efficacy_logic.h"
#include "core/followup/followup_logic.h"
#include "core/medication/medication_logic.h"
#include "core/portal/readers.h"
#include "core/report/report.h"
#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/timeline/timeline_records.h"
#include "support/temp_home.h"

using corrections::CorrectionError;
using corrections::Kind;

namespace {

// How many tasks of the statuses a follow-up list shows.
size_t listed(const QStringList& statuses) {
  // The count goes through the list's own row callback, so it reflects the rows a list would
  // really emit and not a separate COUNT query that could apply other conditions.
  size_t n = 0;
  followup::each_list_row(statuses, {}, [&](const followup::ListRow&) { ++n; });
  return n;
}

// Hands back the whole users row, because the correction calls take the acting user as a record
// and not as a name. Row 0 is taken without a check, so the username has to exist in the seeded
// data.
store::Record user(const char* username) {
  return store::query(QStringLiteral("SELECT * FROM users WHERE username=?"), {QString::fromUtf8(username)}).at(0);
}

// Gives each test a seeded database, a clock fixed at 2024-03-10 09:00 and one patient with id 1.
// The SQL in the tests writes that id and dates around that day as literals, so changing either
// here breaks the expectations further down.
class Corrections : public SeededHome {
 protected:
  void SetUp() override {
    // The base set-up comes first because the patient insert below needs its database.
    SeededHome::SetUp();
    // Several expectations depend on this day: a check-in dated 2024-03-10 gives a streak of 1, a
    // task due 2024-03-01 is overdue, and a stop date of 2024-03-11 lies in the future.
    store::set_fixed_time(QDateTime(QDate(2024, 3, 10), QTime(9, 0)));
    // The restore list shows this patient as name and number together, 甲(M1), which the void test
    // compares literally.
    store::execute(QStringLiteral("INSERT INTO patients (id, patient_no, name) VALUES (1, 'M1', '甲')"));
  }
  // The tests use the value returned by the execute call as the id of the new row.
  static qint64 insert(const QString& sql) { return store::execute(sql); }
  // Reads one column straight from the table, past the readers, so that a voided row can still be
  // inspected. Table and column names are pasted into the SQL text, since identifiers cannot be
  // bound as parameters; just the id is bound.
  static QVariant stored(const QString& table, const QString& column, qint64 id) {
    return store::query(QStringLiteral("SELECT %1 AS v FROM %2 WHERE id=?").arg(column, table), {id})
        .at(0)
        .value(QStringLiteral("v"));
  }
};

// The record's version as a form or action opening on it now reads it.
store::RowVersion version_of(Kind kind, qint64 id) { return store::row_version(corrections::info(kind).table, id); }

// These overloads bring presence flags and container sizes to int, so that all readers of a kind
// fit in one vector. The explicit cast matters for sizes, because a braced list of int refuses a
// narrowing conversion from size_t.
int n(bool b) { return b ? 1 : 0; }
int n(size_t s) { return static_cast<int>(s); }

// Describes one kind of record for the shared life-cycle test: how to create a row, which column
// to amend, and how to ask the kind's readers about it. A new kind needs an insert that makes
// every count in its `seen` exactly 1.
struct KindCase {
  Kind kind;
  const char* insert;
  const char* column;  // amended to `value`; its old value is `old_value`
  QVariant old_value;
  QVariant value;
  // How many times the record shows in each of the kind's readers.
  std::function<std::vector<int>()> seen;
};

// Builds one case per kind. Each `seen` lambda queries its readers anew whenever it is called, so
// the same lambda can be compared before and after a change.
std::vector<KindCase> kind_cases() {
  // A function and not a stored result: the timeline has to be read again after each amendment,
  // void or restore, or the counts would stay at their first values.
  const auto tl = [] { return timeline::read_records(1); };
  return {
      {Kind::detection,
       "INSERT INTO detections (patient_id, visit_date, follicle_density, grade) VALUES (1, '2024-03-01', 120, 'I')",
       "follicle_density", 120.0, 135.0,
       [tl] {
         return std::vector<int>{n(detection::detections_in_order(1).size()),
                                 n(detection::latest_detection(1).has_value()), n(tl().detections.size()),
                                 n(report::collect_report_data(std::nullopt, 1).detection.has_value())};
       }},
      {Kind::plan,
       "INSERT INTO treatments (patient_id, plan_name, plan_details, start_date) "
       "VALUES (1, '外用米诺地尔', '每日两次', '2024-03-01')",
       "plan_name", "外用米诺地尔", "口服非那雄胺",
       [tl] {
         // The advice and the week number are not lists, so each is reduced to whether it is
         // there: some advice text, and a week above zero. The exact week is not checked here.
         return std::vector<int>{n(archive::treatment_history(1).size()), n(tl().plans.size()),
                                 n(!report::collect_report_data(std::nullopt, 1).advice.isEmpty()),
                                 n(portal::week_number(1) > 0)};
       }},
      {Kind::followup,
       "INSERT INTO followups (patient_id, tier, due_date, status) VALUES (1, '常规随访', '2024-03-12', 'pending')",
       "tier", "常规随访", "密集随访",
       [tl] {
         // The listed count covers pending tasks of all patients, so it gives 1 just as long as no
         // other pending task is in the database.
         return std::vector<int>{n(followup::patient_tasks(1).size()), n(listed({QStringLiteral("pending")})),
                                 n(portal::next_followup(1).has_value()), n(tl().followups.size())};
       }},
      {Kind::efficacy,
       "INSERT INTO efficacy (patient_id, period, satisfaction, eval_date) VALUES (1, '第4周', 7, '2024-03-05')",
       "satisfaction", 7, 8,
       [tl] {
         return std::vector<int>{n(efficacy::evaluations_of(1).size()), n(tl().evaluations.size())};
       }},
      {Kind::medication,
       "INSERT INTO medications (patient_id, name, dose, start_date) VALUES (1, '米诺地尔', '2%', '2024-03-01')",
       "dose", "2%", "5%",
       [tl] {
         // The patient's medicine text has no size to count. It is compared with the sentence
         // shown when there is nothing to take, so any other text counts as 1.
         return std::vector<int>{n(medication::medications_of(1).size()), n(tl().medications.size()),
                                 n(portal::medicines_text(1) != QStringLiteral("暂无用药医嘱"))};
       }},
      {Kind::checkin,
       "INSERT INTO adherence (patient_id, date, medication_done, care_done, sleep_diet_done) "
       "VALUES (1, '2024-03-10', 1, 1, 1)",
       "care_done", 1, 0,
       [tl] {
         // The streak is itself a number and is used as it stands: one check-in on the fixed today
         // gives 1. The amended column is care_done, which leaves medication_done at 1 and so
         // keeps the medication rate above zero after the amendment.
         return std::vector<int>{
             n(medication::monthly_rate_text(1, QStringLiteral("2024-03")) != QStringLiteral("本月暂无打卡记录")),
             portal::streak(1), n(portal::adherence_rows(1).size()), n(portal::med_rate(1) > 0),
             n(tl().checkins.size())};
       }},
      {Kind::adverse_reaction,
       "INSERT INTO adverse_reactions (patient_id, symptom, severity, record_date) VALUES (1, '头皮瘙痒', '轻', "
       "'2024-03-04')",
       "severity", "轻", "中",
       [tl] {
         return std::vector<int>{n(medication::adverse_reactions_of(1).size()), n(tl().reactions.size())};
       }},
  };
}

}  // namespace

// Takes one row of each kind through amend, void and restore, and after each step compares the
// readers, the stored row and the history. The version is read again before every call, because
// each accepted change makes the earlier one stale.
TEST_F(Corrections, EveryKindAmendsVoidsAndRestoresWithItsHistory) {
  for (const KindCase& c : kind_cases()) {
    const QString key = corrections::info(c.kind).key;
    SCOPED_TRACE(key.toStdString());
    const QString table = corrections::info(c.kind).table;
    const qint64 id = insert(QString::fromUtf8(c.insert));
    // The baseline must be 1 in every reader. If a reader showed nothing from the start, finding 0
    // after the void would prove nothing, so the test stops here in that case.
    const std::vector<int> shown = c.seen();
    ASSERT_EQ(shown, std::vector<int>(shown.size(), 1));

    corrections::amend_record(c.kind, id, version_of(c.kind, id), {{QLatin1String(c.column), c.value}},
                              QStringLiteral("录入错误"), user("doctor"));
    // Both sides are compared as text because the database may hand a value back in another
    // numeric type than the one in the case.
    EXPECT_EQ(stored(table, QLatin1String(c.column), id).toString(), c.value.toString());
    store::Records h = corrections::history(c.kind, id);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].text(QStringLiteral("action")), QStringLiteral("amend"));
    EXPECT_EQ(h[0].text(QStringLiteral("reason")), QStringLiteral("录入错误"));
    EXPECT_EQ(h[0].text(QStringLiteral("username")), QStringLiteral("doctor"));
    // The history keeps the row as JSON text from before the change, so the amended column must
    // still hold the old value there, for example 120 for a follicle density that is now 135.
    const QJsonObject old = QJsonDocument::fromJson(h[0].text(QStringLiteral("old_row")).toUtf8()).object();
    EXPECT_EQ(old.value(QLatin1String(c.column)).toVariant().toString(), c.old_value.toString());
    // An amendment changes the row in place: each reader still shows exactly one record, neither
    // hidden nor doubled.
    EXPECT_EQ(c.seen(), shown);

    // The restore list holds it while it is void.
    const auto in_restore_list = [&] {
      // Counts the list's entries for this one record. Both kind and id are matched, because ids
      // come from separate tables and can coincide, and because records of earlier kinds stay
      // voided in the list after their turn in the loop.
      int found = 0;
      for (const corrections::VoidedRecord& v : corrections::voided_records())
        if (v.kind == c.kind && v.id == id) {
          EXPECT_EQ(v.patient, QStringLiteral("甲(M1)"));
          EXPECT_EQ(v.reason, QStringLiteral("患者张冠李戴"));
          EXPECT_FALSE(v.summary.isEmpty());
          ++found;
        }
      return found;
    };
    // A record that is merely amended does not belong in the restore list.
    EXPECT_EQ(in_restore_list(), 0);
    corrections::void_record(c.kind, id, version_of(c.kind, id), QStringLiteral("患者张冠李戴"), user("doctor"));
    // One zero per reader: a single reader that forgot to leave out voided rows would show up as a
    // 1 at its position in the vector.
    EXPECT_EQ(c.seen(), std::vector<int>(shown.size(), 0));
    EXPECT_EQ(in_restore_list(), 1);
    // Reason and user are kept on the voided row itself as well as in the history, which is what
    // these two checks read.
    EXPECT_EQ(stored(table, QStringLiteral("void_reason"), id).toString(), QStringLiteral("患者张冠李戴"));
    EXPECT_EQ(stored(table, QStringLiteral("voided_by"), id).toString(), QStringLiteral("doctor"));
    // The version passed is current, so this refusal comes from the record being void and not from
    // a stale version.
    EXPECT_THROW(corrections::amend_record(c.kind, id, version_of(c.kind, id), {{QLatin1String(c.column), c.old_value}},
                                           QStringLiteral("再改"), user("doctor")),
                 CorrectionError);

    // The doctor who could void the record may not restore it. The director's call below uses the
    // same reason and succeeds, so the user is what makes the difference.
    EXPECT_THROW(
        corrections::restore_record(c.kind, id, version_of(c.kind, id), QStringLiteral("误作废"), user("doctor")),
        CorrectionError);
    EXPECT_EQ(c.seen(), std::vector<int>(shown.size(), 0));
    corrections::restore_record(c.kind, id, version_of(c.kind, id), QStringLiteral("误作废"), user("director"));
    EXPECT_EQ(c.seen(), shown);
    EXPECT_EQ(in_restore_list(), 0);
    // A restore brings back the record as it was when voided, with the amended value and not the
    // first one.
    EXPECT_EQ(stored(table, QLatin1String(c.column), id).toString(), c.value.toString());
    // Entries come newest first: restore, void, then the amendment. Three entries also show that
    // the refused amendment and the refused restore left none behind.
    h = corrections::history(c.kind, id);
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].text(QStringLiteral("action")), QStringLiteral("restore"));
    EXPECT_EQ(h[1].text(QStringLiteral("action")), QStringLiteral("void"));
    // All three kinds of change are logged under one action name, with a target made of the kind's
    // key and the row id. The count of 3 again leaves out the refused attempts.
    const qint64 logged =
        store::query(QStringLiteral("SELECT COUNT(*) AS n FROM operation_logs WHERE action='修改记录' "
                                    "AND target=?"),
                     {QStringLiteral("%1 #%2").arg(key).arg(id)})
            .at(0)
            .integer(QStringLiteral("n"))
            .value_or(0);
    EXPECT_EQ(logged, 3);
    // Leave the next kind's readers alone.
    corrections::void_record(c.kind, id, version_of(c.kind, id), QStringLiteral("清理"), user("director"));
  }
}

// Each case breaks one precondition of a correction and must end in an exception. The checks after
// the loops then look at the rows and the history together, so a change that threw but had already
// written something is noticed too.
TEST_F(Corrections, RefusedChangesLeaveTheRecordAndHistoryAlone) {
  // The row has no dose, so a dose that is still null at the end shows that none of the refused
  // amendments got through.
  const qint64 med =
      insert(QStringLiteral("INSERT INTO medications (patient_id, name, start_date) "
                            "VALUES (1, '米诺地尔', '2024-03-01')"));
  const qint64 plan = insert(QStringLiteral("INSERT INTO treatments (patient_id, plan_name) VALUES (1, '方案')"));
  // The lambdas capture by reference and read the version when they run. Each refusal is therefore
  // met with a current version, and the reason named in `what` is what is being tested.
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"no reason",
       [&] {
         // A reason made up of blanks counts as no reason.
         corrections::amend_record(Kind::medication, med, version_of(Kind::medication, med), {{"dose", "5%"}}, "  ",
                                   user("doctor"));
       }},
      {"not a column of the kind",
       [&] {
         // patient_id is a real column of the table, yet not one that may be amended: a correction
         // cannot move a record to another patient.
         corrections::amend_record(Kind::medication, med, version_of(Kind::medication, med), {{"patient_id", 2}}, "改",
                                   user("doctor"));
       }},
      {"nothing to change",
       [&] {
         corrections::amend_record(Kind::medication, med, version_of(Kind::medication, med), {}, "改", user("doctor"));
       }},
      {"no such record",
       [&] {
         // The version is asked for the missing row 999 as well, so either call may notice that it
         // does not exist, but the error has to be a CorrectionError.
         corrections::void_record(Kind::medication, 999, version_of(Kind::medication, 999), "改", user("doctor"));
       }},
      {"no user",
       [&] { corrections::void_record(Kind::medication, med, version_of(Kind::medication, med), "改", std::nullopt); }},
      {"nurse without the plan module",
       [&] { corrections::void_record(Kind::plan, plan, version_of(Kind::plan, plan), "改", user("nurse")); }},
      {"restore of a current record",
       [&] { corrections::restore_record(Kind::plan, plan, version_of(Kind::plan, plan), "改", user("admin")); }},
      {"undo of a stop never made",
       [&] { corrections::undo_stop(med, version_of(Kind::medication, med), "停错", user("doctor")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(c.change(), CorrectionError);
  }
  // A stop date the medication cannot have is an input error (today is 2024-03-10).
  for (const char* date : {"2024-02-28", "3月5日", "2024-03-11", "2025-01-01"}) {
    SCOPED_TRACE(date);
    // The four dates fail in different ways: one lies before the start on 2024-03-01, one is not
    // in ISO form, one is the day after the fixed today, and one is in the next year.
    EXPECT_THROW(corrections::stop_medication(med, version_of(Kind::medication, med), date, "无效", user("doctor")),
                 corrections::InputError);
  }
  // Counts the whole history table and not just these two records, so an entry written under any
  // kind or id would be found.
  EXPECT_EQ(store::query(QStringLiteral("SELECT COUNT(*) AS n FROM record_amendments")).at(0).integer("n"), 0);
  EXPECT_TRUE(stored("medications", "dose", med).isNull());
  EXPECT_TRUE(stored("medications", "stop_date", med).isNull());
  EXPECT_TRUE(stored("treatments", "voided_at", plan).isNull());
}

// Change and history entry must stand or fall together. With the history table dropped, the void
// cannot be recorded, so the caller gets the database error and the row must not stay voided.
TEST_F(Corrections, AChangeWhoseHistoryCannotBeWrittenIsUndone) {
  const qint64 med = insert(QStringLiteral("INSERT INTO medications (patient_id, name) VALUES (1, '米诺地尔')"));
  store::execute(QStringLiteral("DROP TABLE record_amendments"));
  EXPECT_THROW(corrections::void_record(Kind::medication, med, version_of(Kind::medication, med), QStringLiteral("错"),
                                        user("doctor")),
               store::DbError);
  EXPECT_TRUE(stored("medications", "voided_at", med).isNull());
}

// Uses two courses of the same drug at different doses, so that stopping one has to go by row id;
// matching by name would end both.
TEST_F(Corrections, AStoppedMedicationIsShownAsStoppedAndNoLongerCurrent) {
  const qint64 old_med =
      insert(QStringLiteral("INSERT INTO medications (patient_id, name, dose, start_date) "
                            "VALUES (1, '米诺地尔', '2%', '2024-01-01')"));
  insert(
      QStringLiteral("INSERT INTO medications (patient_id, name, dose, start_date) "
                     "VALUES (1, '米诺地尔', '5%', '2024-03-01')"));
  corrections::stop_medication(old_med, version_of(Kind::medication, old_med), QStringLiteral("2024-03-01"),
                               QStringLiteral("换用 5%"), user("doctor"));

  EXPECT_EQ(portal::medicines_text(1), QStringLiteral("米诺地尔 5%"));
  // The medication list has the 5% row in use first and the stopped 2% row second. The timeline
  // below holds them the other way round, so the indexes differ between the two blocks.
  const store::Records meds = medication::medications_of(1);
  ASSERT_EQ(meds.size(), 2u);
  EXPECT_EQ(medication::state_text(meds[0].text("stop_date")), QStringLiteral("在用"));
  EXPECT_EQ(medication::state_text(meds[1].text("stop_date")), QStringLiteral("已停药 2024-03-01"));
  const timeline::Records tl = timeline::read_records(1);
  ASSERT_EQ(tl.medications.size(), 2u);
  EXPECT_EQ(tl.medications[0].stop, QDate(2024, 3, 1));
  // A course without a stop date is represented in the timeline by an invalid QDate.
  EXPECT_FALSE(tl.medications[1].stop.isValid());
  EXPECT_EQ(stored("medications", "stop_reason", old_med).toString(), QStringLiteral("换用 5%"));
  EXPECT_EQ(corrections::history(Kind::medication, old_med).at(0).text("action"), QStringLiteral("stop"));
  // The date 2024-03-05 would be acceptable in itself; the call is refused because the course is
  // already stopped. Otherwise the first date and reason would be overwritten without an undo.
  EXPECT_THROW(corrections::stop_medication(old_med, version_of(Kind::medication, old_med),
                                            QStringLiteral("2024-03-05"), QStringLiteral("再停"), user("doctor")),
               CorrectionError);

  // A mistaken stop is taken back with its reason; the history keeps the
  // stop, and the medication can be stopped again on the right date.
  corrections::undo_stop(old_med, version_of(Kind::medication, old_med), QStringLiteral("停错药"), user("doctor"));
  // Date and reason are cleared together; a reason left behind would describe a stop that no
  // longer holds.
  EXPECT_TRUE(stored("medications", "stop_date", old_med).isNull());
  EXPECT_TRUE(stored("medications", "stop_reason", old_med).isNull());
  EXPECT_EQ(portal::medicines_text(1), QStringLiteral("米诺地尔 2%、米诺地尔 5%"));
  const store::Records h = corrections::history(Kind::medication, old_med);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].text("action"), QStringLiteral("unstop"));
  EXPECT_EQ(h[0].text("reason"), QStringLiteral("停错药"));
  // Once the row is cleared, the mistaken date and reason can still be found in the old row that
  // the undo entry keeps.
  const QJsonObject old = QJsonDocument::fromJson(h[0].text("old_row").toUtf8()).object();
  EXPECT_EQ(old.value("stop_date").toString(), QStringLiteral("2024-03-01"));
  EXPECT_EQ(old.value("stop_reason").toString(), QStringLiteral("换用 5%"));
  corrections::stop_medication(old_med, version_of(Kind::medication, old_med), QStringLiteral("2024-03-08"),
                               QStringLiteral("换用 5%"), user("doctor"));
  EXPECT_EQ(stored("medications", "stop_date", old_med).toString(), QStringLiteral("2024-03-08"));
}

// Walks one task from overdue to lost, back to overdue, to pending under a new date and finally to
// void, then checks that a second, completed task cannot be rescheduled. The steps depend on each
// other, so their order matters.
TEST_F(Corrections, FollowupTasksAreRescheduledMarkedLostCalledBackAndCancelled) {
  // Due nine days before the fixed today, so the sweep that follows has to turn the task from
  // pending to overdue.
  const qint64 task = followup::create_task(1, QStringLiteral("常规随访"), QStringLiteral("2024-03-01"), store::now());
  followup::sweep_overdue(store::today());
  // Queries the row on each call, since the status changes between the steps.
  const auto status = [&] { return stored("followups", "status", task).toString(); };
  ASSERT_EQ(status(), QStringLiteral("overdue"));

  // Lost needs attempts and notes, and an overdue task.
  EXPECT_THROW(corrections::mark_lost(task, version_of(Kind::followup, task), 0, QStringLiteral("未接"), user("nurse")),
               CorrectionError);
  // As with a correction's reason, a note of a single blank does not count, even though the two
  // attempts would do.
  EXPECT_THROW(corrections::mark_lost(task, version_of(Kind::followup, task), 2, QStringLiteral(" "), user("nurse")),
               CorrectionError);
  corrections::mark_lost(task, version_of(Kind::followup, task), 3, QStringLiteral("三次无人接听"), user("nurse"));
  EXPECT_EQ(status(), QStringLiteral("lost"));
  EXPECT_EQ(stored("followups", "call_attempts", task).toInt(), 3);
  EXPECT_EQ(listed({QStringLiteral("lost")}), 1u);
  // The recorded reason is put together from the number of attempts and the note, here 3 and
  // 三次无人接听.
  EXPECT_EQ(corrections::history(Kind::followup, task).at(0).text("reason"),
            QStringLiteral("回访 3 次未果：三次无人接听"));
  // The task is now lost and no longer overdue, so it cannot be marked a second time and its count
  // of 3 attempts stays.
  EXPECT_THROW(corrections::mark_lost(task, version_of(Kind::followup, task), 1, QStringLiteral("再标"), user("nurse")),
               CorrectionError);
  // Calling back leads from lost to overdue and not to pending, as the due date of 2024-03-01 has
  // not moved.
  ASSERT_TRUE(followup::call_back(task));
  EXPECT_EQ(status(), QStringLiteral("overdue"));

  // A new date after today makes the task pending again; the earlier date and status survive in
  // the history's old row, checked below.
  corrections::reschedule_task(task, version_of(Kind::followup, task), QStringLiteral("2024-03-20"),
                               QStringLiteral("患者出差"), user("nurse"));
  EXPECT_EQ(status(), QStringLiteral("pending"));
  EXPECT_EQ(stored("followups", "due_date", task).toString(), QStringLiteral("2024-03-20"));
  const QJsonObject old =
      QJsonDocument::fromJson(corrections::history(Kind::followup, task).at(0).text("old_row").toUtf8()).object();
  EXPECT_EQ(old.value("due_date").toString(), QStringLiteral("2024-03-01"));
  EXPECT_EQ(old.value("status").toString(), QStringLiteral("overdue"));

  // Cancelling is a void: the task leaves every list and can no longer be completed.
  corrections::void_record(Kind::followup, task, version_of(Kind::followup, task), QStringLiteral("建错患者"),
                           user("nurse"));
  EXPECT_EQ(listed({QStringLiteral("pending")}), 0u);
  // A voided task is answered with false and not with an exception. That differs from a stale
  // version, which the last test expects to throw.
  EXPECT_FALSE(followup::complete_task(task, version_of(Kind::followup, task), {}));

  const qint64 done = followup::create_task(1, QStringLiteral("常规随访"), QStringLiteral("2024-03-01"), store::now());
  ASSERT_TRUE(followup::complete_task(done, version_of(Kind::followup, done), {}));
  EXPECT_THROW(corrections::reschedule_task(done, version_of(Kind::followup, done), QStringLiteral("2024-04-01"),
                                            QStringLiteral("改"), user("nurse")),
               CorrectionError);
}

// Every correction, and the completion of a follow-up from its form, is
// checked against the version read when its form or action was opened: once
// another desk has changed the row it is refused and writes neither row nor
// history; opened again, the same change goes through.
TEST_F(Corrections, EveryChangeOfARowChangedSinceItWasOpenedIsRefused) {
  // The shared beginning of the follow-up inserts. Each case adds its own due date, status and
  // closing parenthesis.
  const QString task =
      QStringLiteral("INSERT INTO followups (patient_id, tier, due_date, status) VALUES (1, '常规随访', ");
  const struct {
    const char* what;
    Kind kind;
    QString insert;
    const char* elsewhere;  // what another desk does meanwhile, to row ?
    // Takes the version as a parameter, so that the same change can be tried with the stale
    // version first and the fresh one afterwards.
    std::function<void(qint64, const store::RowVersion&)> change;
  } cases[] = {
      {"amend", Kind::medication, "INSERT INTO medications (patient_id, name, dose) VALUES (1, '米诺地尔', '2%')",
       "UPDATE medications SET dose='10%' WHERE id=?",
       [](qint64 id, const store::RowVersion& v) {
         corrections::amend_record(Kind::medication, id, v, {{"dose", "5%"}}, "录入错误", user("doctor"));
       }},
      {"void", Kind::plan, "INSERT INTO treatments (patient_id, plan_name) VALUES (1, '方案')",
       "UPDATE treatments SET plan_details='每日两次' WHERE id=?",
       [](qint64 id, const store::RowVersion& v) {
         // The other desk changed plan_details, which the void itself does not write. The refusal
         // therefore covers the whole row and not just a clash on the same column.
         corrections::void_record(Kind::plan, id, v, "建错患者", user("doctor"));
       }},
      {"restore", Kind::checkin,
       "INSERT INTO adherence (patient_id, date, voided_at, voided_by, void_reason) "
       "VALUES (1, '2024-03-09', '2024-03-09 12:00:00', 'doctor', '重复')",
       "UPDATE adherence SET void_reason='重复打卡' WHERE id=?",
       [](qint64 id, const store::RowVersion& v) {
         // The row is inserted already voided, since a restore needs that, and the director makes
         // it, since a doctor would be refused for another reason.
         corrections::restore_record(Kind::checkin, id, v, "误作废", user("director"));
       }},
      {"stop", Kind::medication,
       "INSERT INTO medications (patient_id, name, start_date) VALUES (1, '米诺地尔', '2024-03-01')",
       "UPDATE medications SET dose='5%' WHERE id=?",
       [](qint64 id, const store::RowVersion& v) {
         corrections::stop_medication(id, v, "2024-03-05", "换药", user("doctor"));
       }},
      {"undo a stop", Kind::medication,
       "INSERT INTO medications (patient_id, name, stop_date, stop_reason) VALUES (1, '米诺地尔', '2024-03-05', "
       "'换药')",
       "UPDATE medications SET stop_reason='过敏' WHERE id=?",
       [](qint64 id, const store::RowVersion& v) { corrections::undo_stop(id, v, "停错药", user("doctor")); }},
      {"reschedule", Kind::followup, task + "'2024-03-12', 'pending')",
       "UPDATE followups SET due_date='2024-03-15' WHERE id=?",
       [](qint64 id, const store::RowVersion& v) {
         corrections::reschedule_task(id, v, "2024-03-20", "患者出差", user("nurse"));
       }},
      {"cancel a task completed elsewhere", Kind::followup, task + "'2024-03-12', 'pending')",
       "UPDATE followups SET status='done', completed_at='2024-03-10 08:00:00' WHERE id=?",
       [](qint64 id, const store::RowVersion& v) {
         // The stale version keeps a task from being cancelled by someone who has not seen that it
         // was completed. With the fresh version the cancellation of the completed task goes
         // through.
         corrections::void_record(Kind::followup, id, v, "建错患者", user("nurse"));
       }},
      {"mark lost", Kind::followup, task + "'2024-03-01', 'overdue')",
       "UPDATE followups SET tier='密集随访' WHERE id=?",
       [](qint64 id, const store::RowVersion& v) { corrections::mark_lost(id, v, 2, "未接", user("nurse")); }},
      {"complete a task rescheduled elsewhere", Kind::followup, task + "'2024-03-12', 'pending')",
       "UPDATE followups SET due_date='2024-04-01' WHERE id=?",
       [](qint64 id, const store::RowVersion& v) { EXPECT_TRUE(followup::complete_task(id, v, {})); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString table = corrections::info(c.kind).table;
    const qint64 id = insert(c.insert);
    // Stands for the moment the form is opened; the update below must come after it, or the
    // version would not be stale.
    const store::RowVersion opened = version_of(c.kind, id);
    store::execute(QString::fromUtf8(c.elsewhere), {id});
    const auto row = [&] {
      return store::query(QStringLiteral("SELECT * FROM %1 WHERE id=?").arg(table), {id}).at(0).values();
    };
    // Taken after the other desk's update, so the comparison below shows what the refused change
    // did and not what the other desk wrote.
    const QVariantList before = row();
    EXPECT_THROW(c.change(id, opened), store::RecordChanged);
    EXPECT_EQ(row(), before);
    EXPECT_TRUE(corrections::history(c.kind, id).empty());
    // The control run: the same change with a fresh version must be accepted and alter the row.
    // Without it, a change that is refused for any other reason could pass as a version check.
    c.change(id, version_of(c.kind, id));
    EXPECT_NE(row(), before);
  }
}
