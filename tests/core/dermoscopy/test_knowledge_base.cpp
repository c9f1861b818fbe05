/*
 * Checks the built-in dermoscopy tables entry by entry, then how lookups behave once those tables
 * are edited. The first tests pin sizes, order and exact wording, and cross-check that sign groups
 * and disease profiles name existing signs. The last two delete or clear entries through the
 * dictionary code and read the same global tables again. Since those edits are visible through the
 * shared tables, the other tests depend on starting from the built-in contents.
 */
#include <gtest/gtest.h>

#include "core/dermoscopy/knowledge_base.h"
#include "core/dictionary/dictionary_edit.h"
#include "core/dictionary/dictionary_logic.h"
#include "core/dictionary/dictionary_store.h"
#include "support/table_fixture.h"

using namespace dermoscopy;
using KnowledgeBase = TablesFixture;

TEST_F(KnowledgeBase, BuiltInTablesHaveTheirSizesAndOrder) {
  ASSERT_EQ(DERMOSCOPY_SIGNS.size(), 24);
  EXPECT_EQ(DERMOSCOPY_SIGNS.keys().front(), "exclamation_hair");
  EXPECT_EQ(DERMOSCOPY_SIGNS.keys().back(), "cap_dilation");
  ASSERT_EQ(SIGN_GROUPS.size(), 4u);
  // Names and sizes run parallel to SIGN_GROUPS, and 8 + 8 + 7 + 1 accounts for the 24 signs. The
  // group count is asserted first because the loop indexes both arrays by it.
  const QStringList names = {"毛干形态", "毛囊开口", "皮面结构", "毛细血管"};
  const qsizetype sizes[] = {8, 8, 7, 1};
  QStringList keys_in_group_order;
  for (std::size_t i = 0; i < SIGN_GROUPS.size(); ++i) {
    EXPECT_EQ(SIGN_GROUPS[i].name, names[i]);
    EXPECT_EQ(SIGN_GROUPS[i].keys.size(), sizes[i]);
    keys_in_group_order += SIGN_GROUPS[i].keys;
  }
  // The built-in groups list the signs in dictionary order.
  EXPECT_EQ(keys_in_group_order, DERMOSCOPY_SIGNS.keys());
  EXPECT_EQ(broken_sign_invariant(), "");
  EXPECT_EQ(find_group(CAPILLARY_GROUP)->keys, QStringList{"cap_dilation"});

  EXPECT_EQ(CAPILLARY_MORPHS,
            (QStringList{"点状", "球状", "线状", "卵圆形", "蛇形", "圈状", "发夹状(半圈状)", "逗号状", "混合形态"}));
  EXPECT_EQ(CAPILLARY_ARRS, (QStringList{"弥漫性", "网状", "分支状", "放射状", "蛇行状", "局灶性"}));
  EXPECT_EQ(PULL_TESTS, (QStringList{"未做", "阴性", "弱阳性", "阳性"}));
  EXPECT_EQ(DISEASE_PROFILES.keys(),
            (QStringList{"斑秃", "雄激素性脱发", "拔毛癖", "梅毒脱发", "头癣", "盘状红斑狼疮(DLE)", "毛发扁平苔藓",
                         "经典型假性斑秃", "脱发性毛囊炎", "脓肿穿凿性毛囊周围炎", "脂溢性皮炎伴脱发", "毛发早衰",
                         "术后脱发", "休止期脱发"}));
}

TEST_F(KnowledgeBase, SignTextsKeepTheirPunctuation) {
  EXPECT_EQ(
      DERMOSCOPY_SIGNS.at("short_vellus"),
      (SignRecord{"毛干形态", "短毳毛(<10mm)", "营养不良性或新生毛发，呈上细下粗锥形、色素上浅下深，可最终生长为终毛。",
                  "斑秃（增多）、急性休止期脱发（最常见）"}));
  // The thresholds inside the texts use the full-width less-than sign, so retyping one in ASCII
  // breaks the exact match.
  EXPECT_EQ(DERMOSCOPY_SIGNS.at("hair_thickness_uneven").definition,
            "同一视野内终毛直径粗细差异显著，存在大量直径变细（<0.06mm）的毛干，是毛囊微小化的核心指征。");
  EXPECT_EQ(DERMOSCOPY_SIGNS.at("follicular_opening_lost").typical_diseases,
            "DLE、毛发扁平苔藓、经典型假性斑秃、脱发性毛囊炎(晚期)、脓肿穿凿(晚期)");
  EXPECT_EQ(DERMOSCOPY_SIGNS.at("perifollicular_halo").name, "毛周褐色晕(毛囊周征)");
  for (const auto& [key, sign] : DERMOSCOPY_SIGNS) {
    EXPECT_FALSE(sign.name.isEmpty()) << key.toStdString();
    EXPECT_TRUE(sign.definition.endsWith(QChar(0x3002))) << key.toStdString();  // ideographic full stop
  }
}

// A misspelt key in a profile would otherwise go unnoticed, because known_keys drops keys that
// match no sign.
TEST_F(KnowledgeBase, ProfileListsNameOnlyBuiltInSignsAndTextsUseFullWidthSigns) {
  for (const auto& [disease, profile] : DISEASE_PROFILES) {
    for (const QStringList* list :
         {&profile.expected, &profile.characteristic, &profile.sensitivity, &profile.activity})
      for (const QString& key : *list)
        EXPECT_TRUE(DERMOSCOPY_SIGNS.contains(key)) << disease.toStdString() << " " << key.toStdString();
    // Of the four lists only this one must be filled: the profile checked last in this test has no
    // characteristic signs.
    EXPECT_FALSE(profile.expected.isEmpty());
    EXPECT_FALSE(profile.rules.isEmpty());
    EXPECT_FALSE(profile.differential.isEmpty());
    EXPECT_FALSE(profile.reference.isEmpty());
    // No ASCII comparison signs or quotes in the consensus texts.
    for (const QString* text : {&profile.rules, &profile.differential, &profile.reference}) {
      EXPECT_FALSE(text->contains('>')) << disease.toStdString();
      EXPECT_FALSE(text->contains('"')) << disease.toStdString();
    }
  }
  const DiseaseProfile& aga = DISEASE_PROFILES.at("雄激素性脱发");
  // The full-width signs are given as code points because they are hard to tell from ASCII ones in
  // source.
  EXPECT_TRUE(aga.rules.contains(QString(QChar(0xFF1E)) + "20%"));
  EXPECT_TRUE(aga.differential.contains(QString(QChar(0xFF1C)) + "20%"));
  const DiseaseProfile& pseudopelade = DISEASE_PROFILES.at("经典型假性斑秃");
  EXPECT_EQ(pseudopelade.reference,
            QString("毛囊开口消失（") + QChar(0x201C) + "雪地里的脚印" + QChar(0x201D) + "），周边孤立毛干。");
  EXPECT_EQ(DISEASE_PROFILES.at("斑秃").reference, "黄点征+黑点征+断发+短毳毛(<10mm)增多+感叹号发；感叹号发诊断意义。");
  // List comparison is order-sensitive, so reordering the keys fails as well as changing them.
  EXPECT_EQ(DISEASE_PROFILES.at("斑秃").activity, (QStringList{"black_dot", "exclamation_hair", "short_vellus"}));
  EXPECT_EQ(DISEASE_PROFILES.at("休止期脱发").characteristic, QStringList{"short_vellus"});
  EXPECT_TRUE(DISEASE_PROFILES.at("毛发早衰").characteristic.isEmpty());
}

TEST_F(KnowledgeBase, ReadersSkipProfileKeysThatAreNoLongerSigns) {
  // Deleting a sign leaves the profiles untouched: "scale" stays in the expected list, and readers
  // must filter with known_keys. For the deleted key sign_name gives an empty text.
  dictionary::delete_sign("scale");
  const DiseaseProfile& seborrheic = DISEASE_PROFILES.at("脂溢性皮炎伴脱发");
  EXPECT_EQ(seborrheic.expected, (QStringList{"scale", "yellow_dot"}));
  EXPECT_EQ(known_keys(seborrheic.expected), QStringList{"yellow_dot"});
  EXPECT_EQ(sign_name("scale"), "");
  EXPECT_EQ(sign_name("yellow_dot"), "黄点征");
}

TEST_F(KnowledgeBase, ResetRestoresSignsAndGroups) {
  // Damages both tables in three ways: no signs, one group fewer, and a remaining group without
  // keys. Restoring only the signs would still fail the checks below.
  dictionary::edit_tables().signs.clear();
  dictionary::edit_tables().sign_groups.pop_back();
  dictionary::edit_tables().sign_groups[0].keys.clear();
  dict_store::reset_to_builtin();
  EXPECT_EQ(DERMOSCOPY_SIGNS.size(), 24);
  EXPECT_EQ(SIGN_GROUPS.size(), 4u);
  EXPECT_EQ(broken_sign_invariant(), "");
}
