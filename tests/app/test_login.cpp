/*
 * Drives the login window with simulated clicks and keys against a seeded database and checks what
 * reaches the screen, the application state and the operation log. The fixture opens the window
 * through AppState; attempt() fills the fields, clicks and waits for the worker thread's answer,
 * so that assertions after it see the settled result. Tests fetch the windows through AppState
 * because a successful login removes the login window and leaves the main window in its place. Two
 * tests without the fixture check the window's size and its picture as plain calculations.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "app/login_window.h"
#include "app/main_window.h"
#include "core/store/db.h"
#include "core/store/passwords.h"
#include "core/users/roles.h"
#include "gui/shell/app_state.h"
#include "support/scripted_dialogs.h"
#include "support/temp_home.h"

namespace {

struct LoginFixture : SeededHome {
  ScriptedDialogs dialogs;
  AppState app{qApp};
  int exits = 0;

  void SetUp() override {
    SeededHome::SetUp();
    // Replaced before the login window is shown, so that closing it is counted in exits and the
    // test process goes on.
    app.exit_process = [this] { ++exits; };
    app.show_login();
  }
  void TearDown() override {
    // Both windows go before the home they work on is torn down. data() is null for a window
    // already gone, and deleting null does nothing.
    delete app.main_win.data();
    delete app.login_win.data();
    SeededHome::TearDown();
  }
  LoginWindow* win() { return static_cast<LoginWindow*>(app.login_win.data()); }
  void attempt(const QString& user, const QString& password) {
    // A failing ASSERT returns from this helper only; the calling test goes on with the failure
    // recorded.
    ASSERT_NE(win(), nullptr);
    win()->user_entry()->setText(user);
    win()->password_entry()->setText(password);
    QTest::mouseClick(win()->login_button(), Qt::LeftButton);
    finish_check();
  }
  // The password is checked on a worker thread; its answer arrives through
  // the event loop.
  void finish_check() {
    // A successful login may remove the window during the wait, so the wait also ends once win()
    // is null. It gives up after 10 seconds.
    if (win()) {
      ASSERT_TRUE(QTest::qWaitFor([this] { return !win() || !win()->checking(); }, 10000));
    }
  }
  // The top-level windows on screen besides the login window.
  static int other_windows_shown(const QWidget* login) {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != login && w->isVisible()) ++n;
    return n;
  }
  qint64 logins() {
    // COUNT(*) yields one row even for an empty log, so front() is valid when nobody has logged
    // in.
    return store::query("SELECT COUNT(*) AS n FROM operation_logs WHERE action='登录'")
        .front()
        .integer("n")
        .value_or(0);
  }
};

}  // namespace

TEST(LoginGeometry, FollowsTheScreen) {
  const LoginGeometry hd = login_geometry(1920, 1080);
  EXPECT_EQ(hd.width, 1152);
  EXPECT_EQ(hd.height, 756);
  // 768 is 60 percent of 1280. 720 * 0.7 in double arithmetic falls just short of 504, and cutting
  // it to a whole number gives the 503 expected here.
  const LoginGeometry small = login_geometry(1280, 720);
  EXPECT_EQ(small.width, 768);
  EXPECT_EQ(small.height, 503);
  EXPECT_EQ(small.left_w, 322);
  EXPECT_EQ(small.brand_pt, 18);
  EXPECT_EQ(small.form_w, 330);
  // 60 and 70 percent of this screen would be 420 by 280; the window takes the whole 700 by 400
  // instead.
  const LoginGeometry narrow = login_geometry(700, 400);
  EXPECT_EQ(narrow.width, 700);
  EXPECT_EQ(narrow.height, 400);
  EXPECT_EQ(narrow.left_w, 320);
}

TEST(LoginGeometry, HospitalPictureIsPaintedInOrder) {
  // The arguments are left_w and height from the 1280 by 720 case above, and cx is half of 322.
  const auto rects = hospital_picture(322, 503);
  ASSERT_EQ(rects.size(), 11u);
  // iy = 80, ih = 85, cx = 161
  EXPECT_EQ(rects[0].rect, QRectF(QPointF(109, 80 + 0.18 * 85), QPointF(165, 165)));
  // Worked out, this corner is at (143, 146.3): 161 - 40 + 22, and 80 + 28.9 + 37.4.
  EXPECT_EQ(rects[6].rect.topLeft(), QPointF(161 - 40 + 22, 80 + 0.34 * 85 + 0.44 * 85));
  EXPECT_EQ(rects[6].rect.size(), QSizeF(12, 9));
  EXPECT_STREQ(rects[9].color, "#2C3E50");
  EXPECT_EQ(rects[10].rect, QRectF(QPointF(103, 165), QPointF(219, 172)));
}

TEST_F(LoginFixture, WindowShowsItsFields) {
  EXPECT_EQ(win()->windowTitle(), "Folivra - 登录");
  EXPECT_EQ(win()->user_entry()->text(), "doctor");
  EXPECT_EQ(win()->password_entry()->text(), "");
  EXPECT_EQ(win()->password_entry()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(win()->login_button()->text(), "登 录");
  EXPECT_EQ(win()->password_entry()->accessibleName(), "密码");
  win()->password_entry()->setText("abc");
  EXPECT_EQ(win()->password_entry()->displayText(), "***");
  // Equal minimum and maximum sizes are what keeps the user from resizing the window.
  EXPECT_EQ(win()->minimumSize(), win()->maximumSize());
}

TEST_F(LoginFixture, RefusedCredentialsKeepTheWindowAndLogNothing) {
  store::execute("UPDATE users SET status='disabled' WHERE username='nurse'");
  // The nurse's password is right, so only her disabled status can refuse her. The doctor's
  // password with a blank after it shows that passwords are compared untrimmed, unlike user names.
  const std::pair<QString, QString> refused[] = {
      {"doctor", "wrong"}, {"doctor", "580746 "}, {"nurse", "580746"}, {"nobody", "580746"}, {"", ""}};
  for (const auto& [user, pw] : refused) {
    dialogs.clear();
    attempt(user, pw);
    // Exactly one dialog for each attempt; the ASSERT also keeps last() from being read on an
    // empty list.
    ASSERT_EQ(dialogs.calls().size(), 1u) << user.toStdString();
    EXPECT_EQ(dialogs.last().kind, "error");
    EXPECT_EQ(dialogs.last().title, "登录失败");
    // The words are the same for a wrong password, a disabled account and an unknown name, so they
    // do not tell which it was.
    EXPECT_EQ(dialogs.last().text, "用户名或密码错误");
    EXPECT_EQ(win()->user_entry()->text(), user);
    EXPECT_EQ(win()->password_entry()->text(), pw);
  }
  EXPECT_TRUE(app.main_win.isNull());
  EXPECT_FALSE(app.user.has_value());
  EXPECT_EQ(logins(), 0);
}

TEST_F(LoginFixture, NameWithBlanksLogsInAndOpensTheMainWindow) {
  // Two plain spaces stand before the name and an ideographic space (U+3000) after it; both kinds
  // are dropped, and the log holds the bare name.
  attempt(QStringLiteral("  director\u3000"), "580746");
  EXPECT_TRUE(dialogs.calls().empty());
  ASSERT_TRUE(app.user.has_value());
  EXPECT_EQ(app.user->text("username"), "director");
  EXPECT_FALSE(app.main_win.isNull());
  // A window deleted later waits for a DeferredDelete event; sending those events by hand makes it
  // go before the null check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(app.login_win.isNull());
  EXPECT_EQ(logins(), 1);
  const store::Record entry = store::query("SELECT * FROM operation_logs").front();
  EXPECT_EQ(entry.text("username"), "director");
  EXPECT_EQ(entry.text("target"), "系统");
  EXPECT_EQ(entry.text("detail"), "");
  EXPECT_EQ(exits, 0);
}

TEST_F(LoginFixture, PlainPasswordIsUpgradedAndStillValid) {
  store::execute("UPDATE users SET password='plain-pw' WHERE username='doctor'");
  attempt("doctor", "plain-pw");
  ASSERT_TRUE(app.user.has_value());
  const QString stored = store::query("SELECT password FROM users WHERE username='doctor'").front().text("password");
  EXPECT_TRUE(store::is_password_hash(stored));
  // The user held in AppState must carry the new hash, not the plain text read before the upgrade.
  EXPECT_EQ(app.user->text("password"), stored);
  EXPECT_TRUE(store::check_password("plain-pw", stored));
  EXPECT_FALSE(store::check_password("plain-pw ", stored));
}

TEST_F(LoginFixture, ClosingTheLoginWindowExitsWithoutALogEntry) {
  win()->close();
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(store::query("SELECT * FROM operation_logs").size(), 0u);
}

TEST_F(LoginFixture, WrongPasswordDropsWhatWasPreparedMeanwhile) {
  // attempt() would wait for the answer; here the state between the click and the answer is what
  // counts. A refusal keeps this window, so the pointer stays good to the end.
  LoginWindow* login = win();
  login->user_entry()->setText("doctor");
  login->password_entry()->setText("wrong");
  QTest::mouseClick(login->login_button(), Qt::LeftButton);
  // While the password is checked the main window is built, and hidden:
  // no patient, no menu and no action reaches the screen.
  ASSERT_TRUE(login->checking());
  EXPECT_EQ(other_windows_shown(login), 0);
  EXPECT_FALSE(app.user.has_value());
  finish_check();

  ASSERT_EQ(dialogs.calls().size(), 1u);
  EXPECT_EQ(dialogs.last().title, "登录失败");
  EXPECT_EQ(dialogs.last().text, "用户名或密码错误");
  EXPECT_TRUE(app.main_win.isNull());
  EXPECT_EQ(other_windows_shown(login), 0);
  EXPECT_FALSE(app.current_patient_id().has_value());
  EXPECT_FALSE(app.user.has_value());
  EXPECT_EQ(logins(), 0);

  // The next try is as the first.
  dialogs.clear();
  attempt("doctor", "580746");
  EXPECT_TRUE(dialogs.calls().empty());
  EXPECT_EQ(logins(), 1);
  ASSERT_FALSE(app.main_win.isNull());
  EXPECT_TRUE(app.main_win->isVisible());
}

TEST_F(LoginFixture, TheMainWindowShowsTheRoleOfTheAccountLoggedIn) {
  attempt("nurse", "580746");
  auto* main = qobject_cast<MainWindow*>(app.main_win.data());
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->isVisible());
  EXPECT_EQ(app.user->text("role"), "nurse");
  QStringList shown, expected;
  for (const QString& name : main->nav_buttons().keys()) shown << name;
  for (const NavRow& r : permitted_rows("nurse")) expected << r.label;
  // The order of the buttons is not under test, so both lists are sorted before they are compared.
  shown.sort();
  expected.sort();
  EXPECT_EQ(shown, expected);
  const auto& panels = main->panels();
  EXPECT_TRUE(
      std::none_of(panels.begin(), panels.end(), [](const MainWindow::PanelSlot& s) { return s.name == "用户管理"; }));
  EXPECT_EQ(main->findChild<QLabel*>("top_role")->text(), "(" + role_label("nurse") + ")");
}

TEST_F(LoginFixture, AClickOrReturnDuringTheCheckStartsNoSecondCheck) {
  // The refused password comes first because a refusal keeps the login window for the next round;
  // after the accepted one it is gone.
  for (const QString& pw : {QStringLiteral("wrong"), QStringLiteral("580746")}) {
    dialogs.clear();
    LoginWindow* login = win();
    login->user_entry()->setText("doctor");
    login->password_entry()->setText(pw);
    QTest::mouseClick(login->login_button(), Qt::LeftButton);
    QTest::mouseClick(login->login_button(), Qt::LeftButton);
    QTest::keyClick(login->login_button(), Qt::Key_Return);
    finish_check();
    // One more turn of the event loop gives the answer of a second check, had one been started,
    // the chance to show up in the counts.
    QCoreApplication::processEvents();
    if (pw == "wrong") {
      EXPECT_EQ(dialogs.calls().size(), 1u);
      EXPECT_EQ(logins(), 0);
    } else {
      EXPECT_TRUE(dialogs.calls().empty());
      EXPECT_EQ(logins(), 1);
      const QWidgetList tops = QApplication::topLevelWidgets();
      EXPECT_EQ(std::count_if(tops.begin(), tops.end(),
                              [](QWidget* w) { return qobject_cast<MainWindow*>(w) && w->isVisible(); }),
                1);
    }
  }
}
