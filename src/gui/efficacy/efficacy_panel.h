#pragma once
#include <QPointer>
#include <memory>

#include "gui/shell/base_panel.h"
#include "gui/shell/record_actions.h"

class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QTreeView;

// The work panel "疗效评估": one efficacy evaluation of the current patient
// at a time (period, three improvement texts, satisfaction 0–10 and a
// conclusion), beside the patient's satisfaction trend.
//
// Controls carry stable object names for tests and automation:
// "eff_period", "eff_regrowth", "eff_inflammation", "eff_symptom",
// "eff_satisfaction", "eff_conclusion", "btn_save_eff", "eff_chart"; the
// list of saved evaluations "eff_list" with "btn_amend_eff" (loads the
// selected one into the form, whose save then asks the reason and writes
// the amendment), "btn_void_eff" and "btn_eff_history".
class EfficacyPanel : public BasePanel {
  Q_OBJECT
 public:
  EfficacyPanel(QWidget* container, AppState& app);
  ~EfficacyPanel() override;

  void refresh() override;
  // Draws the satisfaction trend of the current patient; without a patient
  // the chart area is emptied, so no other patient's trend stays on show.
  void draw_chart();
  void save();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Redraws the chart when the chart area's width has changed.
  void _redraw_eff_chart();
  void _show_empty();
  void clear_form();

  QLineEdit* period_ = nullptr;
  QLineEdit* regrowth_ = nullptr;
  QLineEdit* inflammation_ = nullptr;
  QLineEdit* symptom_ = nullptr;
  QLineEdit* satisfaction_ = nullptr;
  QComboBox* conclusion_ = nullptr;
  QTreeView* list_ = nullptr;
  std::unique_ptr<record_actions::AmendForm> amend_;
  QPointer<QFrame> chart_frame_;
  int chart_width_ = 0;
};
