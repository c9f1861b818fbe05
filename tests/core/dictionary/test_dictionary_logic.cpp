// The edits of the dictionary editor keep the tables' promises.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <type_traits>

#include "core/dermoscopy/knowledge_base.h"
#include "core/dictionary/dictionary_edit.h"
#include "core/dictionary/dictionary_logic.h"
#include "core/reference/reference_tables.h"
#include "support/table_fixture.h"

using dermoscopy::DERMOSCOPY_SIGNS;
using dermoscopy::find_group;
using dermoscopy::SIGN_GROUPS;

using DictionaryEdits = TablesFixture;

TEST_F(DictionaryEdits, TrimmedComparisonFindsBlankPaddedNamesAndSkipsTheEditedRow) {
  // The second entry is padded with an ordinary space and an ideographic one (U+3000), and both
  // must be trimmed for it to be found.
  const QStringList list = {"甲", " 乙\u3000", "丙"};
  EXPECT_EQ(dictionary::find_trimmed(list, "乙"), 1);
  // The searched text is trimmed as well, not just the entries. The result is a position in the
  // list, or -1.
  EXPECT_EQ(dictionary::find_trimmed(list, "\t甲 "), 0);
  EXPECT_EQ(dictionary::find_trimmed(list, "乙", 1), -1);  // the row being renamed is not a duplicate of itself
  EXPECT_EQ(dictionary::find_trimmed(list, "丁"), -1);
  EXPECT_TRUE(dictionary::is_sign_key(" yellow_dot "));
  EXPECT_FALSE(dictionary::is_sign_key("yellow"));
}

TEST_F(DictionaryEdits, SavingASignMovesItToTheEndOfItsCategorysGroup) {
  const QStringList order_before = DERMOSCOPY_SIGNS.keys();
  // A copy to edit, because readers see the table as read-only; save_sign writes it back.
  dermoscopy::SignRecord record = *DERMOSCOPY_SIGNS.find("yellow_dot");
  dictionary::save_sign("yellow_dot", record);
  EXPECT_EQ(DERMOSCOPY_SIGNS.keys(), order_before);  // its place in the dictionary is kept
  // Saving takes the key out of its group and appends it, even when the category is unchanged. The
  // size of 8 checked next would be 9 if the old place were not cleared.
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
  dictionary::edit_tables().sign_groups.erase(dictionary::edit_tables().sign_groups.begin() +
                                              3);  // "毛细血管" and its only sign gone
  // The sign has to go together with its group, or it would be left in the dictionary without any
  // group listing it.
  dictionary::edit_tables().signs.erase("cap_dilation");
  dermoscopy::SignRecord record = *DERMOSCOPY_SIGNS.find("scale");
  record.category = "毛细血管";
  dictionary::save_sign("scale", record);
  // Three groups remain after the erase, so the fourth is the one that save_sign appended.
  ASSERT_EQ(SIGN_GROUPS.size(), 4u);
  EXPECT_EQ(SIGN_GROUPS.back().name, "毛细血管");
  EXPECT_EQ(SIGN_GROUPS.back().keys, QStringList{"scale"});
  EXPECT_EQ(broken_sign_invariant(), "");
}

TEST_F(DictionaryEdits, ANewSignGoesIntoItsOwnCategorysGroupWhereverThatGroupStands) {
  // After the swap a new sign's group is no longer the first. add_sign therefore has to find the
  // group by its category name; taking position 0 would file the sign under the wrong one.
  std::swap(dictionary::edit_tables().sign_groups[0],
            dictionary::edit_tables().sign_groups[1]);  // "毛囊开口" first, as a saved file may have it
  dictionary::add_sign("new_sign", "新征象");
  EXPECT_EQ(DERMOSCOPY_SIGNS.keys().last(), "new_sign");
  // A new sign starts with a fixed category and the given name; its other two texts are empty.
  EXPECT_EQ(*DERMOSCOPY_SIGNS.find("new_sign"), (dermoscopy::SignRecord{"毛干形态", "新征象", "", ""}));
  EXPECT_EQ(find_group("毛干形态")->keys.last(), "new_sign");
  EXPECT_FALSE(SIGN_GROUPS[0].keys.contains("new_sign"));
  EXPECT_EQ(broken_sign_invariant(), "");
}

TEST_F(DictionaryEdits, DeletingTheLastSignOfAGroupLeavesTheGroupAndTheProfiles) {
  dictionary::delete_sign("cap_dilation");
  EXPECT_FALSE(DERMOSCOPY_SIGNS.contains("cap_dilation"));
  // The group outlives its last key. The pointer is asserted first because the next line reads
  // through it.
  ASSERT_NE(find_group("毛细血管"), nullptr);
  EXPECT_TRUE(find_group("毛细血管")->keys.isEmpty());
  // A profile goes on naming the deleted sign, so code that walks a profile must expect keys that
  // the dictionary does not have.
  EXPECT_TRUE(dermoscopy::DISEASE_PROFILES.at("脱发性毛囊炎").expected.contains("cap_dilation"));
  EXPECT_EQ(broken_sign_invariant(), "");
}

// Readers cannot write: every table is reached through a read-only name.
static_assert(std::is_const_v<std::remove_reference_t<decltype(reference::DISEASE_TYPES)>> &&
              std::is_const_v<std::remove_reference_t<decltype(reference::DISEASE_CATEGORY)>> &&
              std::is_const_v<std::remove_reference_t<decltype(reference::PLAN_LIBRARY)>> &&
              std::is_const_v<std::remove_reference_t<decltype(reference::MEDICATIONS)>> &&
              std::is_const_v<std::remove_reference_t<decltype(reference::PHYSIO_ITEMS)>> &&
              std::is_const_v<std::remove_reference_t<decltype(reference::NURSING_ITEMS)>> &&
              std::is_const_v<std::remove_reference_t<decltype(DERMOSCOPY_SIGNS)>> &&
              std::is_const_v<std::remove_reference_t<decltype(SIGN_GROUPS)>>);

TEST_F(DictionaryEdits, ListAndPlanEditsChangeTheTablesTheReadersSee) {
  using dictionary::NameList;
  // List edits address entries by position. Deleting position 0 moves the others up, which is why
  // the checks below find a different first nursing item and a different first plan.
  dictionary::rename(NameList::medications, 0, "非那雄胺片");
  dictionary::add_name(NameList::physio_items, "头皮按摩");
  dictionary::delete_name(NameList::nursing_items, 0);
  dictionary::add_plan({"新方案", "斑秃", "稳定期", "一"});
  dictionary::delete_plan(0);
  dictionary::set_disease_category("拔毛癖", "瘢痕性");
  // The drug group is the medication list itself.
  EXPECT_EQ(reference::PLAN_DETAIL_OPTIONS[0].items.first(), "非那雄胺片");
  EXPECT_EQ(reference::plan_detail_items("物理治疗")->last(), "头皮按摩");
  EXPECT_EQ(reference::NURSING_ITEMS.first(), "温和洗护指导");
  // One plan was added and one deleted, so the number of plans is the same as before the edits.
  EXPECT_EQ(reference::PLAN_LIBRARY.size(), 16u);
  EXPECT_EQ(reference::PLAN_LIBRARY.front().name, "雄激素性脱发-女性标准方案");
  EXPECT_EQ(reference::find_plan("新方案")->items, "一");
  EXPECT_EQ(reference::category_of("拔毛癖"), "瘢痕性");
  // The category table keeps its keys in the order of the disease list. Changing a category must
  // update the entry in place, not remove it and append it again.
  EXPECT_EQ(reference::DISEASE_CATEGORY.keys().indexOf("拔毛癖"), reference::DISEASE_TYPES.indexOf("拔毛癖"));
}

TEST_F(DictionaryEdits, PositionsOutOfRangeThrowAndChangeNothing) {
  using dictionary::NameList;
  // The whole set of tables is compared afterwards, so an edit that wrote anything before checking
  // its position would show up.
  const dict_store::Snapshot before = dict_store::collect();
  // The cases are -1 and the first position past the end. Saving a plan at that position is an
  // error, not a way to append one.
  const std::function<void()> edits[] = {
      [] { dictionary::rename(NameList::physio_items, -1, "x"); },
      [] { dictionary::rename(NameList::medications, int(reference::MEDICATIONS.size()), "x"); },
      [] { dictionary::delete_name(NameList::nursing_items, int(reference::NURSING_ITEMS.size())); },
      [] { dictionary::save_plan(reference::PLAN_LIBRARY.size(), {}); },
      [] { dictionary::delete_plan(reference::PLAN_LIBRARY.size()); },
  };
  for (const auto& edit : edits) EXPECT_THROW(edit(), std::out_of_range);
  EXPECT_EQ(dict_store::collect(), before);
}

// The editor stops each table where the loader stops reading it, so that
// nothing it accepted is left out at the next start.
TEST_F(DictionaryEdits, AdditionsStopWhereTheLoaderWouldLeaveATableOut) {
  using dictionary::NameList;
  // Pairs a table's name in the snapshot with an edit that adds one entry to it. The number goes
  // into each name or key, so no addition repeats an earlier one.
  const struct {
    const char* member;
    std::function<void(int)> add;
  } cases[] = {
      {"medications", [](int i) { dictionary::add_name(NameList::medications, QString("药%1").arg(i)); }},
      {"nursing", [](int i) { dictionary::add_name(NameList::nursing_items, QString("护%1").arg(i)); }},
      {"disease_types", [](int i) { dictionary::add_disease(QString("病%1").arg(i)); }},
      {"plan_library",
       [](int i) {
         dictionary::add_plan({QString("方案%1").arg(i), "斑秃", "进展期", ""});
       }},
      // The groups count as entries besides their keys: fewer signs fit.
      {"sign_groups", [](int i) { dictionary::add_sign(QString("s%1").arg(i), "征"); }},
  };
  for (const auto& c : cases) {
    // Each case starts from the built-in tables; otherwise the entries added by the case before
    // would still be there.
    dict_store::reset_to_builtin();
    // Declared outside the try so that the count survives the exception. The failing call skips
    // the increment, so "added" is both the number of additions accepted and the first number
    // refused.
    int added = 0;
    try {
      // The bound only ends the loop if no addition is ever refused; the assertion after it then
      // reports that case.
      for (; added < 3000; ++added) c.add(added);
    } catch (const dictionary::TableFull&) {
    }
    ASSERT_LT(added, 3000) << c.member << ": never refused";
    const dict_store::Snapshot full = dict_store::collect();
    const auto& member = full[c.member];
    // For sign_groups the keys inside each group count on top of the groups themselves: 4 groups
    // holding 10 keys would make 14 entries.
    qsizetype entries = qsizetype(member.size());
    if (std::string(c.member) == "sign_groups")
      for (const auto& group : member) entries += qsizetype(group[1].size());
    EXPECT_EQ(entries, dict_store::MAX_TABLE_ENTRIES) << c.member;
    // Repeats the refused addition with the same number. The comparison that follows shows that
    // the refusal left all tables as they were.
    EXPECT_THROW(c.add(added), dictionary::TableFull) << c.member;  // refused again, nothing changed
    EXPECT_EQ(dict_store::collect(), full) << c.member;

    // What the editor let in, the loader takes back whole.
    dict_store::reset_to_builtin();
    // Receives the names of tables left out for their size; it must stay empty for a table filled
    // exactly to the limit.
    QStringList too_many;
    EXPECT_EQ(dict_store::apply_text(QByteArray::fromStdString(dict_store::to_text(full)), &too_many), nullptr);
    EXPECT_TRUE(too_many.isEmpty()) << c.member << ": " << too_many.join(", ").toStdString();
    // The tables were reset before loading, so equality here means that the entries came from the
    // text and not from the earlier additions.
    EXPECT_EQ(dict_store::collect(), full) << c.member;
  }
}
