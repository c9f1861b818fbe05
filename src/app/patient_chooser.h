#pragma once
#include <QDialog>

#include "core/store/db.h"
#include "gui/shell/app_state.h"

class QListWidget;

// The modal "切换患者" dialog: one line per patient, newest first.
class PatientChooser : public QDialog {
  Q_OBJECT
 public:
  PatientChooser(const store::Records& patients, QWidget* owner);
  PatientId chosen() const { return chosen_; }
  QListWidget* list() const { return list_; }

 private:
  void pick();

  QListWidget* list_;
  PatientId chosen_;
};
