#pragma once
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

#include "core/dictionary/dictionary_tables.h"
#include "core/util/ordered_map.h"

// The clinical vocabularies: diseases and their scarring category, grades,
// stages, alopecia areas, the standard plan library, medications, the ready-
// made plan items and the quantitative hair measures of a detection.
//
// The tables the clinic edits (diseases, categories, plans, medications, the
// physical-therapy and nursing items) are the dictionary's
// (dictionary_tables.h) and are read here under their names; the others are
// fixed for the whole run. Do not read them from another file's static
// initialiser.
//
// Names are compared as exact texts everywhere: no trimming, no case folding.
// Everything runs on the GUI thread; there is no locking.
namespace reference {

using util::OrderedMap;

using dictionary::DISEASE_CATEGORY;
using dictionary::DISEASE_TYPES;
using dictionary::MEDICATIONS;
using dictionary::NURSING_ITEMS;
using dictionary::PHYSIO_ITEMS;
using dictionary::Plan;
using dictionary::PLAN_LIBRARY;

// The category of `disease`, or the empty text when it has none.
QString category_of(const QString& disease);

// Fixed for the whole run.
extern const QStringList GRADE_LEVELS;    // "轻度", "中度", "重度"
extern const QStringList STAGES;          // "急性期" ... "养护期"; first = default stage of a new plan
extern const QStringList ALOPECIA_AREAS;  // "头顶" ... "斑片状"

// The first plan whose name equals `name` exactly, or nullptr. The pointer is
// valid until the plan library is next changed.
const Plan* find_plan(const QString& name);

// The four groups of ready-made plan items, by name.
inline const QString DETAIL_GROUP_DRUGS = QStringLiteral("药物治疗");
inline const QString DETAIL_GROUP_PHYSIO = QStringLiteral("物理治疗");
inline const QString DETAIL_GROUP_NURSING = QStringLiteral("护理/养护");
inline const QString DETAIL_GROUP_FOLLOWUP = QStringLiteral("随访计划");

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

}  // namespace reference
