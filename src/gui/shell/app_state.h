#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/store/db.h"

class QApplication;

// Flushes both standard streams, lets the data folder go and ends the
// process at once, status 0.
[[noreturn]] void hard_exit();

using PatientId = std::optional<qint64>;

// Told when the current patient is set through AppState (the main window).
class PatientListener {
 public:
  virtual ~PatientListener() = default;
  virtual void sync_patient(PatientId pid) = 0;
};

// The one application-state object every window and panel shares.
class AppState {
 public:
  explicit AppState(QApplication* root) : root(root) {}

  QApplication* root;
  std::optional<store::Record> user;
  PatientId current_patient_id;
  QPointer<QWidget> main_win;
  QPointer<QWidget> login_win;
  // How the windows end the process; tests replace it to stay alive.
  std::function<void()> exit_process = hard_exit;

  void set_user(const store::Record& u) { user = u; }
  // Makes pid current and lets the main window re-read its patient list.
  void set_patient(PatientId pid);
  void show_login();
  void show_main();
};
