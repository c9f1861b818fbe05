#pragma once
#include <QFrame>
#include <QString>
#include <functional>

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
  // The current patient when one is chosen and still exists. Otherwise warns
  // "提示" / no_patient_text (none chosen) or that the patient no longer
  // exists (deleted since it was chosen), and returns none. Every write of
  // a panel asks this first and writes and logs nothing on none.
  PatientId require_patient(const QString& no_patient_text = QStringLiteral("请先选择患者"));

  // Runs a database write. A failing statement is shown as a warning
  // (title; prefix + the database's message) and false is returned, so that
  // nothing that failed is reported as saved.
  bool db_write(const std::function<void()>& write, const QString& title = QStringLiteral("数据库错误"),
                const QString& prefix = {});

  AppState& app;
};
