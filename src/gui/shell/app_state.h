#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/store/db.h"

class QApplication;

// Flushes both standard streams, lets the data folder go and ends the
// process at once, status 0.
[[noreturn]] void hard_exit();

using PatientId = std::optional<qint64>;

// The one application-state object every window and panel shares.
class AppState : public QObject {
  Q_OBJECT
 public:
  explicit AppState(QApplication* root_window) : root(root_window) {}

  QApplication* root;
  std::optional<store::Record> user;
  QPointer<QWidget> main_win;
  QPointer<QWidget> login_win;
  // How the windows end the process; tests replace it to stay alive.
  std::function<void()> exit_process = hard_exit;

  void set_user(const store::Record& u) { user = u; }
  // The current patient: none when no patient is chosen.
  PatientId current_patient_id() const { return current_patient_id_; }
  // The one way to change it: stores pid and tells every listener, even
  // when pid was already current (the main window re-reads its list then).
  void set_patient(PatientId pid);
  // A deliberate choice of patient (the top bar, the chooser, the archive's
  // list, a follow-up row): when pid is not already current, asks
  // `may_leave_patient` first (the main window: no form holds unsaved
  // typing, or the user agrees to drop it). Returns whether pid is current.
  bool choose_patient(qint64 pid);
  std::function<bool()> may_leave_patient;
  // Held while the patient lists' index is kept ready (from the first
  // screen after login on).
  std::shared_ptr<void> patients_kept;
  // Asks the main window to show the named panel.
  void request_panel(const QString& name) { Q_EMIT panel_requested(name); }
  void show_login();
  // A login whose password is still being checked: the main window is built
  // hidden for the account meanwhile (its role's pages and menus, the newest
  // patient current), so that the check and the building overlap. The
  // account is the user only while the window is built.
  void prepare_main(const store::Record& account);
  // The password did not match: the prepared window goes, and the current
  // patient is again the one before it.
  void drop_prepared_main();
  // Logs the login of `user` and shows the main window: the prepared one
  // when it was built for the user's account and role, else one built now.
  void show_main();

 Q_SIGNALS:
  void patient_changed(PatientId pid);
  void panel_requested(const QString& name);

 private:
  PatientId current_patient_id_;
  QPointer<QWidget> prepared_main_;
  std::optional<store::Record> prepared_for_;
  PatientId before_prepared_;
};
