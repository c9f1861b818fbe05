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
// nobody touched; the goal is a second, the wait here is generous.
TEST_F(Workstations, FollowupCompletedAtOneDeskShowsDoneAtTheOther) {
  ASSERT_TRUE(a && b && a->running() && b->running());
  const qint64 id = add_patient(QStringLiteral("钱二"), QStringLiteral("M20260101000002"));
  followup::create_task(id, QStringLiteral("常规"), QStringLiteral("2099-01-01"), store::now());
  for (Workstation* w : {a.get(), b.get()}) {
    w->choose_patient(id);
    w->show_panel(QStringLiteral("随访管理"));
    ASSERT_EQ(w->rows(QStringLiteral("open_list")).size(), 1u);
    ASSERT_TRUE(w->rows(QStringLiteral("done_list")).empty());
  }

  a->select_row(QStringLiteral("open_list"), 0);
  a->click(QStringLiteral("btn_complete"));
  a->type(QStringLiteral("form_symptom_selfcheck"), QStringLiteral("掉发减少"));
  a->click(QStringLiteral("btn_submit"));
  ASSERT_EQ(a->dialogs().size(), 1u);

  EXPECT_TRUE(Workstation::wait_until([&] { return b->rows(QStringLiteral("done_list")).size() == 1; }));
  EXPECT_TRUE(b->rows(QStringLiteral("open_list")).empty());
  EXPECT_FALSE(b->visible(QStringLiteral("remote_change_bar")));
}

}  // namespace
