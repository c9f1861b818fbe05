#include "gui/shell/app_state.h"

#include <cstdio>
#include <cstdlib>

#include "core/store/data_lock.h"

void AppState::set_patient(PatientId pid) {
  current_patient_id_ = pid;
  Q_EMIT patient_changed(pid);
}

bool AppState::choose_patient(qint64 pid) {
  if (current_patient_id_ == pid) return true;
  if (may_leave_patient && !may_leave_patient()) return false;
  set_patient(pid);
  return true;
}

void hard_exit() {
  std::fflush(stdout);
  std::fflush(stderr);
  // The toolkit's own shut-down can hang; every write is already committed.
  // _Exit skips what atexit would do: the data folder is let go here.
  store::release_folder_lock();
  std::_Exit(0);
}
