#include <gtest/gtest.h>

#include "core/followup/followup_logic.h"
#include "core/store/clock.h"
#include "core/store/db.h"
#include "support/workstation.h"

namespace {

qint64 add_patient(const QString& name, const QString& no) {
  return store::execute(QStringLiteral("INSERT INTO patients (patient_no, name) VALUES (?, ?)"), {no, name});
}

using Workstations = TwoWorkstations;

// The harness itself: two programs on one server see the same rows, are
// driven through their widgets and answer their dialogs to the test.
TEST_F(Workstations, BothShowTheServersRowsAndReportTheirDialogs) {
  ASSERT_TRUE(a && b && a->running() && b->running());
  const qint64 id = add_patient(QStringLiteral("赵一"), QStringLiteral("M20260101000001"));
  for (Workstation* w : {a.get(), b.get()}) {
    w->show_panel(QStringLiteral("建档"));
    w->choose_patient(id);
    EXPECT_EQ(w->text(QStringLiteral("base_name")), QStringLiteral("赵一"));
  }

  // A's typing stays A's until it saves; B reads it from the server.
  a->type(QStringLiteral("base_phone"), QStringLiteral("13800000000"));
  EXPECT_TRUE(a->holds_unsaved_typing());
  EXPECT_FALSE(b->holds_unsaved_typing());
  a->click(QStringLiteral("btn_save_base"));
  const std::vector<ui::DialogCall> shown = a->dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, QStringLiteral("info"));
  EXPECT_EQ(shown[0].text, QStringLiteral("基础档案已保存"));
  EXPECT_EQ(store::query(QStringLiteral("SELECT phone FROM patients WHERE id=?"), {id}).front().text("phone"),
            QStringLiteral("13800000000"));

  // A refused save is reported, not written.
  b->type(QStringLiteral("base_name"), QString());
  EXPECT_EQ(b->text(QStringLiteral("base_name")), QString());
  b->click(QStringLiteral("btn_save_base"));
  const std::vector<ui::DialogCall> refused = b->dialogs();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].title, QStringLiteral("必填"));
  EXPECT_EQ(store::query(QStringLiteral("SELECT name FROM patients WHERE id=?"), {id}).front().text("name"),
            QStringLiteral("赵一"));

  // A command the workstation cannot carry out is an error, not a hang.
  EXPECT_FALSE(b->send_expecting_error(QStringLiteral("click"), {QStringLiteral("no_such_button")}).isEmpty());
  EXPECT_FALSE(b->send_expecting_error(QStringLiteral("no_such_command")).isEmpty());
}

// A follow-up completed at one desk is done on the other's screen, which
// nobody touched but for choosing another task; the goal is a second, the
// wait here is generous.
TEST_F(Workstations, FollowupCompletedAtOneDeskShowsDoneAtTheOther) {
  ASSERT_TRUE(a && b && a->running() && b->running());
  const qint64 id = add_patient(QStringLiteral("钱二"), QStringLiteral("M20260101000002"));
  followup::create_task(id, QStringLiteral("常规"), QStringLiteral("2099-01-01"), store::now());
  followup::create_task(id, QStringLiteral("常规"), QStringLiteral("2099-02-01"), store::now());
  for (Workstation* w : {a.get(), b.get()}) {
    w->choose_patient(id);
    w->show_panel(QStringLiteral("随访管理"));
    ASSERT_EQ(w->rows(QStringLiteral("open_list")).size(), 2u);
    ASSERT_TRUE(w->rows(QStringLiteral("done_list")).empty());
  }
  // B has chosen the later task, and keeps it chosen through the reload.
  b->select_row(QStringLiteral("open_list"), 1);

  a->select_row(QStringLiteral("open_list"), 0);
  a->click(QStringLiteral("btn_complete"));
  a->type(QStringLiteral("form_symptom_selfcheck"), QStringLiteral("掉发减少"));
  a->click(QStringLiteral("btn_submit"));
  ASSERT_EQ(a->dialogs().size(), 1u);

  EXPECT_TRUE(Workstation::wait_until([&] { return b->rows(QStringLiteral("done_list")).size() == 1; }));
  const std::vector<QStringList> open = b->rows(QStringLiteral("open_list"));
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].value(0), QStringLiteral("2099-02-01"));
  EXPECT_FALSE(b->visible(QStringLiteral("remote_change_bar")));
  b->click(QStringLiteral("btn_complete"));
  EXPECT_TRUE(b->text(QStringLiteral("followup_form")).contains(QStringLiteral("2099-02-01")));
}

QString patient_text(qint64 id, const char* column) {
  return store::query(QStringLiteral("SELECT * FROM patients WHERE id=?"), {id}).front().text(QLatin1String(column));
}

// Two desks edit one patient's base data: the second save is refused, the
// first stands, and the second desk's typing is kept until it reloads.
TEST_F(Workstations, AConflictingEditIsRefusedAndNothingIsLost) {
  ASSERT_TRUE(a && b && a->running() && b->running());
  const qint64 id = add_patient(QStringLiteral("孙三"), QStringLiteral("M20260101000003"));
  for (Workstation* w : {a.get(), b.get()}) {
    w->show_panel(QStringLiteral("建档"));
    w->choose_patient(id);
  }
  b->type(QStringLiteral("base_phone"), QStringLiteral("13911112222"));
  a->type(QStringLiteral("base_name"), QStringLiteral("孙叁"));
  a->click(QStringLiteral("btn_save_base"));
  ASSERT_EQ(a->dialogs().size(), 1u);

  // B is told, and keeps its typing.
  EXPECT_TRUE(Workstation::wait_until([&] { return b->visible(QStringLiteral("remote_change_bar")); }));
  EXPECT_EQ(b->text(QStringLiteral("remote_change_text")), QStringLiteral("其他工作站已更新此患者的记录"));
  EXPECT_EQ(b->text(QStringLiteral("base_name")), QStringLiteral("孙三"));
  b->click(QStringLiteral("btn_save_base"));
  const std::vector<ui::DialogCall> refused = b->dialogs();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].kind, QStringLiteral("warn"));
  EXPECT_EQ(refused[0].title, QStringLiteral("保存失败"));
  EXPECT_EQ(refused[0].text, QStringLiteral("该记录已被其他工作站修改，请刷新后再保存"));
  EXPECT_EQ(patient_text(id, "name"), QStringLiteral("孙叁"));
  EXPECT_EQ(patient_text(id, "phone"), QString());
  EXPECT_EQ(b->text(QStringLiteral("base_phone")), QStringLiteral("13911112222"));
  EXPECT_TRUE(b->holds_unsaved_typing());

  // Reloaded, B sees A's edit and saves its own over it.
  b->click(QStringLiteral("btn_reload_remote"));
  EXPECT_FALSE(b->visible(QStringLiteral("remote_change_bar")));
  EXPECT_EQ(b->text(QStringLiteral("base_name")), QStringLiteral("孙叁"));
  b->type(QStringLiteral("base_phone"), QStringLiteral("13911112222"));
  b->click(QStringLiteral("btn_save_base"));
  const std::vector<ui::DialogCall> saved = b->dialogs();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].text, QStringLiteral("基础档案已保存"));
  EXPECT_EQ(patient_text(id, "name"), QStringLiteral("孙叁"));
  EXPECT_EQ(patient_text(id, "phone"), QStringLiteral("13911112222"));

  // A, which typed nothing since, shows B's save without being asked.
  EXPECT_TRUE(Workstation::wait_until([&] { return a->text(QStringLiteral("base_phone")) == "13911112222"; }));
  EXPECT_FALSE(a->visible(QStringLiteral("remote_change_bar")));
}

// A patient deleted at one desk while the other shows it: the other's next
// save says so and writes nothing, in the archive and in another panel.
TEST_F(Workstations, APatientDeletedElsewhereIsNotWrittenTo) {
  ASSERT_TRUE(a && b && a->running() && b->running());
  add_patient(QStringLiteral("周四"), QStringLiteral("M20260101000004"));
  const qint64 id = add_patient(QStringLiteral("吴五"), QStringLiteral("M20260101000005"));
  for (Workstation* w : {a.get(), b.get()}) {
    w->show_panel(QStringLiteral("建档"));
    w->choose_patient(id);
  }
  a->click(QStringLiteral("btn_del_patient"));
  ASSERT_TRUE(store::query(QStringLiteral("SELECT id FROM patients WHERE id=?"), {id}).empty());
  // B's list loses the row; its current patient stays the one it chose.
  EXPECT_TRUE(Workstation::wait_until([&] { return b->rows(QStringLiteral("patient_tree")).size() == 1; }));

  b->type(QStringLiteral("base_phone"), QStringLiteral("13700000000"));
  b->click(QStringLiteral("btn_save_base"));
  b->show_panel(QStringLiteral("随访管理"));
  b->click(QStringLiteral("btn_create_task"));
  const std::vector<ui::DialogCall> shown = b->dialogs();
  ASSERT_EQ(shown.size(), 2u);
  for (const ui::DialogCall& d : shown) EXPECT_EQ(d.text, QStringLiteral("该患者已不存在，请重新选择患者"));
  EXPECT_EQ(store::query(QStringLiteral("SELECT COUNT(*) AS n FROM followups")).front().integer("n"), 0);
  EXPECT_EQ(store::query(QStringLiteral("SELECT COUNT(*) AS n FROM patients")).front().integer("n"), 1);
}

// A choice not yet saved (a sign ticked in the detection form) is kept
// through another desk's change of the patient, as typing is.
TEST_F(Workstations, AnUnsavedChoiceIsKeptThroughAChangeElsewhere) {
  ASSERT_TRUE(a && b && a->running() && b->running());
  const qint64 id = add_patient(QStringLiteral("郑六"), QStringLiteral("M20260101000006"));
  b->choose_patient(id);
  b->show_panel(QStringLiteral("毛发检测"));
  b->click(QStringLiteral("follicular_opening_lost"));
  EXPECT_FALSE(b->holds_unsaved_typing());
  // Another desk records a check-in for the patient (here: the test).
  store::execute(QStringLiteral("INSERT INTO adherence (patient_id, date, medication_done) VALUES (?, ?, 1)"),
                 {id, QStringLiteral("2026-01-02")});
  EXPECT_TRUE(Workstation::wait_until([&] { return b->visible(QStringLiteral("remote_change_bar")); }));
  EXPECT_EQ(b->send(QStringLiteral("checked"), {QStringLiteral("follicular_opening_lost")}), true);
  b->click(QStringLiteral("btn_reload_remote"));
  EXPECT_EQ(b->send(QStringLiteral("checked"), {QStringLiteral("follicular_opening_lost")}), false);
}

// A follow-up form filled at one desk while the other reschedules the same
// task: the form's save is refused, writes nothing, and keeps what was typed.
TEST_F(Workstations, AFollowupFormOverATaskRescheduledElsewhereIsRefused) {
  ASSERT_TRUE(a && b && a->running() && b->running());
  const qint64 id = add_patient(QStringLiteral("王七"), QStringLiteral("M20260101000007"));
  const qint64 task = followup::create_task(id, QStringLiteral("常规"), QStringLiteral("2099-01-01"), store::now());
  for (Workstation* w : {a.get(), b.get()}) {
    w->choose_patient(id);
    w->show_panel(QStringLiteral("随访管理"));
    w->select_row(QStringLiteral("open_list"), 0);
  }
  a->click(QStringLiteral("btn_complete"));
  a->type(QStringLiteral("form_symptom_selfcheck"), QStringLiteral("掉发减少"));

  b->answer(QStringLiteral("2099-03-01"));
  b->answer(QStringLiteral("患者出差"));
  b->click(QStringLiteral("btn_reschedule"));
  ASSERT_EQ(store::query(QStringLiteral("SELECT due_date FROM followups WHERE id=?"), {task}).front().text("due_date"),
            QStringLiteral("2099-03-01"));

  a->dialogs();
  a->click(QStringLiteral("btn_submit"));
  const std::vector<ui::DialogCall> refused = a->dialogs();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].title, QStringLiteral("保存失败"));
  EXPECT_EQ(refused[0].text, QStringLiteral("该记录已被其他工作站修改，请刷新后再保存"));
  const store::Record row = store::query(QStringLiteral("SELECT * FROM followups WHERE id=?"), {task}).front();
  EXPECT_EQ(row.text("status"), QStringLiteral("pending"));
  EXPECT_EQ(row.text("due_date"), QStringLiteral("2099-03-01"));
  EXPECT_TRUE(row.value("form_data").isNull());
  EXPECT_TRUE(a->visible(QStringLiteral("followup_form")));
  EXPECT_EQ(a->text(QStringLiteral("form_symptom_selfcheck")), QStringLiteral("掉发减少"));
}

}  // namespace
