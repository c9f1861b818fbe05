#pragma once
#include <QString>
#include <memory>
#include <optional>

#include "gui/shell/base_panel.h"
#include "gui/shell/record_actions.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace ui {
class RowsModel;
}

// The work panel "用药依从": in three equal columns the current patient's
// medication plan, daily adherence check-ins with the month's adherence
// rate, and adverse reactions.
//
// Controls carry stable object names for tests and automation:
// "med_name", "med_route", "med_dose", "med_course", "med_contraindication",
// "med_note", "btn_save_med", "med_tree"; "adh_date", "adh_med", "adh_care",
// "adh_sleep", "btn_save_adh", "btn_show_rate", "adh_rate", "adh_tree";
// "adv_symptom", "adv_severity", "adv_date", "adv_note", "btn_save_adv",
// "adv_tree"; under each list "btn_amend_{med,adh,adv}",
// "btn_void_{med,adh,adv}", "btn_{med,adh,adv}_history", "btn_stop_med" and
// "btn_undo_stop_med".
class MedicationPanel : public BasePanel {
  Q_OBJECT
 public:
  MedicationPanel(QWidget* container, AppState& app);

  // Takes the drug names afresh (keeping the typed name) and re-reads both
  // lists. Another patient than the one shown last empties the rate; no
  // patient empties both lists, so no patient's figures stay on show under
  // another.
  void refresh() override;
  void save_med();
  void save_adh();
  void show_rate();
  void save_adv();
  // "停药" asks the stop date and reason for the selected medication;
  // "撤销停药" takes a mistaken stop back, asking why.
  void stop_med();
  void undo_stop_med();

 private:
  void build_medications(QWidget* col);
  void build_adherence(QWidget* col);
  void build_reactions(QWidget* col);
  // The text trimmed; none (after the warning "必填" / `missing`) when that
  // leaves nothing.
  std::optional<QString> required_text(const QString& typed, const QString& missing);
  // The date typed in `e`, today when empty; none (after a warning) when it
  // is not a date text.
  std::optional<QString> typed_date(const QLineEdit* e);

  QComboBox* name_ = nullptr;
  QLineEdit* route_ = nullptr;
  QLineEdit* dose_ = nullptr;
  QLineEdit* course_ = nullptr;
  QLineEdit* contraindication_ = nullptr;
  QLineEdit* note_ = nullptr;
  ui::RowsModel* med_model_ = nullptr;
  QTreeView* med_tree_ = nullptr;
  std::unique_ptr<record_actions::AmendForm> med_amend_;

  QLineEdit* adh_date_ = nullptr;
  QComboBox* adh_med_ = nullptr;
  QComboBox* adh_care_ = nullptr;
  QComboBox* adh_sleep_ = nullptr;
  QLabel* rate_ = nullptr;
  ui::RowsModel* adh_model_ = nullptr;
  std::unique_ptr<record_actions::AmendForm> adh_amend_;

  QLineEdit* symptom_ = nullptr;
  QComboBox* severity_ = nullptr;
  QLineEdit* adv_date_ = nullptr;
  QLineEdit* adv_note_ = nullptr;
  ui::RowsModel* adv_model_ = nullptr;
  std::unique_ptr<record_actions::AmendForm> adv_amend_;

  // The patient whose figures are on show.
  PatientId shown_;
};
