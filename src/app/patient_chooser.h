#pragma once
#include <QDialog>
#include <memory>
#include <vector>

#include "core/archive/patient_search.h"
#include "gui/shell/app_state.h"

class QLineEdit;
class QListWidget;

// The modal "切换患者" dialog: one line per patient, newest first, and a
// search field over it (name, case number, phone or ID number): Enter with a
// single match chooses it, Escape empties the field (and closes the dialog
// when it is empty).
class PatientChooser : public QDialog {
  Q_OBJECT
 public:
  PatientChooser(std::shared_ptr<const archive::PatientIndex> patients, QWidget* owner);
  PatientId chosen() const { return chosen_; }
  QListWidget* list() const { return list_; }
  QLineEdit* search() const { return search_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void pick();
  void filter();

  std::shared_ptr<const archive::PatientIndex> patients_;
  QLineEdit* search_;
  QListWidget* list_;
  PatientId chosen_;
};
