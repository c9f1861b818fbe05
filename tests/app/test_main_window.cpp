/*
 * Works the main window as users of each role would, through menus, sidebar, top bar and dialogs,
 * and checks the screen, the database rows and the operation log. open_as() skips the login: it
 * puts a seeded user into AppState and builds the window, with only the first panel ready. The
 * event loop builds the rest, so tests that need them call wait_for_panels() first. The current
 * patient lives in AppState, where the archive, the top bar and the chooser can change it. Message
 * boxes go to ScriptedDialogs, while real modal dialogs are worked from a timer set before the
 * menu entry is triggered.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>

#include <cstdio>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/patient_chooser.h"
#include "core/dictionary/dictionary_store.h"
#include "core/reference/reference_tables.h"
#include "core/store/backup.h"
#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/store/passwords.h"
#include "core/store/paths.h"
#include "gui/archive/gallery_view.h"
#include "gui/kit/widgets.h"
#include "gui/log/log_viewer.h"
#include "gui/pictures/picture.h"
#include "gui/shell/app_state.h"
#include "gui/shell/patient_picker.h"
#include "gui/timeline/timeline_window.h"
#include "gui/users/change_password_dialog.h"
#include "support/find_child.h"
#include "support/scripted_dialogs.h"
#include "support/temp_home.h"

namespace {

struct MainFixture : SeededHome {
  ScriptedDialogs dialogs;
  AppState app{qApp};
  int exits = 0;

  void SetUp() override {
    SeededHome::SetUp();
    // Leaving the program is only counted, so a test can exit more than once and still look at the
    // window afterwards.
    app.exit_process = [this] { ++exits; };
  }
  void TearDown() override {
    // A test that has deleted its window leaves main_win null, and this does nothing.
    delete app.main_win.data();
    SeededHome::TearDown();
  }
  MainWindow* open_as(const QString& username) {
    // The user goes in before the window is built, because the menus and panels made by the
    // constructor depend on the role. front() needs a user of that name in the seeded table.
    app.set_user(store::query("SELECT * FROM users WHERE username=?", {username}).front());
    return new MainWindow(app);
  }
  // The hidden panels are built after the window is up, one per turn of the
  // event loop.
  static bool all_built(MainWindow* w) {
    // build is emptied once a slot has had its turn, even when the panel could not be made and
    // stays null. That is why build, not panel, tells whether the work is over.
    return std::none_of(w->panels().begin(), w->panels().end(), [](const auto& s) { return bool(s.build); });
  }
  static void wait_for_panels(MainWindow* w) {
    ASSERT_TRUE(QTest::qWaitFor([w] { return all_built(w); }, 10000));
  }
  static qint64 add_patient(const QString& name, const QString& no) {
    // The insert returns the id of the new row, which tests compare with the current patient. The
    // row goes in behind the application's back: no signal tells the window about it.
    return store::execute("INSERT INTO patients (patient_no, name) VALUES (?, ?)", {no, name});
  }
  static QStringList menu_titles(MainWindow* w) {
    QStringList out;
    for (QAction* a : w->menuBar()->actions()) out << a->text();
    return out;
  }
  // Separators are left out. A title missing from the bar, or a bar entry without a menu of its
  // own, gives an empty list.
  static QStringList entries(MainWindow* w, const QString& menu) {
    QStringList out;
    for (QAction* a : w->menuBar()->actions())
      if (a->text() == menu && a->menu())
        for (QAction* e : a->menu()->actions())
          if (!e->isSeparator()) out << e->text();
    return out;
  }
  static QStringList sidebar(MainWindow* w) {
    QStringList out;
    // Buttons come in the order of the object tree, so the expected lists check their sequence as
    // well as their names.
    for (QPushButton* b : find_child<QWidget>(w, "sidebar")->findChildren<QPushButton*>()) out << b->accessibleName();
    return out;
  }
  static void trigger(MainWindow* w, const QString& menu, const QString& entry) {
    for (QAction* a : w->menuBar()->actions()) {
      if (a->text() != menu) continue;
      // A bar entry without a menu, such as 🗂️ 字典管理, is an action itself; it is triggered at once
      // and the entry argument is ignored.
      if (!a->menu()) {
        a->trigger();
        return;
      }
      for (QAction* e : a->menu()->actions())
        if (e->text() == entry) {
          // trigger() runs the connected slots before it returns. An entry that opens a modal
          // dialog therefore blocks here until the dialog closes, and whatever works the dialog
          // has to be scheduled beforehand.
          e->trigger();
          return;
        }
    }
    FAIL() << "no menu entry " << menu.toStdString() << " / " << entry.toStdString();
  }
  // The style sheet is the only mark looked at, so a change of the highlight colour in the window
  // has to be made here too.
  static bool highlighted(QPushButton* b) { return b->styleSheet().contains("background: #3498DB"); }
  // Types the text key by key, as an input method delivers characters
  // beyond ASCII (QTest::keyClicks takes ASCII only).
  static void type_text(QWidget* w, const QString& text) {
    // Each QChar is sent as a key press of its own, so the text must hold only characters that fit
    // one UTF-16 unit. The key code is 0 because the field takes the event's text.
    for (const QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(w, &press);
    }
  }
  // What the top bar lists for its own text (every patient when it shows the current one).
  static QStringList offered(MainWindow* w) {
    PatientPicker* p = w->patient_picker();
    // The matches are there as soon as this returns, so the model is read without waiting. The
    // popup is hidden again afterwards so that it does not stay in the way of later clicks.
    p->list_matches();
    QStringList out;
    for (int i = 0; i < p->matches()->rowCount(); ++i) out << p->matches()->index(i).data().toString();
    p->popup()->hide();
    return out;
  }
  // Opens the top bar's list and clicks the patient's row.
  static void choose_in_top_bar(MainWindow* w, const QString& label) {
    PatientPicker* p = w->patient_picker();
    p->list_matches();
    QAbstractItemView* view = p->popup();
    for (int i = 0; i < view->model()->rowCount(); ++i)
      if (view->model()->index(i, 0).data().toString() == label) {
        // visualRect() is in viewport coordinates, which is why the click goes to the viewport and
        // not to the view.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(i, 0)).center());
        return;
      }
    ADD_FAILURE() << "not offered: " << label.toStdString();
  }
};

}  // namespace

TEST(MainGeometry, FollowsTheScreen) {
  EXPECT_EQ(main_geometry(1920, 1080), QSize(1843, 980));
  // The smallest window is 1024 by 680, and it is kept even on the 800 by 600 screen below, which
  // is smaller. On the large screen 1843 is 96 percent of 1920, cut to a whole number.
  EXPECT_EQ(main_geometry(1024, 768), QSize(1024, 680));
  EXPECT_EQ(main_geometry(800, 600), QSize(1024, 680));
}

TEST_F(MainFixture, NurseSeesHerModulesOnly) {
  MainWindow* w = open_as("nurse");
  EXPECT_EQ(sidebar(w), (QStringList{"建档", "毛发检测", "随访管理", "用药依从", "患者端（演示）", "皮肤镜知识"}));
  EXPECT_EQ(menu_titles(w),
            (QStringList{"系统", "患者", "医生工作台", "皮肤镜", "🗂️ 字典管理", "工具", "帮助"}));
  EXPECT_EQ(entries(w, "系统"), QStringList{"修改密码…"});
  EXPECT_EQ(entries(w, "医生工作台"),
            (QStringList{"📋 建档", "🔬 毛发检测", "📅 随访管理", "🧪 用药依从", "📱 患者端（演示）"}));
  EXPECT_EQ(entries(w, "患者"), (QStringList{"新建患者档案", "刷新患者列表", "切换患者…", "病程时间轴…"}));
  EXPECT_EQ(entries(w, "工具"), (QStringList{"操作日志查看", "数据备份"}));
  EXPECT_EQ(entries(w, "帮助"), (QStringList{"🌐 访问官网", "使用说明", "关于系统"}));
  for (QAction* a : w->menuBar()->actions()) {
    if (a->menu()) {
      EXPECT_EQ(a->menu()->font().pointSize(), 10) << a->text().toStdString();
    }
  }
  EXPECT_EQ(find_child<QLabel>(w, "sidebar_footer")->text(), "当前：护士/理疗师");
  EXPECT_EQ(find_child<QLabel>(w, "top_role")->text(), "(护士/理疗师)");
  EXPECT_EQ(find_child<QLabel>(w, "top_name")->text(), "张护士");
  // These names are the keys for show_panel() and active(), and may differ from the sidebar's
  // wording: the button 患者端（演示） belongs to the panel 患者端. 字典管理 has a panel but no sidebar button,
  // hence seven panels against six buttons.
  QStringList names;
  for (const auto& slot : w->panels()) names << slot.name;
  EXPECT_EQ(names, (QStringList{"建档", "毛发检测", "随访管理", "用药依从", "患者端", "皮肤镜知识", "字典管理"}));
}

TEST_F(MainFixture, DirectorAndSuperAdministratorMenus) {
  MainWindow* d = open_as("director");
  EXPECT_EQ(sidebar(d).size(), 8);
  // The director restores voided records, yet has no user management.
  EXPECT_EQ(entries(d, "系统"), (QStringList{"作废记录恢复", "修改密码…"}));
  EXPECT_TRUE(menu_titles(d).contains("🗂️ 字典管理"));
  trigger(d, "系统", "作废记录恢复");
  EXPECT_EQ(d->active(), "作废记录");
  // One main window at a time: this one goes before AppState is given the next user.
  delete d;
  MainWindow* a = open_as("admin");
  EXPECT_EQ(menu_titles(a).front(), "系统");
  EXPECT_EQ(entries(a, "系统"), (QStringList{"👤 用户管理", "作废记录恢复", "修改密码…"}));
  QStringList names;
  for (const auto& slot : a->panels()) names << slot.name;
  EXPECT_EQ(names.mid(names.size() - 2), (QStringList{"用户管理", "作废记录"}));
  wait_for_panels(a);
  // wait_for_panels() is also satisfied by a panel that failed to build, so the pointers are
  // checked on their own.
  for (const auto& slot : a->panels()) EXPECT_NE(slot.panel, nullptr) << slot.name.toStdString();
  trigger(a, "系统", "👤 用户管理");
  EXPECT_EQ(a->active(), "用户管理");
  // User management is reached from the menu and has no sidebar button, so opening it must take
  // the highlight off the archive's button and put it on no other.
  for (QPushButton* b : a->nav_buttons()) EXPECT_FALSE(highlighted(b));
  // Nobody else sees the restore screen.
  delete a;
  MainWindow* doc = open_as("doctor");
  EXPECT_EQ(entries(doc, "系统"), QStringList{"修改密码…"});
  for (const auto& slot : doc->panels()) EXPECT_NE(slot.name, "作废记录");
}

// Every role changes its own password from the 系统 menu; a refusal keeps
// the dialog open with the stored password unchanged.
TEST_F(MainFixture, EveryRoleChangesItsOwnPassword) {
  for (const QString user : {"nurse", "doctor", "director", "admin"}) {
    MainWindow* w = open_as(user);
    bool wrong_first = true;
    // The dialog opened below runs its own event loop, and this timer fires inside it, when the
    // dialog is the active modal widget. The captures by reference hold because trigger() does not
    // return before the dialog has closed.
    QTimer::singleShot(0, [&] {
      auto* dlg = qobject_cast<ChangePasswordDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dlg, nullptr);
      EXPECT_EQ(dlg->windowTitle(), "修改密码");
      auto fill = [dlg](const QString& old_pw, const QString& n1, const QString& n2) {
        dlg->findChild<QLineEdit*>("old_password")->setText(old_pw);
        dlg->findChild<QLineEdit*>("new_password")->setText(n1);
        dlg->findChild<QLineEdit*>("repeat_password")->setText(n2);
        QTest::mouseClick(dlg->findChild<QPushButton*>("btn_change_password"), Qt::LeftButton);
      };
      // The two new passwords differ, so the dialog must refuse and stay visible. The second fill
      // is accepted and closes it, which is what lets trigger() return.
      fill("580746", "n1", "n2");
      wrong_first = dlg->isVisible();
      fill("580746", "neu", "neu");
    });
    trigger(w, "系统", "修改密码…");
    EXPECT_TRUE(wrong_first) << user.toStdString();
    const QString stored = store::query("SELECT password FROM users WHERE username=?", {user}).at(0).text("password");
    EXPECT_TRUE(store::check_password("neu", stored)) << user.toStdString();
    // At least two calls are needed, or size() - 2 would wrap around.
    ASSERT_GE(dialogs.calls().size(), 2u);
    // The list of dialogs is not cleared between users, so it is read from the end: the refusal
    // next to last, the success last.
    EXPECT_EQ(dialogs.calls()[dialogs.calls().size() - 2].text, "两次输入的新密码不一致");
    EXPECT_EQ(dialogs.last().title, "修改成功");
    delete w;
  }
  // One entry for each of the four users; their four refused attempts leave none.
  EXPECT_EQ(store::query_integers("SELECT COUNT(*) FROM operation_logs WHERE action='修改密码'").front(), 4);
}

TEST_F(MainFixture, AfterLoginTheNewestPatientAndTheArchiveAreCurrent) {
  add_patient("甲", "M20240101000000");
  // Added last, so it is the one current after login and the first in the top bar's list, which
  // runs from newest to oldest.
  const qint64 newest = add_patient("测试", "M20240307090503");
  MainWindow* w = open_as("doctor");
  EXPECT_EQ(w->active(), "建档");
  EXPECT_TRUE(highlighted(w->nav_buttons().value("建档")));
  EXPECT_FALSE(highlighted(w->nav_buttons().value("毛发检测")));
  EXPECT_EQ(app.current_patient_id(), newest);
  EXPECT_EQ(w->patient_picker()->text(), "测试(M20240307090503)");
  EXPECT_EQ(offered(w), (QStringList{"测试(M20240307090503)", "甲(M20240101000000)"}));
  trigger(w, "🗂️ 字典管理", "");
  EXPECT_EQ(w->active(), "字典管理");
  for (QPushButton* b : w->nav_buttons()) EXPECT_FALSE(highlighted(b));
}

// What `f` writes to standard error.
template <typename F>
std::string stderr_of(F f) {
  // Text buffered earlier goes to the real standard error first and stays out of the capture.
  std::fflush(stderr);
  char path[] = "/tmp/folivra_stderr_XXXXXX";
  const int fd = mkstemp(path);
  // Descriptor 2 itself is redirected, so the capture does not depend on which library does the
  // writing. The duplicate kept here is the way back.
  const int saved = dup(2);
  dup2(fd, 2);
  f();
  // What f left in the buffer must be written while descriptor 2 still points to the file.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  // The offset of the file's end is the length of the text; pread() then reads from position 0,
  // wherever the file offset stands.
  std::string out(size_t(lseek(fd, 0, SEEK_END)), '\0');
  if (pread(fd, out.data(), out.size(), 0) < 0) out.clear();
  close(fd);
  unlink(path);
  return out;
}

TEST_F(MainFixture, AFailingRefreshKeepsThePanelAndIsWrittenToStandardError) {
  add_patient("甲", "M1");
  MainWindow* w = open_as("doctor");
  // With the table renamed, reading the patients fails while the rest of the database works. The
  // name is put back at the end, before the window is torn down.
  store::execute("ALTER TABLE patients RENAME TO patients_elsewhere");
  const std::string err = stderr_of([&] { w->show_panel("建档"); });
  // The engine's own words: SQLite's, or the server's.
  EXPECT_TRUE(err.find("no such table: patients") != std::string::npos ||
              err.find("relation \"patients\" does not exist") != std::string::npos)
      << err;
  EXPECT_EQ(w->active(), "建档");
  store::execute("ALTER TABLE patients_elsewhere RENAME TO patients");
}

TEST_F(MainFixture, LoginDoesNotWaitForTheNewestPatientsPictures) {
  const qint64 pid = add_patient("甲", "M1");
  // The picture has to be a real JPEG on disk, since the test waits for it to be decoded and not
  // only listed.
  const QString path = QDir(store::image_dir()).filePath(QStringLiteral("p%1_20240301090000.jpg").arg(pid));
  QDir().mkpath(store::image_dir());
  QImage picture(640, 480, QImage::Format_RGB32);
  picture.fill(Qt::darkRed);
  ASSERT_TRUE(picture.save(path, "JPG"));
  store::execute(
      "INSERT INTO images (patient_id, visit_date, image_type, image_path) VALUES (?, '2024-03-01', '皮肤镜', ?)",
      {pid, path});
  MainWindow* w = open_as("doctor");
  auto* gallery = w->findChild<ImageGallery*>();
  ASSERT_NE(gallery, nullptr);
  // The window is built and shown with the newest patient current, the
  // gallery not read yet; it fills once the window is on screen.
  EXPECT_EQ(app.current_patient_id(), pid);
  // Nothing has run the event loop since open_as(), so an empty gallery here shows that building
  // the window did not read it.
  EXPECT_TRUE(gallery->cells().isEmpty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return gallery->cells().size() == 1 && !gallery->decoding(); }, 10000));
  EXPECT_FALSE(gallery->cells().begin().value()->findChild<QLabel*>()->pixmap().isNull());
  // The patient side, hidden at login, decodes its photo preview only when shown.
  wait_for_panels(w);
  auto* preview = w->findChild<QLabel*>("photo_preview");
  ASSERT_NE(preview, nullptr);
  // Building the hidden panel must not decode the photo; only show_panel() below sets that off.
  EXPECT_TRUE(preview->pixmap().isNull());
  w->show_panel("患者端");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !preview->pixmap().isNull(); }, 10000));
}

TEST_F(MainFixture, OnlyTheFirstPanelIsBuiltBeforeTheWindowAppears) {
  MainWindow* w = open_as("admin");
  ASSERT_GT(w->panels().size(), 2u);
  EXPECT_NE(w->panels().front().panel, nullptr);
  // The event loop has not turned yet, so the slots after the first are still waiting for their
  // panels.
  for (size_t i = 1; i < w->panels().size(); ++i) EXPECT_EQ(w->panels()[i].panel, nullptr) << i;
  // A page asked for before its turn is built there and then.
  w->show_panel("皮肤镜知识");
  // The iterator is used again after the other panels have been built. That holds as long as slots
  // are filled in place and none is added or removed.
  const auto knowledge =
      std::find_if(w->panels().begin(), w->panels().end(), [](const auto& s) { return s.name == "皮肤镜知识"; });
  EXPECT_NE(knowledge->panel, nullptr);
  EXPECT_EQ(w->active(), "皮肤镜知识");
  wait_for_panels(w);
  for (const auto& slot : w->panels()) EXPECT_NE(slot.panel, nullptr) << slot.name.toStdString();
  // Built once: showing it again keeps the same panel.
  BasePanel* before = knowledge->panel;
  w->show_panel("皮肤镜知识");
  EXPECT_EQ(knowledge->panel, before);
}

// On the server a panel shown takes in the dictionary another workstation
// saved since, and shows it.
TEST_F(MainFixture, APanelShownTakesInTheDictionaryAnotherWorkstationSaved) {
  if (!on_server()) GTEST_SKIP() << "the dictionary is shared on a database server only";
  // The dictionary tables are shared by the whole process and outlast the test. The destructor
  // restores the built-in ones even when a failing ASSERT leaves the test early.
  struct BuiltinAfterwards {
    BuiltinAfterwards() { dict_store::reset_to_builtin(); }
    ~BuiltinAfterwards() { dict_store::reset_to_builtin(); }
  } builtin;
  MainWindow* w = open_as("admin");
  w->show_panel("字典管理");
  dict_store::Snapshot other = dict_store::collect();
  other["medications"] = dict_store::Snapshot::array({"新药"});
  // Written straight into the table, as another workstation would do it; the tables in this
  // process keep their old content until a panel is shown.
  store::execute("INSERT INTO dictionary_versions (version, content, saved_at) VALUES (1, ?, '') RETURNING version",
                 {QString::fromStdString(dict_store::to_text(other))});
  const auto* list = find_child<QTreeView>(find_child<QWidget>(w, "tab_medication"), "list");
  // If the list held a single row already, the check for one row further down would prove nothing.
  ASSERT_NE(list->model()->rowCount(), 1);
  w->show_panel("建档");
  // Showing the archive is enough to take in the new version; the dictionary's own panel is shown
  // after that to see its open list follow.
  EXPECT_EQ(reference::MEDICATIONS, QStringList{"新药"});
  w->show_panel("字典管理");
  ASSERT_EQ(list->model()->rowCount(), 1);
  EXPECT_EQ(list->model()->index(0, 0).data().toString(), "新药");
}

TEST_F(MainFixture, PanelsNotInThisBuildShowTheirError) {
  MainWindow* w = open_as("doctor");
  wait_for_panels(w);
  for (const auto& slot : w->panels()) {
    // A panel that could not be made leaves panel null, while its container remains and holds the
    // error label. Where all modules can be built, the loop finds nothing to check.
    if (slot.panel) continue;
    auto* label = slot.container->findChild<QLabel*>("panel_error");
    ASSERT_NE(label, nullptr) << slot.name.toStdString();
    EXPECT_TRUE(label->text().startsWith("该模块不可用：")) << label->text().toStdString();
    // 20 pixels above and below the message, whatever the style sheet does.
    w->show_panel(slot.name);
    // The layout is applied in the event loop; positions and heights read before that would not be
    // the final ones.
    QApplication::processEvents();
    EXPECT_EQ(label->y(), 20);
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    QLayout* lay = label->parentWidget()->layout();
    // The sum leaves room for nothing else: 20 above, the label, 20 below. A margin added by the
    // style sheet would break the equality.
    EXPECT_EQ(lay->totalHeightForWidth(label->parentWidget()->width()), label->y() + label->height() + 20);
  }
}

TEST_F(MainFixture, TopBarReadsThePatientsWhenASearchBeginsAndFollowsTheArchive) {
  const qint64 first = add_patient("甲", "M1");
  MainWindow* w = open_as("doctor");
  // Changed behind its back, the list is read again when a search begins.
  const qint64 second = add_patient("乙", "M2");
  // Deleted directly in the table, so neither the archive nor AppState hears of it; the patient
  // stays current until the refresh further down.
  store::execute("DELETE FROM patients WHERE id=?", {first});
  // The archive is the first panel and is built with the window, so its fields can be used without
  // waiting for the others.
  QWidget* archive = w->panels().front().container;
  EXPECT_EQ(offered(w), QStringList{"乙(M2)"});
  trigger(w, "患者", "刷新患者列表");
  EXPECT_EQ(app.current_patient_id(), second);  // the newest took the gone one's place
  EXPECT_EQ(w->patient_picker()->text(), "乙(M2)");

  // The archive creates a patient: the top bar offers and shows it. While
  // it is being filled in none is current and the top bar keeps what it shows.
  find_child<QPushButton>(archive, "btn_new_patient")->click();
  // No patient is current between the click on the new button and the save.
  EXPECT_FALSE(app.current_patient_id());
  EXPECT_EQ(w->patient_picker()->text(), "乙(M2)");
  archive->findChild<QLineEdit*>("base_name")->setText("丙");
  archive->findChild<QPushButton*>("btn_save_base")->click();
  ASSERT_EQ(dialogs.last().text, "基础档案已保存");
  // The test never types a case number, so the expected label takes the one the form has filled
  // in.
  const QString third_label = QString("丙(%1)").arg(archive->findChild<QLineEdit*>("base_patient_no")->text());
  EXPECT_EQ(offered(w), (QStringList{third_label, "乙(M2)"}));
  EXPECT_EQ(w->patient_picker()->text(), third_label);
  // The archive deletes it: the top bar no longer offers it.
  dialogs.answer(true);
  // The yes scripted just before must be in place first, because click() runs the whole deletion,
  // its question included.
  find_child<QPushButton>(archive, "btn_del_patient")->click();
  ASSERT_EQ(dialogs.last().title, "已删除");
  EXPECT_EQ(offered(w), QStringList{"乙(M2)"});
  EXPECT_EQ(w->patient_picker()->text(), "乙(M2)");
  EXPECT_EQ(app.current_patient_id(), second);

  // A patient chosen in the archive's list is the one the top bar shows,
  // with gender and age beside the name and case number.
  const qint64 fourth = add_patient("丁", "M4");
  store::execute("UPDATE patients SET gender='女', birth_date='1990-05-01' WHERE id=?", {fourth});
  // Both changes were made in the table directly; the archive's list shows them only after it is
  // read again.
  archive->findChild<QPushButton*>("btn_refresh")->click();
  auto* list = archive->findChild<QTreeView*>("patient_tree");
  ASSERT_NE(list, nullptr);
  // The list runs from newest to oldest: row 0 is 丁, row 1 is 乙.
  list->setCurrentIndex(list->model()->index(0, 0));
  EXPECT_EQ(w->patient_picker()->text(), "丁(M4)");
  // The expected age is the plain difference of the years, 34 in 2024 for example; month and day
  // play no part in it.
  EXPECT_EQ(w->findChild<QLabel*>("patient_detail")->text(),
            QString("女 %1岁").arg(store::current_time().date().year() - 1990));
  list->setCurrentIndex(list->model()->index(1, 0));
  EXPECT_EQ(w->patient_picker()->text(), "乙(M2)");
  EXPECT_EQ(app.current_patient_id(), second);
}

TEST_F(MainFixture, EveryListenerHearsEachChangeOfTheCurrentPatient) {
  const qint64 first = add_patient("甲", "M1");
  const qint64 second = add_patient("乙", "M2");
  MainWindow* w = open_as("doctor");
  std::vector<PatientId> heard;
  QObject::connect(&app, &AppState::patient_changed, w, [&heard](PatientId pid) { heard.push_back(pid); });
  // From the top bar, the archive and the chooser alike.
  choose_in_top_bar(w, "甲(M1)");
  QWidget* archive = w->panels().front().container;
  find_child<QPushButton>(archive, "btn_new_patient")->click();
  auto* list = archive->findChild<QTreeView*>("patient_tree");
  ASSERT_NE(list, nullptr);
  list->setCurrentIndex(list->model()->index(0, 0));
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front(), first);
  // Starting a new patient clears the current one, which is heard as nullopt. Only the first and
  // last values and the presence of nullopt are checked, so repeated signals are allowed.
  EXPECT_NE(std::find(heard.begin(), heard.end(), std::nullopt), heard.end());
  EXPECT_EQ(heard.back(), second);
  EXPECT_EQ(w->patient_picker()->text(), "乙(M2)");
}

// The hidden panels wait while pictures are decoded, so that the first
// screen's thumbnails never queue behind a panel's construction.
TEST_F(MainFixture, HiddenPanelsAreBuiltOnceThePicturesAreDecoded) {
  MainWindow* w = open_as("doctor");
  QSemaphore decoded;
  // The task sits in acquire() and keeps the decoding pool busy. The semaphore must outlive it,
  // and release() must come before the wait for the panels, which would otherwise run into its
  // time limit.
  pictures::decode_pool().start([&decoded] { decoded.acquire(); });  // a decoding that lasts until released
  QTest::qWait(300);  // the window on screen, many turns of the event loop
  // The first slot is skipped since the archive was built with the window.
  EXPECT_TRUE(std::all_of(w->panels().begin() + 1, w->panels().end(), [](const auto& s) { return bool(s.build); }));
  decoded.release();
  wait_for_panels(w);
}

// The first patient chosen in the top bar right after login is taken, also
// while the hidden panels are still being built one per turn of the event
// loop (before, a patient set meanwhile re-read the drop-down under the open
// list, and the click was lost).
TEST_F(MainFixture, TheFirstChoiceAfterLoginIsTaken) {
  const qint64 first = add_patient("甲", "M1");
  add_patient("乙", "M2");
  add_patient("丙", "M3");
  MainWindow* w = open_as("doctor");
  PatientPicker* picker = w->patient_picker();
  // The test means something only if panels are still waiting when the list is opened.
  ASSERT_FALSE(all_built(w));
  QTest::mouseClick(picker, Qt::LeftButton);
  QAbstractItemView* view = picker->popup();
  ASSERT_TRUE(view->isVisible());
  wait_for_panels(w);
  // The list must have stayed open while every hidden panel was built behind it.
  ASSERT_TRUE(view->isVisible());
  // Newest first, the rows are 丙, 乙, 甲, so index 2 is the patient added first.
  const QModelIndex row = view->model()->index(2, 0);
  ASSERT_EQ(row.data().toString(), "甲(M1)");
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
  EXPECT_EQ(app.current_patient_id(), first);
  EXPECT_EQ(picker->text(), "甲(M1)");
  EXPECT_FALSE(view->isVisible());
  // The archive's form has followed the choice made in the top bar.
  EXPECT_EQ(w->panels().front().container->findChild<QLineEdit*>("base_name")->text(), "甲");
}

// Arrows preview, Enter or a click chooses, Escape returns; passing through
// with Tab never chooses; typing finds by any part of name, number or phone.
TEST_F(MainFixture, TopBarChangesThePatientOnlyByADeliberateChoice) {
  const qint64 first = add_patient("甲", "M1");
  store::execute("UPDATE patients SET phone='13800001111' WHERE id=?", {first});
  const qint64 second = add_patient("乙", "M2");
  add_patient("丙", "M3");
  MainWindow* w = open_as("doctor");
  wait_for_panels(w);
  PatientPicker* picker = w->patient_picker();
  // This is 丙, the patient added last; the previews below must leave it current.
  const PatientId newest = app.current_patient_id();
  QAbstractItemView* view = picker->popup();
  picker->setFocus();
  QTest::keyClick(picker, Qt::Key_Down);  // opens the list
  ASSERT_TRUE(view->isVisible());
  // Opening the list steps on no row: the first Down reaches 丙 in row 0, the second 乙 in row 1.
  // The keys go to the view, which is the open popup.
  QTest::keyClick(view, Qt::Key_Down);
  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(picker->text(), "乙(M2)");  // previewed only
  EXPECT_EQ(app.current_patient_id(), newest);
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_FALSE(view->isVisible());
  // Escape gives the field back the label of the current patient, dropping the previewed one.
  EXPECT_EQ(picker->text(), "丙(M3)");
  EXPECT_EQ(app.current_patient_id(), newest);

  QTest::keyClick(picker, Qt::Key_Down);
  QTest::keyClick(view, Qt::Key_Down);
  QTest::keyClick(view, Qt::Key_Tab);  // passing through
  EXPECT_EQ(app.current_patient_id(), newest);
  EXPECT_EQ(picker->text(), "丙(M3)");

  picker->setFocus();
  picker->selectAll();
  // The letter occurs in all three case numbers, so nothing is narrowed down and Enter has no
  // single match to take.
  QTest::keyClicks(picker, "M");
  EXPECT_EQ(picker->matches()->rowCount(), 3);
  QTest::keyClick(view, Qt::Key_Return);  // several matches, none stepped on: no choice
  EXPECT_EQ(app.current_patient_id(), newest);
  QTest::keyClick(view, Qt::Key_Down);
  QTest::keyClick(view, Qt::Key_Down);
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_EQ(app.current_patient_id(), second);

  picker->setFocus();
  picker->selectAll();
  // These digits occur in 13800001111 but in none of the names or case numbers, so a match can
  // come only from the phone.
  QTest::keyClicks(picker, "0111");  // any part of the phone
  ASSERT_EQ(picker->matches()->rowCount(), 1);
  QTest::keyClick(view, Qt::Key_Return);  // the single match
  EXPECT_EQ(app.current_patient_id(), first);
  EXPECT_EQ(picker->text(), "甲(M1)");
  picker->selectAll();
  type_text(picker, "无此人");
  EXPECT_EQ(picker->matches()->rowCount(), 0);
  // With nothing found there is no row to choose, and Escape brings back the label of the patient
  // still current.
  QTest::keyClick(picker, Qt::Key_Escape);
  EXPECT_EQ(picker->text(), "甲(M1)");
}

// A change of patient while a form holds unsaved typing asks first; "no"
// keeps the patient and the typing.
TEST_F(MainFixture, UnsavedTypingIsNotDroppedWithoutAsking) {
  add_patient("甲", "M1");
  const qint64 second = add_patient("乙", "M2");
  MainWindow* w = open_as("doctor");
  wait_for_panels(w);
  QWidget* archive = w->panels().front().container;
  auto* phone = archive->findChild<QLineEdit*>("base_phone");
  ASSERT_NE(phone, nullptr);
  QTest::keyClicks(phone, "139");
  // The answer is scripted before the click because the question is asked, and answered, within
  // it.
  dialogs.answer(false);
  choose_in_top_bar(w, "甲(M1)");
  EXPECT_EQ(dialogs.last().kind, "confirm");
  EXPECT_EQ(dialogs.last().title, "切换患者");
  // The question names the panel that holds the unsaved typing.
  EXPECT_TRUE(dialogs.last().text.contains("建档"));
  EXPECT_EQ(app.current_patient_id(), second);
  EXPECT_EQ(phone->text(), "139");
  EXPECT_EQ(w->patient_picker()->text(), "乙(M2)");
  // The archive's own list asks the same and keeps the row of the patient.
  auto* list = archive->findChild<QTreeView*>("patient_tree");
  dialogs.answer(false);
  list->setCurrentIndex(list->model()->index(1, 0));
  EXPECT_EQ(app.current_patient_id(), second);
  // Row 0 is 乙, the current patient. The refused step had already moved the list to row 1, so the
  // selection has to be put back.
  EXPECT_EQ(ui::selected_row(list), 0);
  EXPECT_EQ(phone->text(), "139");
  // Saved typing is no reason to ask.
  archive->findChild<QPushButton*>("btn_save_base")->click();
  // Counted after the save, which shows a message of its own. From here on the number must not
  // grow.
  const size_t asked = dialogs.calls().size();
  choose_in_top_bar(w, "甲(M1)");
  EXPECT_EQ(dialogs.calls().size(), asked);
  EXPECT_NE(app.current_patient_id(), second);
  // Typing in a search field is no form's.
  type_text(archive->findChild<QLineEdit*>("patient_search"), "乙");
  // The search text 乙 typed just before is still in its field, yet the change goes through without
  // a question.
  choose_in_top_bar(w, "乙(M2)");
  EXPECT_EQ(dialogs.calls().size(), asked);
  EXPECT_EQ(app.current_patient_id(), second);
}

TEST_F(MainFixture, ChooserListsFullWidthLabelsSearchesAndSwitches) {
  const qint64 older = add_patient("测试", "M20240307090503");
  add_patient("新", "M20240307090504");
  MainWindow* w = open_as("doctor");
  QStringList shown;
  // Runs inside the dialog's own event loop, once the trigger below has opened it. shown is filled
  // there and compared after the dialog has closed.
  QTimer::singleShot(0, [&] {
    auto* dlg = qobject_cast<PatientChooser*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), "切换患者");
    for (int i = 0; i < dlg->list()->count(); ++i) shown << dlg->list()->item(i)->text();
    // The button without a selection does nothing.
    QTest::mouseClick(dlg->findChild<QPushButton*>("choose_button"), Qt::LeftButton);
    EXPECT_TRUE(dlg->isVisible());
    // Row 1 is the older patient; the newest, in row 0, is current already and choosing it would
    // prove no switch.
    dlg->list()->setCurrentRow(1);
    QTest::mouseClick(dlg->findChild<QPushButton*>("choose_button"), Qt::LeftButton);
  });
  trigger(w, "患者", "切换患者…");
  // The chooser writes the number in full-width parentheses, while the top bar uses plain ones for
  // the same patient.
  EXPECT_EQ(shown, (QStringList{"新（M20240307090504）", "测试（M20240307090503）"}));
  EXPECT_EQ(app.current_patient_id(), older);
  EXPECT_EQ(w->patient_picker()->text(), "测试(M20240307090503)");
  // Typed: Escape empties the field, Enter chooses the single match.
  QTimer::singleShot(0, [&] {
    auto* dlg = qobject_cast<PatientChooser*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    // The two case numbers end in 0503 and 0504, so these digits leave one row.
    QTest::keyClicks(dlg->search(), "0504");
    EXPECT_EQ(dlg->list()->count(), 1);
    // With text in the field, Escape only empties it and brings both rows back; the dialog stays
    // open for the next step.
    QTest::keyClick(dlg->search(), Qt::Key_Escape);
    EXPECT_EQ(dlg->search()->text(), "");
    EXPECT_EQ(dlg->list()->count(), 2);
    type_text(dlg->search(), "新");
    QTest::keyClick(dlg->search(), Qt::Key_Return);
  });
  trigger(w, "患者", "切换患者…");
  EXPECT_EQ(w->patient_picker()->text(), "新(M20240307090504)");
}

TEST_F(MainFixture, ChooserWithoutPatientsWarns) {
  MainWindow* w = open_as("doctor");
  // No timer is needed here: without patients a warning comes in place of the modal chooser, so
  // trigger() returns by itself.
  trigger(w, "患者", "切换患者…");
  EXPECT_EQ(dialogs.last().kind, "warn");
  EXPECT_EQ(dialogs.last().text, "暂无患者档案");
  EXPECT_FALSE(app.current_patient_id().has_value());
}

TEST_F(MainFixture, TheTimelineOpensForTheCurrentPatientFromThePatientMenu) {
  MainWindow* w = open_as("doctor");
  trigger(w, "患者", "病程时间轴…");
  EXPECT_EQ(dialogs.last().kind, "warn");
  EXPECT_EQ(dialogs.last().text, "请先选择患者");

  const qint64 pid = add_patient("林一", "M20240307090501");
  // The patient was inserted behind the window's back, so it is made current directly instead of
  // through the top bar or the archive.
  app.set_patient(pid);
  trigger(w, "患者", "病程时间轴…");
  // The timeline does not block trigger(). It is a window on its own but a child of the main
  // window, so findChild() reaches it and it is deleted together with its parent.
  auto* empty = w->findChild<TimelineWindow*>("timeline_window");
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->isWindow());
  EXPECT_TRUE(empty->isVisible());
  EXPECT_EQ(empty->windowTitle(), "病程时间轴 - 林一（M20240307090501）");
  EXPECT_TRUE(empty->layout().lanes.empty());

  // With records of every kind the next window shows every lane.
  store::execute("INSERT INTO detections (patient_id, visit_date, follicle_density) VALUES (?, '2024-01-10', 110)",
                 {pid});
  store::execute(
      "INSERT INTO images (patient_id, visit_date, image_type, image_path) VALUES (?, '2024-01-10', '皮肤镜', 'x.jpg')",
      {pid});
  store::execute("INSERT INTO treatments (patient_id, plan_name, start_date) VALUES (?, '方案', '2024-01-10')", {pid});
  store::execute("INSERT INTO medications (patient_id, name, start_date) VALUES (?, '药', '2024-01-10')", {pid});
  store::execute("INSERT INTO adherence (patient_id, date, medication_done) VALUES (?, '2024-01-11', 1)", {pid});
  store::execute("INSERT INTO efficacy (patient_id, satisfaction, eval_date) VALUES (?, 7, '2024-02-01')", {pid});
  store::execute(
      "INSERT INTO followups (patient_id, tier, due_date, status) VALUES (?, '常规随访', '2024-02-10', 'done')", {pid});
  trigger(w, "患者", "病程时间轴…");
  // The second trigger opens another window and leaves the first as it was, so there are two, and
  // the last in the list is the newer.
  const auto windows = w->findChildren<TimelineWindow*>("timeline_window");
  ASSERT_EQ(windows.size(), 2);
  // One row was added to each of seven tables, from detections to followups, and each gives a
  // lane.
  EXPECT_EQ(windows.back()->layout().lanes.size(), 7u);
}

TEST_F(MainFixture, LogViewerShowsTheNewest500) {
  // A single transaction spares a commit for each of the 620 rows. The detail column holds the
  // running number, by which the rows are recognised below.
  store::transaction([](store::Connection& c) {
    for (int i = 1; i <= 620; ++i)
      c.execute("INSERT INTO operation_logs (username, action, target, detail, ts) VALUES ('u', 'a', 't', ?, 'x')",
                {QString::number(i)});
  });
  MainWindow* w = open_as("doctor");
  trigger(w, "工具", "操作日志查看");
  auto* viewer = w->findChild<LogViewer*>();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->windowTitle(), "操作日志");
  EXPECT_EQ(viewer->table()->topLevelItemCount(), 500);
  EXPECT_EQ(viewer->table()->topLevelItem(0)->text(4), "620");
  // Newest first, 500 rows run from 620 down to 620 - 499 = 121. open_as() writes no log entry of
  // its own, or the numbers would shift.
  EXPECT_EQ(viewer->table()->topLevelItem(499)->text(4), "121");
  // The label counts the rows shown, not the 620 in the table.
  EXPECT_EQ(viewer->count_label()->text(), "共 500 条记录");
  EXPECT_EQ(viewer->table()->columnWidth(0), 150);
  EXPECT_EQ(viewer->table()->columnWidth(3), 90);
  // Escape closes it, as it does the other windows.
  QPointer<LogViewer> open(viewer);
  ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
  QTest::keyClick(viewer->table(), Qt::Key_Escape);
  // The viewer is deleted through a posted event; sending it now lets the QPointer turn null
  // before the check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(open);
}

TEST_F(MainFixture, BackupCopiesTheDatabaseAndLogsIt) {
  // The clock is fixed so that the name of the backup, built from date and time, can be written
  // out below.
  store::set_fixed_time(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 3)));
  add_patient("甲", "M1");
  if (!on_server()) {
    // An unusual mode is set on purpose: a copy that merely got default permissions would not
    // match it later.
    ASSERT_EQ(::chmod(QFile::encodeName(store::db_path()).constData(), 0640), 0);
  }
  MainWindow* w = open_as("doctor");
  // Read before the backup, because the log entry for it is written to this same database
  // afterwards.
  const QDateTime modified = QFileInfo(store::db_path()).lastModified();
  trigger(w, "工具", "数据备份");
  const QString copy = store::backup_dir() + "/hair_management_20240307_090503.db";
  ASSERT_EQ(dialogs.last().title, "备份成功");
  EXPECT_EQ(dialogs.last().text, "已备份至：\n" + copy);
  if (on_server()) {
    // The server's dump, in pg_dump's custom format, with the patients' rows.
    QProcess list;
    // With --list, pg_restore prints the table of contents of the dump and needs no connection to
    // the server.
    list.start("pg_restore", {"--list", copy});
    ASSERT_TRUE(list.waitForFinished(30000));
    EXPECT_EQ(list.exitCode(), 0);
    EXPECT_TRUE(list.readAllStandardOutput().contains("TABLE DATA public patients"));
    // The dump holds patients' data, so neither the group nor others may read it.
    EXPECT_EQ(QFileInfo(copy).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
  } else {
    store::Connection b(copy);
    EXPECT_EQ(b.query("PRAGMA integrity_check").front().text("integrity_check"), "ok");
    EXPECT_EQ(b.query("SELECT name FROM patients").front().text("name"), "甲");
    EXPECT_EQ(QFileInfo(copy).lastModified(), modified);
    EXPECT_EQ(QFileInfo(copy).permissions(), QFileInfo(store::db_path()).permissions());
  }
  // Hidden files are listed too, so a temporary or partial file left beside the copy would show up
  // here.
  EXPECT_EQ(QDir(store::backup_dir()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(copy).fileName()});
  const store::Record entry = store::query("SELECT * FROM operation_logs ORDER BY id DESC").front();
  EXPECT_EQ(entry.text("action"), "数据备份");
  EXPECT_EQ(entry.text("detail"), copy);
}

TEST_F(MainFixture, BackupFailureWarnsAndLogsNothing) {
  MainWindow* w = open_as("doctor");
  // A file where the backup folder should be makes the copy fail.
  QFile blocker(store::backup_dir());
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  trigger(w, "工具", "数据备份");
  EXPECT_EQ(dialogs.last().kind, "warn");
  EXPECT_EQ(dialogs.last().title, "备份失败");
  // What failed and where, in the user's language, then the system's words.
  const QStringList lines = dialogs.last().text.split('\n');
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], "数据库未能备份到文件夹 " + QDir::toNativeSeparators(store::backup_dir()) + "。");
  // The prefix is five characters long, so a size above 5 means that the system's own words do
  // follow it.
  EXPECT_TRUE(lines[1].startsWith("系统提示：") && lines[1].size() > 5) << lines[1].toStdString();
  EXPECT_TRUE(store::query("SELECT * FROM operation_logs WHERE action='数据备份'").empty());
  if (on_server()) return;  // the rest is about the SQLite file
  // Without a database file there is nothing to copy.
  QFile::remove(store::db_path());
  // The blocking file is still in place, yet the message is about the database: a missing database
  // is reported before the folder matters.
  trigger(w, "工具", "数据备份");
  EXPECT_EQ(dialogs.last().text, "数据库文件不存在");
}

// Stands in for one of the server's client programs: writes a partial dump
// where it was told to, says why it fails, and fails.
void fake_client(const QString& dir, const char* name) {
  QFile f(dir + "/" + name);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The loop looks for the --file= argument, strips that prefix and writes to the path left over.
  // The message begins with the name the script was called by, so one text serves for both
  // programs.
  f.write(
      "#!/bin/sh\n"
      "for a; do case \"$a\" in --file=*) echo partial > \"${a#--file=}\";; esac; done\n"
      "echo \"$(basename \"$0\"): error: connection to server lost\" >&2\n"
      "exit 1\n");
  // Closed before anything runs it, since Linux refuses to execute a file that is open for
  // writing.
  f.close();
  ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

TEST_F(MainFixture, AServerBackupThatCannotBeMadeOrCheckedLeavesNoFile) {
  if (!on_server()) GTEST_SKIP() << "the server's backup";
  MainWindow* w = open_as("doctor");
  const QByteArray path = qgetenv("PATH");
  // Stays empty. As the whole PATH it makes sure that neither program can be found.
  QTemporaryDir bin;
  const struct {
    const char* what;
    const char* fake;  // nullptr: neither program on the path
    const char* says;
  } cases[] = {
      {"pg_dump fails", "pg_dump", "pg_dump: error: connection to server lost"},
      {"the dump does not read back", "pg_restore", "pg_restore: error: connection to server lost"},
      {"no pg_dump", nullptr, "未找到 PostgreSQL 的备份程序 pg_dump"},
  };
  for (const auto& c : cases) {
    QTemporaryDir fakes;
    if (c.fake) fake_client(fakes.path(), c.fake);
    // The folder with the fake stands before the real path, so just the named program is replaced.
    // In the second case the real pg_dump writes a dump and the fake pg_restore then fails to read
    // it back.
    qputenv("PATH", c.fake ? fakes.path().toLocal8Bit() + ":" + path : bin.path().toLocal8Bit());
    dialogs.clear();
    trigger(w, "工具", "数据备份");
    // Put back before the checks, so that the next round and later tests start with the real path.
    qputenv("PATH", path);
    EXPECT_EQ(dialogs.last().title, "备份失败") << c.what;
    EXPECT_TRUE(dialogs.last().text.contains(c.says)) << c.what << ": " << dialogs.last().text.toStdString();
    // The fake pg_dump has written a partial file, and in the second case a whole dump was made;
    // both must have been removed.
    EXPECT_TRUE(QDir(store::backup_dir()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << c.what;
  }
  EXPECT_TRUE(store::query("SELECT * FROM operation_logs WHERE action='数据备份'").empty());
}

// QDesktopServices calls its handler by the slot's name, which needs the meta-object. This is why
// the class has Q_OBJECT and the moc output is included at the end.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public Q_SLOTS:
  void open(const QUrl& u) { urls << u; }
};

TEST_F(MainFixture, HelpAboutWebsiteAndExit) {
  MainWindow* w = open_as("doctor");
  UrlCatcher catcher;
  // While this is set, https links go to the catcher and no browser is opened. It is unset right
  // after the trigger, before the catcher goes out of scope.
  QDesktopServices::setUrlHandler("https", &catcher, "open");
  trigger(w, "帮助", "🌐 访问官网");
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(catcher.urls.size(), 1);
  EXPECT_EQ(catcher.urls.front().toString(), "https://www.karvelle.com");
  trigger(w, "帮助", "使用说明");
  EXPECT_EQ(dialogs.last().title, "使用说明");
  EXPECT_TRUE(dialogs.last().text.startsWith("【Folivra 使用说明】\n\n1. "));
  EXPECT_TRUE(dialogs.last().text.endsWith("\n\n详细文档见 README.md。"));
  trigger(w, "帮助", "关于系统");
  // section() returns everything from the sixth line on, so the match also shows that this line is
  // the last.
  EXPECT_EQ(dialogs.last().text.section('\n', 5), "技术支持 https://www.karvelle.com");

  // The button and the closing of the window are two ways out, and each must run the exit and
  // write its own log entry. The window outlives the first because the replaced exit_process only
  // counts.
  QTest::mouseClick(w->findChild<QPushButton*>("btn_exit"), Qt::LeftButton);
  w->close();
  EXPECT_EQ(exits, 2);
  EXPECT_EQ(store::query("SELECT * FROM operation_logs WHERE action='退出系统'").size(), 2u);
}

#include "test_main_window.moc"
