/*
 * Defines the fixed vocabularies and the lookups over them and the dictionary's editable tables.
 * The plan item groups bind to their lists by reference, so a lookup by group name leads to the
 * live table and not to a copy taken at start-up. Lookups scan in table order and the first exact
 * match wins.
 */
#include "core/reference/reference_tables.h"

namespace reference {

using namespace Qt::Literals::StringLiterals;

const QStringList GRADE_LEVELS = {u"轻度"_s, u"中度"_s, u"重度"_s};
const QStringList STAGES = {u"急性期"_s, u"进展期"_s, u"稳定期"_s, u"养护期"_s};
const QStringList ALOPECIA_AREAS = {u"头顶"_s, u"发际线"_s, u"额角"_s, u"颞部"_s, u"枕部"_s, u"弥漫性"_s, u"斑片状"_s};

const QStringList FOLLOWUP_ITEMS = {u"每1月随访至恢复"_s,        u"每2周随访"_s,        u"每3月复查皮肤镜"_s,
                                    u"每4周随访（梅毒/狼疮）"_s, u"术后3/6/12月随访"_s, u"每1-3月随访（斑秃维持）"_s,
                                    u"每3月随访（养护）"_s};

// The groups hold references, so the drug group and MEDICATIONS are one list.
const std::array<PlanDetailGroup, 4> PLAN_DETAIL_OPTIONS = {{
    {DETAIL_GROUP_DRUGS, MEDICATIONS},
    {DETAIL_GROUP_PHYSIO, PHYSIO_ITEMS},
    {DETAIL_GROUP_NURSING, NURSING_ITEMS},
    {DETAIL_GROUP_FOLLOWUP, FOLLOWUP_ITEMS},
}};

// The count in the type must follow the entries: with fewer than seven, the array would be filled
// up with blank measures without a compile error.
const std::array<DetectionMetric, 7> DETECTION_METRICS = {{
    {u"follicle_density"_s, u"毛囊密度(个/cm²)"_s, 0, 200},
    {u"hair_thickness"_s, u"毛发直径(μm)"_s, 0, 120},
    {u"vellus_ratio"_s, u"毳毛占比(%)"_s, 0, 100},
    {u"oil"_s, u"头皮油脂(0-4级)"_s, 0, 4},
    {u"inflammation"_s, u"炎症程度(0-4级)"_s, 0, 4},
    {u"scale"_s, u"鳞屑程度(0-4级)"_s, 0, 4},
    {u"atrophy"_s, u"毛囊萎缩(%)"_s, 0, 100},
}};

QString category_of(const QString& disease) { return DISEASE_CATEGORY.value(disease); }

const Plan* find_plan(const QString& name) {
  for (const Plan& plan : PLAN_LIBRARY)
    if (plan.name == name) return &plan;
  return nullptr;
}

const QStringList* plan_detail_items(const QString& group) {
  for (const PlanDetailGroup& g : PLAN_DETAIL_OPTIONS)
    if (g.name == group) return &g.items;
  // Null means an unknown group; a known group whose table is empty still gives a pointer, to an
  // empty list.
  return nullptr;
}

}  // namespace reference
