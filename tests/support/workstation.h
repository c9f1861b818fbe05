#pragma once
#include <gtest/gtest.h>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "gui/kit/dialogs.h"
#include "support/temp_home.h"

class AppState;
class MainWindow;
class ScriptedDialogs;

// Another workstation on the test's server database: the test program
// itself, started again as a child process in workstation mode, with a data
// folder of its own. It runs the real main window offscreen, logged in as
// the given account, and obeys one command per line on its standard input,
// each a JSON array (name, then arguments), answering one JSON object per
// line ({"ok": true, "value": …} or {"ok": false, "error": "…"}).
//
// Widgets are named by objectName and looked for in the shown panel first,
// then in the main window, then in the other visible windows.
class Workstation {
 public:
  // Starts the child and waits until its main window has built every panel.
  // Fails the test (and leaves running() false) when it does not come up.
  explicit Workstation(const QString& database_url, const QString& username = QStringLiteral("admin"));
  ~Workstation();
  Workstation(const Workstation&) = delete;
  Workstation& operator=(const Workstation&) = delete;

  bool running() const { return process_.state() == QProcess::Running; }

  // Sends one command and returns its answer's value. An error answer, or
  // none within the timeout, fails the test and returns null.
  nlohmann::json send(const QString& name, const QStringList& args = {}, int timeout_ms = 10000);
  // The same, answering the error text instead of failing (empty when the
  // command succeeded).
  QString send_expecting_error(const QString& name, const QStringList& args = {});

  // What a user does: show a panel by its navigation caption ("随访管理"),
  // choose the current patient (through the patient check as the archive's
  // list does), type into an entry, text area or drop-down (replacing what
  // it held), click a button, choose a row of a list or table.
  void show_panel(const QString& caption) { send(QStringLiteral("panel"), {caption}); }
  void choose_patient(qint64 id) { send(QStringLiteral("patient"), {QString::number(id)}); }
  void type(const QString& object_name, const QString& text) { send(QStringLiteral("type"), {object_name, text}); }
  void click(const QString& object_name) { send(QStringLiteral("click"), {object_name}); }
  void select_row(const QString& object_name, int row) {
    send(QStringLiteral("select"), {object_name, QString::number(row)});
  }
  // What the user sees: a widget's text (label, entry, button, drop-down,
  // text area), whether it is visible, the rows of a list or table (each
  // row's cells as shown, top-level rows only).
  QString text(const QString& object_name);
  bool visible(const QString& object_name);
  std::vector<QStringList> rows(const QString& object_name);
  // Whether the shown panel holds typing not saved.
  bool holds_unsaved_typing();

  // Queues the answer to the next dialog (bool for a question, text for a
  // prompt or file dialog); unanswered questions get yes, prompts cancel.
  void answer(const QVariant& v);
  // The dialogs shown since the last call, oldest first.
  std::vector<ui::DialogCall> dialogs();

  // Polls `probe` (which may send commands) until it returns true or the
  // time is up; returns whether it did. For what reaches this workstation
  // from another one.
  static bool wait_until(const std::function<bool()>& probe, int timeout_ms = 5000);

 private:
  QTemporaryDir dir_;
  QProcess process_;
  QByteArray pending_;
  bool read_line(QByteArray& line, int timeout_ms);
};

// Two workstations, "甲" and "乙", on one fresh seeded server database,
// logged in as the given accounts (both admin unless a test says otherwise
// through accounts()). Skipped on SQLite, where one data folder admits one
// program. The test process keeps its own connection for arranging rows
// and checking what was written.
class TwoWorkstations : public SeededHome {
 protected:
  void SetUp() override;
  void TearDown() override;
  virtual std::pair<QString, QString> accounts() const { return {QStringLiteral("admin"), QStringLiteral("admin")}; }
  std::unique_ptr<Workstation> a, b;
};

// The child side. What a workstation command gets: the application state
// and main window of the child, and the dialogs it has recorded.
struct WorkstationContext {
  AppState& app;
  MainWindow& window;
  ScriptedDialogs& dialogs;
  // The widget of that objectName, as described above; throws when none.
  QWidget* widget(const QString& object_name) const;
};

// A command of the child: its arguments as sent; its answer's value; an
// exception becomes an error answer.
using WorkstationCommand = std::function<nlohmann::json(WorkstationContext&, const QStringList& args)>;

// Adds a command to the child's set, for scenarios that need more than the
// common ones above. Register before main runs (a static in the test's file):
//   static const bool registered = add_workstation_command("name", fn);
bool add_workstation_command(const QString& name, WorkstationCommand fn);

// In the child (started with --workstation): runs the workstation until its
// standard input closes and returns the exit status; otherwise none.
std::optional<int> run_workstation_if_asked(int argc, char** argv);
