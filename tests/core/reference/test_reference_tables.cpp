/*
 * Checks the built-in reference tables, the lookups over them and the ordered map. The tests
 * change the tables through dictionary::edit_tables() and then read them through the constants and
 * lookup functions, which must show the change at once because both reach the same objects.
 * Several tests therefore compare addresses as well as contents. Resetting the dictionary has to
 * restore the contents without replacing the lists, since the option groups refer to them.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/dermoscopy/knowledge_base.h"
#include "core/dictionary/dictionary_edit.h"
#include "core/dictionary/dictionary_store.h"
#include "core/reference/reference_tables.h"
#include "support/table_fixture.h"

using namespace reference;
using ReferenceTables = TablesFixture;

TEST_F(ReferenceTables, BuiltInListsHoldTheirEntriesInOrder) {
  // List equality includes the order, so moving an entry fails here just as a changed text does.
  EXPECT_EQ(DISEASE_TYPES, (QStringList{"雄激素性脱发", "斑秃", "休止期脱发", "脂溢性皮炎伴脱发", "毛发早衰",
                                        "术后脱发", "拔毛癖", "梅毒脱发", "头癣", "盘状红斑狼疮(DLE)", "毛发扁平苔藓",
                                        "经典型假性斑秃", "脱发性毛囊炎", "脓肿穿凿性毛囊周围炎"}));
  EXPECT_EQ(GRADE_LEVELS, (QStringList{"轻度", "中度", "重度"}));
  EXPECT_EQ(STAGES, (QStringList{"急性期", "进展期", "稳定期", "养护期"}));
  EXPECT_EQ(ALOPECIA_AREAS, (QStringList{"头顶", "发际线", "额角", "颞部", "枕部", "弥漫性", "斑片状"}));
  EXPECT_EQ(MEDICATIONS,
            (QStringList{"非那雄胺", "螺内酯", "米诺地尔", "糖皮质激素", "酮康唑", "特比萘芬", "伊曲康唑", "苄星青霉素",
                         "羟氯喹", "异维A酸", "克林霉素", "利福平", "复合维生素/抗氧化营养素", "他克莫司"}));
  EXPECT_EQ(PHYSIO_ITEMS, (QStringList{"激光生发帽每周3次", "准分子激光", "低能量激光（LLLT）", "微针联合治疗每月1次",
                                       "头皮熏蒸", "头皮抗衰/控油护理每月1次"}));
  EXPECT_EQ(NURSING_ITEMS, (QStringList{"头皮控油抗炎护理", "温和洗护指导", "行为阻断训练（戴帽/手套，拔毛癖）",
                                        "认知行为治疗(CBT)随访", "严格避光防晒（DLE）", "煮沸消毒梳具用品（头癣）"}));
  EXPECT_EQ(FOLLOWUP_ITEMS, (QStringList{"每1月随访至恢复", "每2周随访", "每3月复查皮肤镜", "每4周随访（梅毒/狼疮）",
                                         "术后3/6/12月随访", "每1-3月随访（斑秃维持）", "每3月随访（养护）"}));
}

TEST_F(ReferenceTables, EveryDiseaseHasTheCategoryOfItsConsensusProfile) {
  // The two tables are typed separately; they must agree on all fourteen.
  ASSERT_EQ(DISEASE_CATEGORY.size(), 14);
  // The keys must also come in the order of the disease list, not merely be the same set.
  EXPECT_EQ(DISEASE_CATEGORY.keys(), DISEASE_TYPES);
  EXPECT_EQ(dermoscopy::DISEASE_PROFILES.size(), 14);
  for (const QString& disease : DISEASE_TYPES) {
    const dermoscopy::DiseaseProfile* profile = dermoscopy::DISEASE_PROFILES.find(disease);
    // The assertion stops the test before a null profile is read on the next line.
    ASSERT_NE(profile, nullptr) << disease.toStdString();
    EXPECT_EQ(category_of(disease), profile->category) << disease.toStdString();
  }
  EXPECT_EQ(category_of("头癣"), "感染相关");
  EXPECT_EQ(category_of("经典型假性斑秃"), "瘢痕性");
  // An unknown disease gives an empty category, not an error.
  EXPECT_EQ(category_of("不存在的病"), "");
}

TEST_F(ReferenceTables, PlanLibraryHoldsSixteenPlansForKnownDiseasesAndStages) {
  // Asserted first because front(), back() and index 10 below need a filled list.
  ASSERT_EQ(PLAN_LIBRARY.size(), 16u);
  EXPECT_EQ(PLAN_LIBRARY.front(), (Plan{"雄激素性脱发-男性标准方案", "雄激素性脱发", "进展期",
                                        "口服非那雄胺1mg qd；外用5%米诺地尔bid；激光生发帽每周3次；每3月复查皮肤镜"}));
  EXPECT_EQ(PLAN_LIBRARY[10].items,
            "驱梅治疗（苄星青霉素肌注，青霉素过敏改多西环素，遵医嘱）；按性病规范随访复查 RPR/TPPA；"
            "脱发多随驱梅治疗恢复；每4周随访");
  EXPECT_EQ(PLAN_LIBRARY.back().name, "脱发性毛囊炎-控炎方案");
  std::set<QString> diseases_with_plans;
  for (const Plan& plan : PLAN_LIBRARY) {
    EXPECT_TRUE(DISEASE_TYPES.contains(plan.disease)) << plan.name.toStdString();
    EXPECT_TRUE(STAGES.contains(plan.stage)) << plan.name.toStdString();
    EXPECT_FALSE(plan.items.contains('\n'));
    // The set drops repeats, so 16 plans shrink to 14 names. As each name was checked against the
    // disease list, 14 means that no disease is without a plan.
    diseases_with_plans.insert(plan.disease);
  }
  // Every built-in disease has a plan; "斑秃" and "雄激素性脱发" have two.
  EXPECT_EQ(diseases_with_plans.size(), 14u);
}

TEST_F(ReferenceTables, FindPlanTakesTheFirstPlanOfThatName) {
  // The addresses are compared to prove that the lookup returns the entry in the live table and
  // not a copy.
  EXPECT_EQ(find_plan("斑秃-稳定期方案"), &dictionary::edit_tables().plan_library[3]);
  EXPECT_EQ(find_plan("斑秃-稳定期方案 "), nullptr);  // exact texts only
  // Names need not be unique. The added plan has another stage, so the next line shows which of
  // the two was found.
  dictionary::edit_tables().plan_library.push_back({"斑秃-稳定期方案", "斑秃", "养护期", "另一个"});
  EXPECT_EQ(find_plan("斑秃-稳定期方案")->stage, "稳定期");
}

TEST_F(ReferenceTables, DrugGroupIsTheMedicationListItself) {
  ASSERT_EQ(PLAN_DETAIL_OPTIONS.size(), 4u);
  EXPECT_EQ(PLAN_DETAIL_OPTIONS[0].name, "药物治疗");
  EXPECT_EQ(PLAN_DETAIL_OPTIONS[1].name, "物理治疗");
  EXPECT_EQ(PLAN_DETAIL_OPTIONS[2].name, "护理/养护");
  EXPECT_EQ(PLAN_DETAIL_OPTIONS[3].name, "随访计划");

  // Starting from 非那雄胺, 螺内酯, 米诺地尔, the insert puts 新药 second, the removal takes out 螺内酯, and the
  // assignment renames the first entry. That leaves the three names expected below.
  dictionary::edit_tables().medications.insert(1, "新药");
  dictionary::edit_tables().medications.removeOne("螺内酯");
  dictionary::edit_tables().medications[0] = "非那雄胺片";
  EXPECT_EQ(PLAN_DETAIL_OPTIONS[0].items, MEDICATIONS);
  EXPECT_EQ(PLAN_DETAIL_OPTIONS[0].items.mid(0, 3), (QStringList{"非那雄胺片", "新药", "米诺地尔"}));
  // Same address, not just equal contents: a copy would go stale at the next edit of the
  // medication list.
  EXPECT_EQ(plan_detail_items("药物治疗"), &dictionary::edit_tables().medications);

  dictionary::edit_tables().physio_items.append("头皮按摩");
  EXPECT_EQ(plan_detail_items("物理治疗")->back(), "头皮按摩");
  EXPECT_EQ(plan_detail_items("护理/养护"), &NURSING_ITEMS);
  EXPECT_EQ(plan_detail_items("随访计划"), &FOLLOWUP_ITEMS);
  // The group name must match exactly. Without the slash it is unknown and gives null.
  EXPECT_EQ(plan_detail_items("护理养护"), nullptr);
}

TEST_F(ReferenceTables, DetectionMetricsKeepColumnOrderLabelsAndBounds) {
  const QStringList keys = {"follicle_density", "hair_thickness", "vellus_ratio", "oil",
                            "inflammation",     "scale",          "atrophy"};
  const QStringList labels = {"毛囊密度(个/cm²)", "毛发直径(μm)",    "毳毛占比(%)", "头皮油脂(0-4级)",
                              "炎症程度(0-4级)",  "鳞屑程度(0-4级)", "毛囊萎缩(%)"};
  const int uppers[] = {200, 120, 100, 4, 4, 4, 100};
  // The index runs over the whole metrics table, so the three arrays above need an entry for each
  // metric. Adding a metric means extending them too.
  for (std::size_t i = 0; i < DETECTION_METRICS.size(); ++i) {
    EXPECT_EQ(DETECTION_METRICS[i].key, keys[i]);
    EXPECT_EQ(DETECTION_METRICS[i].label, labels[i]);
    EXPECT_EQ(DETECTION_METRICS[i].lower, 0);
    EXPECT_EQ(DETECTION_METRICS[i].upper, uppers[i]);
  }
  // These characters have look-alikes that are hard to tell apart in an editor, so they are
  // checked by code point.
  EXPECT_TRUE(DETECTION_METRICS[0].label.contains(QChar(0x00B2)));  // superscript two
  EXPECT_TRUE(DETECTION_METRICS[1].label.contains(QChar(0x03BC)));  // Greek mu, not the micro sign
}

TEST_F(ReferenceTables, RemovingADiseaseLeavesItsPlansAndCategoryLookupsAlone) {
  // Removing a disease does not cascade. Entries 2 and 3 of the plan library both belong to it and
  // must survive.
  dictionary::edit_tables().disease_types.removeOne("斑秃");
  EXPECT_EQ(dictionary::edit_tables().plan_library[2].disease, "斑秃");
  EXPECT_EQ(PLAN_LIBRARY[3].disease, "斑秃");
  // The category is a separate table with its own removal, and only this step makes the lookup
  // come back empty.
  dictionary::edit_tables().disease_category.erase("斑秃");
  EXPECT_EQ(category_of("斑秃"), "");
}

TEST_F(ReferenceTables, ResetPutsBuiltInContentsBackInPlace) {
  // Keeps the address from before the reset, to compare with the list the drug group refers to
  // afterwards.
  const QStringList* before = &dictionary::edit_tables().medications;
  dictionary::edit_tables().disease_types.clear();
  // The reset must drop added entries as well as bring back removed ones.
  dictionary::edit_tables().disease_category.insert_or_assign("新病", "瘢痕性");
  dictionary::edit_tables().plan_library.clear();
  dictionary::edit_tables().medications.clear();
  dictionary::edit_tables().nursing_items.clear();
  dict_store::reset_to_builtin();
  EXPECT_EQ(DISEASE_TYPES.size(), 14);
  EXPECT_FALSE(DISEASE_CATEGORY.contains("新病"));
  EXPECT_EQ(PLAN_LIBRARY.size(), 16u);
  EXPECT_EQ(MEDICATIONS.size(), 14);
  EXPECT_EQ(NURSING_ITEMS.size(), 6);
  // Had the reset created a new list, the drug group would still refer to the old one and miss
  // later edits.
  EXPECT_EQ(&PLAN_DETAIL_OPTIONS[0].items, before);
}

TEST(OrderedMap, KeepsInsertionOrderAndPlaceOnReplace) {
  // The repeated key keeps its first place but takes the last value, so the order is b, a and b
  // holds 3.
  OrderedMap<int> map{{"b", 1}, {"a", 2}, {"b", 3}};
  EXPECT_EQ(map.keys(), (QStringList{"b", "a"}));
  EXPECT_EQ(map.value("b"), 3);
  map.insert_or_assign("c", 4);
  // Replacing a value leaves the key where it is, ahead of a and c.
  map.insert_or_assign("b", 5);
  EXPECT_EQ(map.keys(), (QStringList{"b", "a", "c"}));
  EXPECT_EQ(map.at("b"), 5);
  EXPECT_TRUE(map.erase("a"));
  // The result tells whether the key was there, so a second removal returns false.
  EXPECT_FALSE(map.erase("a"));
  EXPECT_EQ(map.keys(), (QStringList{"b", "c"}));
  // For a missing key, value() returns the given default, whereas at() throws and find() gives
  // null.
  EXPECT_EQ(map.value("zz", -1), -1);
  EXPECT_THROW((void)map.at("zz"), std::out_of_range);
  // Keys are case-sensitive.
  EXPECT_EQ(map.find("B"), nullptr);
}
