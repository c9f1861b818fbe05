#pragma once
#include <QList>
#include <memory>

#include "gui/shell/base_panel.h"
#include "gui/shell/record_actions.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QTreeView;
namespace ui {
class RowsModel;
}

// "诊疗方案": a standard plan from the library, adjusted with ready-made
// items or free text, saved as a new plan of the current patient. The form
// belongs to no patient: showing the panel renews the choices and the list
// of the current patient's plans ("plan_list"), where "修改…" fills the form
// with a saved plan to amend it (btn_amend_plan, btn_void_plan,
// btn_plan_history).
class TreatmentPlanPanel : public BasePanel {
  Q_OBJECT
 public:
  TreatmentPlanPanel(QWidget* container, AppState& app);

  void refresh() override;
  void load_plan();
  void save();

 private:
  void build_library(QWidget* body, QBoxLayout* body_lay);
  void build_fields(QWidget* page, QBoxLayout* lay);
  void build_detail_groups(QWidget* page, QBoxLayout* lay);
  void build_detail_editor(QWidget* page, QBoxLayout* lay);
  void build_start_and_save(QWidget* page, QBoxLayout* lay);
  void _append_detail(QComboBox* group);
  void _clear_detail();
  void _fit_library_width();
  void _fill_plan_list();
  void _reset_form();

  QWidget* library_column_ = nullptr;
  QTreeView* library_ = nullptr;
  ui::RowsModel* library_model_ = nullptr;
  QLineEdit* name_ = nullptr;
  QComboBox* stage_ = nullptr;
  QCheckBox* custom_ = nullptr;
  QLineEdit* reason_ = nullptr;
  QList<QComboBox*> groups_;  // one per detail group, in the groups' order
  QPlainTextEdit* detail_ = nullptr;
  QLineEdit* start_date_ = nullptr;
  QTreeView* plans_ = nullptr;
  std::unique_ptr<record_actions::AmendForm> amend_;
};
