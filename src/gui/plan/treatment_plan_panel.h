#pragma once
#include <QList>

#include "gui/shell/base_panel.h"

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
// belongs to no patient: showing the panel renews only the choices.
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
};
