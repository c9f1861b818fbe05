/*
 * Maps a panel's class name to a function that constructs it, so that the main window can name its
 * pages as text and build them one by one. Both public functions read the same table, so a panel
 * entered there can be built and is listed.
 */
#include "app/panel_factory.h"

#include <functional>
#include <map>
#include <stdexcept>

#include "gui/archive/patient_archive_panel.h"
#include "gui/corrections/voided_records_panel.h"
#include "gui/detection/detection_panel.h"
#include "gui/dictionary/dictionary_panel.h"
#include "gui/efficacy/efficacy_panel.h"
#include "gui/followup/followup_panel.h"
#include "gui/knowledge/knowledge_panel.h"
#include "gui/medication/medication_panel.h"
#include "gui/plan/treatment_plan_panel.h"
#include "gui/portal/patient_portal_panel.h"
#include "gui/shell/base_panel.h"
#include "gui/users/user_management_panel.h"

namespace {

using Builder = std::function<BasePanel*(QWidget*, AppState&)>;

// P must derive from BasePanel and take (QWidget*, AppState&), or its table entry does not
// compile.
template <typename P>
Builder make() {
  return [](QWidget* c, AppState& a) -> BasePanel* { return new P(c, a); };
}

const std::map<QString, Builder>& builders() {
  // Filled on the first call and kept until exit. Keys must match the names MainWindow passes; a
  // mismatch shows only when that panel is built.
  static const std::map<QString, Builder> table = {
      {QStringLiteral("DermoscopyKnowledgePanel"), make<DermoscopyKnowledgePanel>()},
      {QStringLiteral("DetectionPanel"), make<DetectionPanel>()},
      {QStringLiteral("DictionaryPanel"), make<DictionaryPanel>()},
      {QStringLiteral("EfficacyPanel"), make<EfficacyPanel>()},
      {QStringLiteral("FollowupPanel"), make<FollowupPanel>()},
      {QStringLiteral("MedicationPanel"), make<MedicationPanel>()},
      {QStringLiteral("PatientArchivePanel"), make<PatientArchivePanel>()},
      {QStringLiteral("PatientPortalPanel"), make<PatientPortalPanel>()},
      {QStringLiteral("TreatmentPlanPanel"), make<TreatmentPlanPanel>()},
      {QStringLiteral("UserManagementPanel"), make<UserManagementPanel>()},
      {QStringLiteral("VoidedRecordsPanel"), make<VoidedRecordsPanel>()},
  };
  return table;
}

}  // namespace

BasePanel* build_panel(const QString& class_name, QWidget* container, AppState& app) {
  const auto& table = builders();
  const auto it = table.find(class_name);
  // toStdString() encodes as UTF-8, which MainWindow::build_slot decodes again for its error
  // label.
  if (it == table.end()) throw std::runtime_error(QStringLiteral("%1 尚未纳入本版本").arg(class_name).toStdString());
  return it->second(container, app);
}

QStringList registered_panels() {
  QStringList names;
  // std::map iterates in key order, so the result is sorted however the table is written.
  for (const auto& entry : builders()) names << entry.first;
  return names;
}
