// The sign edits of the dictionary editor keep the sign tables' promises.
#include <gtest/gtest.h>

#include "core/dermoscopy/knowledge_base.h"
#include "core/dictionary/dictionary_logic.h"
#include "support/table_fixture.h"

using dermoscopy::DERMOSCOPY_SIGNS;
using dermoscopy::find_group;
using dermoscopy::SIGN_GROUPS;

using DictionaryEdits = TablesFixture;

TEST_F(DictionaryEdits, TrimmedComparisonFindsBlankPaddedNamesAndSkipsTheEditedRow) {
  const QStringList list = {"甲", " 乙\u3000", "丙"};
  EXPECT_EQ(dictionary::find_trimmed(list, "乙"), 1);
  EXPECT_EQ(dictionary::find_trimmed(list, "\t甲 "), 0);
  EXPECT_EQ(dictionary::find_trimmed(list, "乙", 1), -1);  // the row being renamed is not a duplicate of itself
  EXPECT_EQ(dictionary::find_trimmed(list, "丁"), -1);
  EXPECT_TRUE(dictionary::is_sign_key(" yellow_dot "));
  EXPECT_FALSE(dictionary::is_sign_key("yellow"));
}

TEST_F(DictionaryEdits, SavingASignMovesItToTheEndOfItsCategorysGroup) {
  const QStringList order_before = DERMOSCOPY_SIGNS.keys();
  dermoscopy::SignRecord record = *DERMOSCOPY_SIGNS.find("yellow_dot");
  dictionary::save_sign("yellow_dot", record);
  EXPECT_EQ(DERMOSCOPY_SIGNS.keys(), order_before);  // its place in the dictionary is kept
  EXPECT_EQ(find_group("毛囊开口")->keys.last(), "yellow_dot");
  EXPECT_EQ(find_group("毛囊开口")->keys.size(), 8);

  // A new category moves it to that group; the old one keeps its other keys.
  record.category = "毛细血管";
  dictionary::save_sign("yellow_dot", record);
  EXPECT_EQ(find_group("毛细血管")->keys, (QStringList{"cap_dilation", "yellow_dot"}));
  EXPECT_FALSE(find_group("毛囊开口")->keys.contains("yellow_dot"));
  EXPECT_EQ(broken_sign_invariant(), "");
}

TEST_F(DictionaryEdits, ACategoryWithoutGroupGetsANewGroupAtTheEnd) {
  SIGN_GROUPS.erase(SIGN_GROUPS.begin() + 3);  // "毛细血管" and its only sign gone
  DERMOSCOPY_SIGNS.erase("cap_dilation");
  dermoscopy::SignRecord record = *DERMOSCOPY_SIGNS.find("scale");
  record.category = "毛细血管";
  dictionary::save_sign("scale", record);
  ASSERT_EQ(SIGN_GROUPS.size(), 4u);
  EXPECT_EQ(SIGN_GROUPS.back().name, "毛细血管");
  EXPECT_EQ(SIGN_GROUPS.back().keys, QStringList{"scale"});
  EXPECT_EQ(broken_sign_invariant(), "");
}

TEST_F(DictionaryEdits, ANewSignGoesIntoItsOwnCategorysGroupWhereverThatGroupStands) {
  std::swap(SIGN_GROUPS[0], SIGN_GROUPS[1]);  // "毛囊开口" first, as a saved file may have it
  dictionary::add_sign("new_sign", "新征象");
  EXPECT_EQ(DERMOSCOPY_SIGNS.keys().last(), "new_sign");
  EXPECT_EQ(*DERMOSCOPY_SIGNS.find("new_sign"), (dermoscopy::SignRecord{"毛干形态", "新征象", "", ""}));
  EXPECT_EQ(find_group("毛干形态")->keys.last(), "new_sign");
  EXPECT_FALSE(SIGN_GROUPS[0].keys.contains("new_sign"));
  EXPECT_EQ(broken_sign_invariant(), "");
}

TEST_F(DictionaryEdits, DeletingTheLastSignOfAGroupLeavesTheGroupAndTheProfiles) {
  dictionary::delete_sign("cap_dilation");
  EXPECT_FALSE(DERMOSCOPY_SIGNS.contains("cap_dilation"));
  ASSERT_NE(find_group("毛细血管"), nullptr);
  EXPECT_TRUE(find_group("毛细血管")->keys.isEmpty());
  EXPECT_TRUE(dermoscopy::DISEASE_PROFILES.at("脱发性毛囊炎").expected.contains("cap_dilation"));
  EXPECT_EQ(broken_sign_invariant(), "");
}
