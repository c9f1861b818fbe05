/*
 * Drives one panel through the widgets a user would touch and lets a test read back tables,
 * dialogs and log entries. SetUp prepares the database, the clock and the login but shows nothing:
 * a test calls open() before select(), find() without a root, or the helpers built on it. The
 * panel is given a reference to the AppState, so TearDown destroys the window first, then the
 * state, and only then lets the base class close the store.
 */
#pragma once
// A work panel on the offscreen platform with a logged-in doctor, a fixed
// clock and scripted dialogs, and helpers to act on it as a user would.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <memory>

#include "core/store/clock.h"
#include "core/store/db.h"
#include "gui/kit/rows_model.h"
#include "gui/kit/widgets.h"
#include "gui/shell/app_state.h"
#include "support/find_child.h"
#include "support/qt_printers.h"
#include "support/scripted_dialogs.h"
#include "support/temp_home.h"

// Panel needs a constructor taking a parent widget and the AppState, and a refresh() method.
template <typename Panel>
class WorkflowFixture : public SeededHome {
 protected:
  void SetUp() override {
    SeededHome::SetUp();
    store::set_fixed_time(QDateTime(QDate(2024, 3, 1), QTime(9, 30, 15)));
    app = std::make_unique<AppState>(qobject_cast<QApplication*>(QCoreApplication::instance()));
    app->set_user(store::query(QStringLiteral("SELECT * FROM users WHERE username='doctor'")).at(0));
  }
  void TearDown() override {
    window.reset();
    app.reset();
    SeededHome::TearDown();
  }

  // A second call replaces the window and deletes the earlier panel with it. Processing events
  // lets the show and layout take effect before anything is clicked.
  Panel* open(QSize size = {1100, 760}) {
    window = std::make_unique<QWidget>();
    window->resize(size);
    panel = new Panel(window.get(), *app);
    window->show();
    QApplication::processEvents();
    return panel;
  }

  // Searches the panel unless `in` gives another root, such as a separate window.
  template <typename W>
  W* find(const QString& name, QObject* in = nullptr) const {
    return find_child<W>(in ? in : panel, name);
  }
  // Types into an entry key by key, as an input method delivers characters.
  static void type_into(QLineEdit* e, const QString& text) {
    e->setFocus();
    e->selectAll();
    e->del();
    for (const QChar ch : text) {
      // Key code 0 with the character as its text: the entry inserts the text, so characters
      // without a key of their own work too.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(e, &press);
    }
  }
  void type(const QString& field, const QString& text) { type_into(find<QLineEdit>(field), text); }
  void click(const QString& button, QObject* in = nullptr) { find<QPushButton>(button, in)->click(); }
  // Chooses the item of a drop-down by its text.
  void choose(const QString& combo, const QString& item) {
    QComboBox* cb = find<QComboBox>(combo);
    ASSERT_NE(cb, nullptr);
    const int at = cb->findText(item);
    ASSERT_GE(at, 0) << item.toStdString();
    // This does not emit activated, which Qt keeps for a choice made by the user.
    cb->setCurrentIndex(at);
  }
  // Makes pid current and refreshes the panel, as the main window does.
  void select(PatientId pid) {
    app->set_patient(pid);
    panel->refresh();
  }
  // Clicks a table row, then (when asked) double-clicks it.
  static void click_row(QTreeView* t, int row, bool twice = false) {
    const QModelIndex idx = t->model()->index(row, 0);
    // A row outside the viewport has a rectangle the click would miss, so it is scrolled into view
    // first.
    t->scrollTo(idx);
    const QPoint at = t->visualRect(idx).center();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, at);
    if (twice) QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, at);
  }
  static QStringList column(const QTreeView* t, int col) {
    QStringList out;
    for (int r = 0; r < t->model()->rowCount(); ++r) out << t->model()->index(r, col).data().toString();
    return out;
  }
  bool has_call(const QString& kind, const QString& title, const QString& text) const {
    for (const auto& c : dialogs.calls())
      if (c.kind == kind && c.title == title && c.text == text) return true;
    return false;
  }
  static qint64 add_patient(qint64 id, const QString& name) {
    return store::execute(QStringLiteral("INSERT INTO patients (id, patient_no, name) VALUES (?,?,?)"),
                          {id, QStringLiteral("M%1").arg(id), name});
  }
  // A table name cannot be a bound parameter, so it is put into the statement as it stands; COUNT
  // gives one row even for an empty table.
  static qint64 count(const QString& table) {
    return *store::query(QStringLiteral("SELECT COUNT(*) AS n FROM %1").arg(table)).at(0).integer(QStringLiteral("n"));
  }
  struct LogEntry {
    QString action, target, detail;
    // Lets a test compare a whole list of entries with the expected one.
    bool operator==(const LogEntry&) const = default;
  };
  static std::vector<LogEntry> log_entries(const QString& action) {
    std::vector<LogEntry> out;
    for (const auto& r : store::query(
             QStringLiteral("SELECT action, target, detail FROM operation_logs WHERE action=? ORDER BY id"), {action}))
      out.push_back(
          {r.text(QStringLiteral("action")), r.text(QStringLiteral("target")), r.text(QStringLiteral("detail"))});
    return out;
  }

  std::unique_ptr<AppState> app;
  std::unique_ptr<QWidget> window;
  // Owned by window as its child; valid from open() until window is reset or replaced.
  Panel* panel = nullptr;
  // Built with the fixture, so it is in place before SetUp creates the AppState.
  ScriptedDialogs dialogs;
};
