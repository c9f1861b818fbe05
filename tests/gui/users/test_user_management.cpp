/*
 * Drives the user management panel through its real widgets and checks three results of each
 * action: the dialog shown, the row in the users table, and often the entry in the operation log.
 * The fixture starts from a seeded store logged in as admin, and tests select a row, edit the form
 * and press a button. Rows written straight to the store stand for changes the panel has not seen,
 * so load_users or a new login has to follow before they can be selected.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/store/db.h"
#include "core/store/passwords.h"
#include "gui/kit/rows_model.h"
#include "gui/kit/widgets.h"
#include "gui/shell/app_state.h"
#include "gui/users/user_management_panel.h"
#include "support/faults.h"
#include "support/find_child.h"
#include "support/scripted_dialogs.h"
#include "support/temp_home.h"

namespace {

// Members are destroyed in reverse order: the container goes first and takes the panel, its child,
// with it while the application state the panel refers to still exists. The raw panel pointer
// therefore needs no cleanup.
struct UserPanel : SeededHome {
  ScriptedDialogs dialogs;
  AppState app{qApp};
  QWidget container;
  UserManagementPanel* panel = nullptr;

  void SetUp() override {
    SeededHome::SetUp();
    login_as("admin");
  }
  // The panel is built anew for each login, because what it contains depends on the role. The
  // first call deletes a null pointer, which does nothing. The account must exist, since front()
  // on an empty result is undefined.
  void login_as(const QString& username) {
    delete panel;
    app.set_user(store::query("SELECT * FROM users WHERE username=?", {username}).front());
    panel = new UserManagementPanel(&container, app);
  }
  template <typename W>
  W* get(const char* name) {
    return find_child<W>(panel, QString::fromUtf8(name));
  }
  QTreeView* table() { return get<QTreeView>("user_table"); }
  ui::RowsModel* rows() { return ui::rows_model(table()); }
  void click(const char* name) { QTest::mouseClick(get<QPushButton>(name), Qt::LeftButton); }
  // Finds the row by the username in the first column. A missing name marks the test failed but
  // does not stop it, so the steps after it act on the earlier selection.
  void select(const QString& username) {
    for (int i = 0; i < rows()->size(); ++i)
      if (rows()->row(i).cells[0] == username) {
        ui::select_row(table(), i);
        return;
      }
    ADD_FAILURE() << "no row " << username.toStdString();
  }
  // Leaves department and status as they are. The role is given by its position in the list: 0 is
  // the super administrator, 2 the doctor.
  void fill(const QString& user, const QString& name, const QString& pw, int role_index) {
    get<QLineEdit>("um_username")->setText(user);
    get<QLineEdit>("um_name")->setText(name);
    get<QLineEdit>("um_password")->setText(pw);
    get<QComboBox>("um_role")->setCurrentIndex(role_index);
  }
  // Reads the stored row afresh, so a check sees the database and not the panel's copy. The
  // account must exist.
  static store::Record user(const QString& username) {
    return store::query("SELECT * FROM users WHERE username=?", {username}).front();
  }
};

}  // namespace

TEST_F(UserPanel, ListsAccountsAndFillsTheFormFromARow) {
  ASSERT_EQ(rows()->size(), 4);
  EXPECT_EQ(rows()->row(3).cells[2], "护士/理疗师");
  select("director");
  EXPECT_EQ(get<QLineEdit>("um_username")->text(), "director");
  EXPECT_EQ(get<QLineEdit>("um_name")->text(), "王主任");
  // The form leaves the password blank, and on saving a blank means keep the present one.
  EXPECT_EQ(get<QLineEdit>("um_password")->text(), "");
  EXPECT_EQ(get<QComboBox>("um_role")->currentText(), "科室主任");
  EXPECT_EQ(get<QComboBox>("um_status")->currentText(), "active");
}

// Refreshing must not cost the user anything: the row stays selected and typed text stays in the
// form, while the store still holds the old name. It runs twice because the first refresh could
// itself upset the state the second one starts from.
TEST_F(UserPanel, RefreshKeepsTheSelectionAndTheUnsavedForm) {
  select("director");
  get<QLineEdit>("um_name")->setText("王主任（未保存）");
  panel->refresh();
  panel->refresh();
  EXPECT_EQ(rows()->size(), 4);
  EXPECT_EQ(ui::selected_row(table()), 1);
  EXPECT_EQ(get<QLineEdit>("um_name")->text(), "王主任（未保存）");
  EXPECT_EQ(user("director").text("name"), "王主任");
}

TEST_F(UserPanel, OtherRolesSeeOnlyTheRefusal) {
  login_as("director");
  EXPECT_EQ(panel->findChild<QTreeView*>(), nullptr);
  // For this role there is no table to reload, and refresh must cope with that.
  panel->refresh();
  ASSERT_NE(panel->findChild<QLabel*>(), nullptr);
  EXPECT_EQ(find_child<QLabel>(panel)->text(), "当前角色无用户管理权限（仅超级管理员可见）");
  container.resize(800, 600);
  // The label gets its position only when the layout runs, which needs a shown container and
  // processed events. A y of 20 means it sits at the top and is not centred in the 600 pixels.
  container.show();
  QApplication::processEvents();
  EXPECT_EQ(find_child<QLabel>(panel)->y(), 20);
}

TEST_F(UserPanel, AddChecksRequiredFieldsAndDuplicates) {
  fill("newdoc", "赵医生", "", 2);
  click("um_add");
  EXPECT_EQ(dialogs.last().title, "必填");
  EXPECT_EQ(dialogs.last().text, "账号、姓名、密码、角色均为必填");
  // The blanks are trimmed before the duplicate check; otherwise this would pass as a new name
  // beside doctor.
  fill("  doctor  ", "重名", "pw", 2);
  click("um_add");
  EXPECT_EQ(dialogs.last().title, "重复");
  EXPECT_EQ(dialogs.last().text, "该账号已存在");

  fill(" newdoc ", "赵医生", "s3cret", 2);
  get<QLineEdit>("um_dept")->setText(" 皮肤科 ");
  click("um_add");
  EXPECT_EQ(dialogs.last().title, "新增成功");
  EXPECT_EQ(dialogs.last().text, "用户 newdoc 已创建");
  const store::Record r = user("newdoc");
  EXPECT_EQ(r.text("role"), "doctor");
  EXPECT_EQ(r.text("status"), "active");
  EXPECT_EQ(r.text("department"), "皮肤科");
  // The stored value is tested through check_password, as it need not equal the typed text.
  EXPECT_TRUE(store::check_password("s3cret", r.text("password")));
  EXPECT_EQ(rows()->size(), 5);
  // After a successful add the form is emptied, so a second press cannot submit the same account
  // again.
  EXPECT_EQ(get<QLineEdit>("um_username")->text(), "");
  // The highest id is the newest entry, so the log of this add comes first.
  const store::Record log = store::query("SELECT * FROM operation_logs ORDER BY id DESC").front();
  EXPECT_EQ(log.text("target"), "新增用户");
  EXPECT_EQ(log.text("detail"), "newdoc/赵医生/doctor");
}

TEST_F(UserPanel, SaveKeepsOrReplacesThePassword) {
  click("um_save");
  EXPECT_EQ(dialogs.last().text, "请先在左侧选择要修改的用户");
  const QString before = user("nurse").text("password");
  select("nurse");
  get<QLineEdit>("um_name")->setText(" 张护士长 ");
  // The username identifies the account and is not changed by saving: the row is still found as
  // nurse below.
  get<QLineEdit>("um_username")->setText("renamed");
  get<QComboBox>("um_status")->setCurrentIndex(1);
  click("um_save");
  EXPECT_EQ(dialogs.last().title, "保存成功");
  store::Record r = user("nurse");
  EXPECT_EQ(r.text("name"), "张护士长");
  EXPECT_EQ(r.text("status"), "disabled");
  EXPECT_EQ(r.text("password"), before);
  // Saving drops the selection but leaves the form as typed, blanks included, while the stored
  // name is trimmed. The row has to be chosen again before the next save.
  EXPECT_TRUE(ui::selected_row(table()) < 0);
  EXPECT_EQ(get<QLineEdit>("um_name")->text(), " 张护士长 ");

  select("nurse");
  get<QLineEdit>("um_password")->setText("newpw");
  click("um_save");
  r = user("nurse");
  EXPECT_TRUE(store::check_password("newpw", r.text("password")));
  EXPECT_FALSE(store::check_password("580746", r.text("password")));
  EXPECT_EQ(store::query("SELECT detail FROM operation_logs ORDER BY id DESC").front().text("detail"),
            QString("id=%1/nurse").arg(*r.integer("id")));
}

TEST_F(UserPanel, DeleteIsGuardedAndAsksFirst) {
  click("um_delete");
  EXPECT_EQ(dialogs.last().text, "请先在左侧选择要删除的用户");
  select("admin");
  click("um_delete");
  EXPECT_EQ(dialogs.last().title, "禁止");
  EXPECT_EQ(dialogs.last().text, "不能删除当前登录账号");

  // A second super administrator: the logged-in one still cannot go, the other can.
  store::execute("INSERT INTO users (username, password, name, role) VALUES ('root2', 'x', '备用', 'super_admin')");
  // The account was inserted behind the panel's back, so the table is reloaded before its row can
  // be selected.
  panel->load_users();
  select("admin");
  click("um_delete");
  EXPECT_EQ(dialogs.last().text, "不能删除当前登录账号");

  // Scripts one refusal only. The second attempt further down has no answer waiting and is
  // accepted, so the same account is first kept and then deleted.
  dialogs.answer(false);
  select("root2");
  click("um_delete");
  EXPECT_EQ(dialogs.last().kind, "confirm");
  EXPECT_EQ(dialogs.last().text, "确定删除用户「root2」（备用）？\n此操作不可恢复！");
  // Four seeded accounts and root2: the refusal left all five.
  EXPECT_EQ(store::query("SELECT * FROM users").size(), 5u);
  select("root2");
  click("um_delete");
  EXPECT_EQ(dialogs.last().title, "删除成功");
  EXPECT_EQ(store::query("SELECT * FROM users").size(), 4u);

  // The last super administrator, seen from another super administrator's session.
  store::execute("INSERT INTO users (username, password, name, role) VALUES ('root3', 'x', '临时', 'super_admin')");
  login_as("root3");
  // Demoted only after logging in, because a doctor's panel has no table. The open panel still
  // offers deletion, while the store now counts admin as the last super administrator.
  store::execute("UPDATE users SET role='doctor' WHERE username='root3'");
  select("admin");
  click("um_delete");
  EXPECT_EQ(dialogs.last().text, "不能删除最后一个超级管理员账号");
}

TEST_F(UserPanel, DatabaseRefusalIsShown) {
  select("doctor");
  // Set up after the selection, so only the save meets the refusal.
  refuse_writes(QStringLiteral("users"), QStringLiteral("UPDATE"), QStringLiteral("read-only"));
  click("um_save");
  EXPECT_EQ(dialogs.last().kind, "warn");
  EXPECT_TRUE(dialogs.last().text.contains("read-only"));
  // A change that was not stored must not appear in the operation log.
  EXPECT_TRUE(store::query("SELECT * FROM operation_logs WHERE target='修改用户'").empty());
}

TEST_F(UserPanel, ClearEmptiesTheForm) {
  select("doctor");
  click("um_clear");
  EXPECT_EQ(get<QLineEdit>("um_username")->text(), "");
  // An index of -1 means no role is chosen, so a new account needs a deliberate choice, while the
  // status goes back to active.
  EXPECT_EQ(get<QComboBox>("um_role")->currentIndex(), -1);
  EXPECT_EQ(get<QComboBox>("um_status")->currentText(), "active");
  EXPECT_TRUE(ui::selected_row(table()) < 0);
}

TEST_F(UserPanel, SavingNeverRemovesTheLastActiveSuperAdministrator) {
  // Positions in the role and status lists of the form.
  const int doctor_role = 2, super_role = 0, disabled = 1, active = 0;
  struct Case {
    const char* what;
    const char* other_super;  // status of a second super administrator, or none
    int role;
    int status;
    bool refused;
  };
  const Case cases[] = {
      // The rule's cases are the accounts' own tests; the panel shows both outcomes.
      {"disabled, no other", nullptr, super_role, disabled, true},
      {"role changed, other one active", "active", doctor_role, active, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from an active admin with root2 removed, so the outcome of the case before
    // has no influence.
    store::execute("UPDATE users SET role='super_admin', status='active' WHERE username='admin'");
    store::execute("DELETE FROM users WHERE username='root2'");
    if (c.other_super)
      store::execute(
          "INSERT INTO users (username, password, name, role, status) VALUES ('root2', 'x', '备用', "
          "'super_admin', ?)",
          {c.other_super});
    // Emptied so that the check for no entries speaks of this save alone.
    store::execute("DELETE FROM operation_logs");
    panel->load_users();
    select("admin");
    get<QComboBox>("um_role")->setCurrentIndex(c.role);
    get<QComboBox>("um_status")->setCurrentIndex(c.status);
    click("um_save");
    const store::Record admin = user("admin");
    if (c.refused) {
      EXPECT_EQ(dialogs.last().title, "禁止");
      EXPECT_EQ(dialogs.last().text, "不能移除最后一个超级管理员账号");
      EXPECT_EQ(admin.text("role"), "super_admin");
      EXPECT_EQ(admin.text("status"), "active");
      EXPECT_TRUE(store::query("SELECT * FROM operation_logs").empty());
    } else {
      EXPECT_EQ(dialogs.last().title, "保存成功");
    }
  }
  // Deleting is held to the same rule: a disabled second super administrator
  // cannot stand in for the last active one.
  store::execute("UPDATE users SET role='super_admin', status='active' WHERE username='admin'");
  // root2 is still there from the second case. Disabled, it must not count, which leaves admin as
  // the last active one once root3 is demoted.
  store::execute("UPDATE users SET status='disabled' WHERE username='root2'");
  store::execute("INSERT INTO users (username, password, name, role) VALUES ('root3', 'x', '临时', 'super_admin')");
  login_as("root3");
  store::execute("UPDATE users SET role='doctor' WHERE username='root3'");
  select("admin");
  click("um_delete");
  EXPECT_EQ(dialogs.last().text, "不能删除最后一个超级管理员账号");
  EXPECT_EQ(store::query("SELECT * FROM users WHERE username='admin'").size(), 1u);
}

// An account changed since its form was filled (at another workstation) is
// not overwritten; chosen again, the form holds the change and saves.
TEST_F(UserPanel, SaveOverAnAccountChangedSinceItWasChosenIsRefused) {
  select("nurse");
  // Written directly to the store, as another workstation would do it; the form still holds the
  // older state.
  store::execute("UPDATE users SET department='门诊' WHERE username='nurse'");
  get<QLineEdit>("um_name")->setText("张护士长");
  click("um_save");
  EXPECT_EQ(dialogs.last().title, "保存失败");
  EXPECT_EQ(dialogs.last().text, "该记录已被其他工作站修改，请刷新后再保存");
  // Neither the typed name nor the form's old department reached the store, yet the typed text
  // stays in the form for the user.
  EXPECT_EQ(user("nurse").text("name"), "张护士");
  EXPECT_EQ(user("nurse").text("department"), "门诊");
  EXPECT_EQ(get<QLineEdit>("um_name")->text(), "张护士长");

  // Choosing another row first makes the return to nurse a real change of selection, which fills
  // the form anew from the current record.
  select("doctor");
  select("nurse");
  EXPECT_EQ(get<QLineEdit>("um_dept")->text(), "门诊");
  get<QLineEdit>("um_name")->setText("张护士长");
  click("um_save");
  EXPECT_EQ(dialogs.last().title, "保存成功");
  EXPECT_EQ(user("nurse").text("name"), "张护士长");
  EXPECT_EQ(user("nurse").text("department"), "门诊");
}
