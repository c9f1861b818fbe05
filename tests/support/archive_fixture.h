/*
 * Prepares the application state for each test and leaves building the panel to open(), which a
 * test calls before any helper that looks widgets up below the panel. Those helpers find widgets
 * by object name and send them input, with settle() waiting until thumbnails are decoded.
 * add_patient and add_image bypass the widgets and write straight to the database, and add_image
 * also writes the picture file its row points to.
 */
#pragma once
// A patient archive panel on the offscreen platform, with a logged-in doctor,
// scripted dialogs and helpers to act on it as a user would.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>
#include <memory>

#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "gui/archive/gallery_view.h"
#include "gui/archive/patient_archive_panel.h"
#include "gui/shell/app_state.h"
#include "support/find_child.h"
#include "support/scripted_dialogs.h"
#include "support/temp_home.h"

class ArchivePanelTest : public SeededHome {
 protected:
  void SetUp() override {
    SeededHome::SetUp();
    store::set_fixed_time(QDateTime(QDate(2024, 3, 1), QTime(9, 30, 15)));
    // The cast gives null unless the running application is a QApplication, so the test program
    // must create one before the tests run.
    app = std::make_unique<AppState>(qobject_cast<QApplication*>(QCoreApplication::instance()));
    // at(0) needs a row, so the seeded data must hold at least one doctor; the one with the lowest
    // id is logged in.
    app->set_user(store::query(QStringLiteral("SELECT * FROM users WHERE role='doctor' ORDER BY id LIMIT 1")).at(0));
  }
  void TearDown() override {
    // The panel is deleted with the window it was built into, so only the pointer is cleared here.
    // The windows go before app, because the panel was built with a reference to it.
    panel = nullptr;
    window.reset();
    main_win.reset();
    app.reset();
    SeededHome::TearDown();
  }

  // Builds the panel into a shown window of the given size.
  PatientArchivePanel* open(QSize size = {1400, 900}, bool show = true) {
    // A second open() destroys the previous window and its panel here, so pointers to widgets
    // found earlier no longer hold.
    window = std::make_unique<QWidget>();
    window->resize(size);
    panel = new PatientArchivePanel(window.get(), *app);
    // Without show no events are processed and no thumbnails awaited, yet find() still works, as
    // it follows the object tree and not visibility.
    if (show) {
      window->show();
      QApplication::processEvents();
      settle();
    }
    return panel;
  }
  // Lets the gallery show every thumbnail it is decoding.
  void settle() const {
    // qWaitFor keeps the event loop running while it waits. After 10 seconds the test is marked
    // failed but carries on.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !panel->gallery()->decoding(); }, 10000));
    QApplication::processEvents();  // and lay the cells out around them
  }

  template <typename W>
  W* find(const QString& name) const {
    // A missing widget throws, which is why the helpers below use the result without a null check.
    return find_child<W>(panel, name);
  }
  void type(const QString& field, const QString& text) {
    QLineEdit* e = find<QLineEdit>(field);
    e->selectAll();
    e->del();
    // Key presses carrying the characters, as an input method delivers them
    // (QTest::keyClicks knows ASCII keys only).
    for (const QChar ch : text) {
      // The key code is 0, so only the text carries the character. A character outside the basic
      // plane arrives as two presses, one for each half of its surrogate pair.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(e, &press);
    }
    // Fails when the field refused or altered a character, for instance through a validator or a
    // length limit.
    EXPECT_EQ(e->text(), text);
  }
  QString text(const QString& field) const { return find<QLineEdit>(field)->text(); }
  // QPushButton::click() also works on a button that is not shown, but does nothing on a disabled
  // one.
  void click(const QString& button) { find<QPushButton>(button)->click(); }
  void choose(const QString& combo, const QString& item) {
    QComboBox* cb = find<QComboBox>(combo);
    const int at = cb->findText(item);
    ASSERT_GE(at, 0) << item.toStdString();
    // Choosing the item that is already current emits no index change.
    cb->setCurrentIndex(at);
  }
  QString combo(const QString& name) const {
    QComboBox* cb = find<QComboBox>(name);
    // With no item selected an editable drop-down could still return typed text, so index -1 is
    // reported as empty.
    return cb->currentIndex() < 0 ? QString() : cb->currentText();
  }
  QTreeView* tree() const { return find<QTreeView>(QStringLiteral("patient_tree")); }
  // Clicks the list row showing the case number.
  void click_patient(const QString& patient_no) {
    QTreeView* t = tree();
    for (int r = 0; r < t->model()->rowCount(); ++r) {
      const QModelIndex idx = t->model()->index(r, 0);
      if (idx.data().toString() == patient_no) {
        // visualRect is in viewport coordinates, so a row out of view must be scrolled in first or
        // the click would miss it.
        t->scrollTo(idx);
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(idx).center());
        return;
      }
    }
    ADD_FAILURE() << "no row " << patient_no.toStdString();
  }
  QStringList list_numbers() const {
    QStringList out;
    for (int r = 0; r < tree()->model()->rowCount(); ++r) out << tree()->model()->index(r, 0).data().toString();
    return out;
  }

  // Patients with a given id are stored as '女' and those without as '男', which matters to tests
  // that filter or show gender.
  static qint64 add_patient(const QString& no, const QString& name, std::optional<qint64> id = {}) {
    if (id)
      return store::execute(QStringLiteral("INSERT INTO patients (id, patient_no, name, gender) VALUES (?,?,?,'女')"),
                            {*id, no, name});
    return store::execute(QStringLiteral("INSERT INTO patients (patient_no, name, gender) VALUES (?,?,'男')"),
                          {no, name});
  }
  // The query must name its number n, as in SELECT COUNT(*) AS n FROM images.
  static qint64 count(const QString& sql, const store::Params& params = {}) {
    return *store::query(sql, params).at(0).integer(QStringLiteral("n"));
  }
  static QString write_image(const QString& path, QSize size, const char* format = "JPG") {
    // QImage::save does not create missing folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(200, 120, 80));
    EXPECT_TRUE(img.save(path, format)) << path.toStdString();
    return path;
  }
  // An image row for the patient whose file is written into the archive.
  qint64 add_image(qint64 pid, const QString& date, const QString& type, QSize size = {64, 48},
                   const QString& note = {}) {
    // The counter runs across patients, so no file name repeats within a test: p3_1.jpg may be
    // followed by p4_2.jpg.
    const QString path = QDir(store::image_dir()).filePath(QStringLiteral("p%1_%2.jpg").arg(pid).arg(++serial_));
    write_image(path, size);
    return store::execute(QStringLiteral("INSERT INTO images (patient_id, visit_date, image_type, image_path, note) "
                                         "VALUES (?,?,?,?,?)"),
                          {pid, date, type, path, note});
  }

  std::unique_ptr<AppState> app;
  std::unique_ptr<QWidget> window;
  std::unique_ptr<QWidget> main_win;
  PatientArchivePanel* panel = nullptr;
  ScriptedDialogs dialogs;
  int serial_ = 0;
};
