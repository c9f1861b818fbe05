#pragma once
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

#include "core/util/ordered_map.h"

// The clinical vocabularies: diseases and their scarring category, grades,
// stages, alopecia areas, the standard plan library, medications, the ready-
// made plan items and the quantitative hair measures of a detection.
//
// Every table is one process-wide object, filled with its built-in contents
// during static initialisation and never replaced. The editable ones are
// changed only in place by the dictionary editor and by the dictionary store
// (dictionary_store.h) at start-up, so read them by name at the moment of use;
// a widget that copied a table's contents takes them afresh when it is shown.
// Do not read them from another file's static initialiser.
//
// Names are compared as exact texts everywhere: no trimming, no case folding.
// Everything runs on the GUI thread; there is no locking.
namespace reference {

using util::OrderedMap;

// Disease names in display order (every disease drop-down, the dictionary
// list). No duplicates. The first entry is the disease of a plan newly added
// in the dictionary editor. Editable.
extern QStringList DISEASE_TYPES;

// Disease name -> category text ("非瘢痕性", "瘢痕性" or "感染相关"), in
// insertion order. A disease without an entry has the empty category; use
// category_of(). Editable. Keys need not be in DISEASE_TYPES and vice versa.
extern OrderedMap<QString> DISEASE_CATEGORY;

// The category of `disease`, or the empty text when it has none.
QString category_of(const QString& disease);

// Fixed for the whole run.
extern const QStringList GRADE_LEVELS;    // "轻度", "中度", "重度"
extern const QStringList STAGES;          // "急性期" ... "养护期"; first = default stage of a new plan
extern const QStringList ALOPECIA_AREAS;  // "头顶" ... "斑片状"

// One standard treatment plan. `items` is free text: the built-in plans hold
// one line separated by "；", edited plans may hold several lines.
struct Plan {
  QString name;
  QString disease;  // a disease name
  QString stage;    // one of STAGES
  QString items;
  bool operator==(const Plan&) const = default;
};

// The plan library in display order. Names may repeat. Editable.
extern std::vector<Plan> PLAN_LIBRARY;

// The first plan whose name equals `name` exactly, or nullptr. The pointer is
// valid until PLAN_LIBRARY is next changed.
const Plan* find_plan(const QString& name);

// Medication names in order, no duplicates. Editable. This list IS the drug
// group of PLAN_DETAIL_OPTIONS: changing it changes that group at once.
extern QStringList MEDICATIONS;

// The four groups of ready-made plan items, by name.
inline const QString DETAIL_GROUP_DRUGS = QStringLiteral("药物治疗");
inline const QString DETAIL_GROUP_PHYSIO = QStringLiteral("物理治疗");
inline const QString DETAIL_GROUP_NURSING = QStringLiteral("护理/养护");
inline const QString DETAIL_GROUP_FOLLOWUP = QStringLiteral("随访计划");

extern QStringList PHYSIO_ITEMS;          // group "物理治疗", no duplicates, editable
extern QStringList NURSING_ITEMS;         // group "护理/养护", no duplicates, editable
extern const QStringList FOLLOWUP_ITEMS;  // group "随访计划", fixed

// One group of ready-made plan items. `items` refers to the live table, so a
// reader always sees its current contents; the drug group refers to
// MEDICATIONS itself.
struct PlanDetailGroup {
  QString name;
  const QStringList& items;
};

// The four groups in their fixed order: "药物治疗" (MEDICATIONS), "物理治疗"
// (PHYSIO_ITEMS), "护理/养护" (NURSING_ITEMS), "随访计划" (FOLLOWUP_ITEMS).
// Write through the named tables above.
//
//     for (const auto& group : reference::PLAN_DETAIL_OPTIONS)
//       combo_for(group.name)->addItems(group.items);
extern const std::array<PlanDetailGroup, 4> PLAN_DETAIL_OPTIONS;

// The current items of the group called `group`, or nullptr for an unknown name.
const QStringList* plan_detail_items(const QString& group);

// One quantitative measure of a detection. `key` is its column in the
// detections table; the bounds only state the range and are not enforced.
struct DetectionMetric {
  QString key;
  QString label;  // shown text, unit included
  int lower;
  int upper;
};

// The seven measures, in the order of the entry fields, of the values in a
// saved detection row, of the chart series and of the report's metric rows.
extern const std::array<DetectionMetric, 7> DETECTION_METRICS;

// Puts the built-in contents back into every editable table above, in place.
// For tests and for a future "restore defaults" action; the dictionary file
// is not touched.
void reset_reference_tables();

}  // namespace reference
