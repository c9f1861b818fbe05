#include "gui/shell/app_state.h"

#include <cstdio>
#include <cstdlib>

void AppState::set_patient(PatientId pid) {
  current_patient_id = pid;
  if (auto* listener = dynamic_cast<PatientListener*>(main_win.data())) listener->sync_patient(pid);
}

void hard_exit() {
  std::fflush(stdout);
  std::fflush(stderr);
  // The toolkit's own shut-down can hang; every write is already committed.
  std::_Exit(0);
}
