#pragma once
#include <vector>

#include "core/corrections/record_corrections.h"
#include "gui/shell/base_panel.h"

class QLabel;
class QTreeView;

// "作废记录": the voided records of every patient (kind, patient, record,
// when, by whom, why), for a director or super administrator to restore
// one. Other roles see only a refusal.
//
// Controls carry stable object names for tests and automation:
// "voided_list", "voided_count", "btn_restore", "btn_voided_history".
class VoidedRecordsPanel : public BasePanel {
  Q_OBJECT
 public:
  VoidedRecordsPanel(QWidget* container, AppState& app);

  void refresh() override;
  // Asks to confirm, then the reason, and restores the chosen record.
  void restore();

 private:
  // The chosen record; none after the warning "请先选择一条记录".
  const corrections::VoidedRecord* chosen();

  QTreeView* list_ = nullptr;
  QLabel* count_ = nullptr;
  std::vector<corrections::VoidedRecord> shown_;
};
