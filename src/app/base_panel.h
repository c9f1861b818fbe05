#pragma once
#include <QFrame>

#include "app/app_state.h"

// The contract of every work panel: built into its container with the
// shared AppState, asked for the current patient when needed, re-reads what
// it shows in refresh() each time it is shown.
class BasePanel : public QFrame {
  Q_OBJECT
 public:
  BasePanel(QWidget* container, AppState& app);
  PatientId pid() const { return app.current_patient_id; }
  virtual void refresh() {}

 protected:
  AppState& app;
};
