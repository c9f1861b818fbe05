/*
 * Runs the dictionary store against a data folder and the process-wide reference tables. A typical
 * test puts bytes in dictionaries.json or edits the tables, calls a load or a save, then compares
 * a snapshot from collect(), the file text or the folder listing with what it expects. Because the
 * tables are shared state, the expected snapshot is taken before the load under test, or rebuilt
 * after the save under test. builtin_snapshot discards edits, so calling it between a load and its
 * checks would wipe out the result. Two parameterised suites hold the malformed input:
 * UnreadableFile for files refused as a whole, WrongForm for single members that are skipped.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "core/dermoscopy/knowledge_base.h"
#include "core/dictionary/dictionary_edit.h"
#include "core/dictionary/dictionary_logic.h"
#include "core/dictionary/dictionary_store.h"
#include "core/reference/reference_tables.h"
#include "core/store/clock.h"
#include "core/store/paths.h"
#include "support/file_size_limit.h"
#include "support/table_fixture.h"

using namespace reference;
using dermoscopy::DERMOSCOPY_SIGNS;
using dermoscopy::SIGN_GROUPS;
using dermoscopy::SignGroup;
using dermoscopy::SignRecord;
using Json = dict_store::Snapshot;
using DictStore = TablesFixture;

// Set in a child process: its next rename ends it, as a kill at that moment
// would. Otherwise the system's rename.
bool g_end_at_rename = false;
// Defined in the test program with C linkage, this takes the place of the C library's function, so
// a rename made while saving arrives here without the store knowing about the test.
extern "C" int rename(const char* from, const char* to) {
  // _exit runs no destructors and no exit handlers, so nothing gets a chance to remove the
  // temporary file on the way out. Status 0 tells the parent that the rename was reached; the
  // child returns 1 if the save gets past it.
  if (g_end_at_rename) _exit(0);
  // The kernel is asked directly because calling rename here would call this function again. With
  // flags 0 and AT_FDCWD the call behaves as a plain rename: it replaces an existing target, and
  // returns -1 with errno set on failure.
  return int(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}

namespace {

// The order counts: the collect test walks this array in step with the snapshot's members.
const char* const MEMBERS[] = {"disease_types", "disease_category", "medications", "plan_library",
                               "signs",         "sign_groups",      "physio",      "nursing"};

// Writes the bytes unchanged, so a test can store invalid UTF-8 or no bytes at all. The file is
// closed when the helper returns, so a following load sees everything. A failing ASSERT leaves
// this helper but not the calling test, which goes on with the failure recorded.
void write_file(const QByteArray& bytes) {
  ASSERT_TRUE(QDir().mkpath(store::data_dir()));
  QFile file(dict_store::dictionary_path());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// A missing file and an empty one both give an empty array; tests that must tell them apart ask
// QFileInfo::exists.
QByteArray read_file() {
  QFile file(dict_store::dictionary_path());
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Has a side effect: the live tables are reset too, and edits not yet saved are lost.
Json builtin_snapshot() {
  dict_store::reset_to_builtin();
  return dict_store::collect();
}

}  // namespace

// Loading must not create anything, not even the data folder, so a first start leaves the disk
// untouched.
TEST_F(DictStore, WithoutAFileTheBuiltInTablesStayAndNoFileIsCreated) {
  const Json before = dict_store::collect();
  dict_store::load_and_apply();
  EXPECT_EQ(dict_store::collect(), before);
  EXPECT_FALSE(QFileInfo::exists(dict_store::dictionary_path()));
  EXPECT_FALSE(QFileInfo::exists(store::data_dir()));
  EXPECT_EQ(dict_store::dictionary_path(), store::data_dir() + "/dictionaries.json");
}

// Covers the shape of the snapshot, then its independence from the live tables.
TEST_F(DictStore, CollectTakesEightMembersInOrderAndSharesNothing) {
  Json snapshot = dict_store::collect();
  // An ASSERT, since the loop below indexes MEMBERS by a running count and would read past its end
  // if the snapshot had a ninth member.
  ASSERT_EQ(snapshot.size(), 8u);
  std::size_t i = 0;
  for (const auto& [name, value] : snapshot.items()) EXPECT_EQ(name, MEMBERS[i++]);
  EXPECT_EQ(snapshot["disease_types"][0], "雄激素性脱发");
  EXPECT_EQ(snapshot["disease_category"]["头癣"], "感染相关");
  // Comparing the dumped text also fixes the order of the members: name, disease, stage, items.
  EXPECT_EQ(
      snapshot["plan_library"][0].dump(),
      R"({"name":"雄激素性脱发-男性标准方案","disease":"雄激素性脱发","stage":"进展期","items":"口服非那雄胺1mg qd；外用5%米诺地尔bid；激光生发帽每周3次；每3月复查皮肤镜"})");
  EXPECT_EQ(snapshot["signs"]["comma_hair"], Json::array({"毛干形态", "逗号发", "状似逗号的发干。", "头癣"}));
  EXPECT_EQ(snapshot["sign_groups"][3], Json::array({"毛细血管", Json::array({"cap_dilation"})}));
  EXPECT_EQ(snapshot["physio"].size(), 6u);
  EXPECT_EQ(snapshot["nursing"][5], "煮沸消毒梳具用品（头癣）");

  // Three kinds of change follow the snapshot: an append, a replaced record and a cleared list.
  // The snapshot must still show 14 medications, the old sign name and 8 keys; a snapshot that
  // referred to the tables would show the edits.
  dictionary::edit_tables().medications.append("新药");
  dictionary::edit_tables().signs.insert_or_assign("comma_hair", SignRecord{"毛干形态", "改名", "", ""});
  dictionary::edit_tables().sign_groups[0].keys.clear();
  EXPECT_EQ(snapshot["medications"].size(), 14u);
  EXPECT_EQ(snapshot["signs"]["comma_hair"][1], "逗号发");
  EXPECT_EQ(snapshot["sign_groups"][0][1].size(), 8u);
}

TEST_F(DictStore, TheFileTextIsIndentedUtf8WithoutEscapesOrBom) {
  // The tables are cut down to an entry or two so that the whole file can be written out below and
  // compared byte for byte.
  dictionary::edit_tables().disease_types = {"斑秃"};
  dictionary::edit_tables().disease_category = {{"斑秃", "非瘢痕性"}};
  dictionary::edit_tables().medications = {"米诺地尔"};
  // The line feed inside the items must come out as the two characters \n, since JSON allows no
  // raw line break in a text.
  dictionary::edit_tables().plan_library = {{"方案", "斑秃", "进展期", "一；二\n三"}};
  // The curly quotes are ordinary characters to JSON and stay unescaped, unlike the straight
  // quote.
  dictionary::edit_tables().signs = {{"k", {"毛干形态", "名", "定义“引”", "病"}}};
  dictionary::edit_tables().sign_groups = {{"毛干形态", {"k"}}, {"毛细血管", {}}};
  // An empty list is written as [] on one line, as is the empty key list of the second group.
  dictionary::edit_tables().physio_items.clear();
  dictionary::edit_tables().nursing_items = {"护理"};
  dict_store::snapshot_and_save();
  const QByteArray expected =
      "{\n"
      "  \"disease_types\": [\n"
      "    \"斑秃\"\n"
      "  ],\n"
      "  \"disease_category\": {\n"
      "    \"斑秃\": \"非瘢痕性\"\n"
      "  },\n"
      "  \"medications\": [\n"
      "    \"米诺地尔\"\n"
      "  ],\n"
      "  \"plan_library\": [\n"
      "    {\n"
      "      \"name\": \"方案\",\n"
      "      \"disease\": \"斑秃\",\n"
      "      \"stage\": \"进展期\",\n"
      "      \"items\": \"一；二\\n三\"\n"
      "    }\n"
      "  ],\n"
      "  \"signs\": {\n"
      "    \"k\": [\n"
      "      \"毛干形态\",\n"
      "      \"名\",\n"
      "      \"定义“引”\",\n"
      "      \"病\"\n"
      "    ]\n"
      "  },\n"
      "  \"sign_groups\": [\n"
      "    [\n"
      "      \"毛干形态\",\n"
      "      [\n"
      "        \"k\"\n"
      "      ]\n"
      "    ],\n"
      "    [\n"
      "      \"毛细血管\",\n"
      "      []\n"
      "    ]\n"
      "  ],\n"
      "  \"physio\": [],\n"
      "  \"nursing\": [\n"
      "    \"护理\"\n"
      "  ]\n"
      "}";
  // The expected text ends at the closing brace, so a trailing line feed would fail here too.
  EXPECT_EQ(read_file().toStdString(), expected.toStdString());
}

TEST_F(DictStore, BuiltInFileHoldsChineseAsCharacters) {
  dict_store::snapshot_and_save();
  const QByteArray text = read_file();
  EXPECT_FALSE(text.startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(text.startsWith("{\n  \"disease_types\": [\n    \"雄激素性脱发\",\n"));
  // Looks for a backslash followed by u, the form Chinese would take if the writer escaped
  // everything outside ASCII.
  EXPECT_FALSE(text.contains("\\u"));
  // Nothing but the file itself is left in the folder (no temporary files).
  EXPECT_EQ(QDir(store::data_dir()).entryList(QDir::Files | QDir::Hidden), QStringList{"dictionaries.json"});
}

// Makes edits of many kinds, saves, resets to the built-in tables and loads, so that whatever is
// found afterwards came from the file.
TEST_F(DictStore, EditsSurviveARestart) {
  dictionary::add_disease("新病种");
  dictionary::set_disease_category("斑秃", "瘢痕性");  // keeps its place
  dictionary::rename(dictionary::NameList::medications, 2, "米诺地尔酊");
  reference::Plan first = PLAN_LIBRARY[0];
  first.items = "第一行\n第二行";
  dictionary::save_plan(0, first);
  // A plan without a name or items is legal and has to survive the round trip as it is.
  dictionary::add_plan({"", "斑秃", "急性期", ""});
  // A saved sign moves to the end of its (new) group.
  dictionary::save_sign("yellow_dot", SignRecord{"皮面结构", "黄点", "新定义", "新疾病"});
  dictionary::add_sign("new_sign", "新征象");
  dictionary::delete_name(dictionary::NameList::nursing_items, 0);
  // The returned snapshot is what was saved, and serves as the expected state after the load.
  const Json edited = dict_store::snapshot_and_save();

  // Stands for the restart. Without it the edits would still be in memory and the test would pass
  // even if the load did nothing.
  dict_store::reset_to_builtin();
  dict_store::load_and_apply();
  EXPECT_EQ(dict_store::collect(), edited);
  EXPECT_EQ(DISEASE_CATEGORY.keys().indexOf("斑秃"), 1);
  EXPECT_EQ(category_of("斑秃"), "瘢痕性");
  // The first plan option group repeats the medications, so a load has to refresh it as well;
  // index 2 is the entry renamed above.
  EXPECT_EQ(PLAN_DETAIL_OPTIONS[0].items[2], "米诺地尔酊");
  EXPECT_EQ(PLAN_LIBRARY[0].items, "第一行\n第二行");
  EXPECT_EQ(PLAN_LIBRARY.back(), (Plan{"", "斑秃", "急性期", ""}));
  // Map order and group order are separate: yellow_dot stands at index 8 of the sign map while its
  // group lists it last. Both orders have to come back from the file.
  EXPECT_EQ(DERMOSCOPY_SIGNS.keys().indexOf("yellow_dot"), 8);
  EXPECT_EQ(DERMOSCOPY_SIGNS.at("yellow_dot"), (SignRecord{"皮面结构", "黄点", "新定义", "新疾病"}));
  EXPECT_EQ(dermoscopy::find_group("皮面结构")->keys.back(), "yellow_dot");
  EXPECT_EQ(SIGN_GROUPS[0].keys.back(), "new_sign");
  EXPECT_EQ(broken_sign_invariant(), "");
}

// A save writes the full set of tables, not just the edited one, so the file does not depend on
// which edit came before it.
TEST_F(DictStore, AfterOneEditTheFileHoldsEveryTable) {
  dictionary::edit_tables().physio_items.append("头皮按摩");
  dict_store::snapshot_and_save();
  // Resetting the tables is harmless here because the edited state is already in the file, which
  // is what gets compared.
  Json expected = builtin_snapshot();
  expected["physio"].push_back("头皮按摩");
  EXPECT_EQ(Json::parse(read_file().toStdString()), expected);
}

TEST_F(DictStore, AFileWithOnlyMedicationsChangesTheDrugGroupAndNothingElse) {
  write_file(R"({"medications": ["甲", "乙"]})");
  // Taken before the load, because it resets the tables that the load is about to change.
  Json expected = builtin_snapshot();
  dict_store::load_and_apply();
  EXPECT_EQ(MEDICATIONS, (QStringList{"甲", "乙"}));
  EXPECT_EQ(PLAN_DETAIL_OPTIONS[0].items, (QStringList{"甲", "乙"}));
  expected["medications"] = Json::array({"甲", "乙"});
  EXPECT_EQ(dict_store::collect(), expected);
}

// The map is replaced, not merged: 头癣 loses its category because the file leaves it out. A
// category for 外来病, which is not among the 14 disease types, is accepted, and a member with an
// unknown name does not stop the load.
TEST_F(DictStore, ACategoryMapAloneReplacesOnlyTheMap) {
  write_file(R"({"disease_category": {"斑秃": "瘢痕性", "外来病": "感染相关"}, "unknown_member": 1})");
  dict_store::load_and_apply();
  EXPECT_EQ(DISEASE_TYPES.size(), 14);
  EXPECT_EQ(DISEASE_CATEGORY.keys(), (QStringList{"斑秃", "外来病"}));
  EXPECT_EQ(category_of("斑秃"), "瘢痕性");
  EXPECT_EQ(category_of("头癣"), "");
}

// Files that are ignored as a whole: the tables keep their built-in contents.
class UnreadableFile : public DictStore, public ::testing::WithParamInterface<std::pair<const char*, QByteArray>> {};

TEST_P(UnreadableFile, LeavesTheBuiltInTablesAndKeepsTheFileAside) {
  const Json builtin = builtin_snapshot();
  // The name of the file set aside carries the current time. Fixing the clock at 2024-03-07
  // 09:05:03 gives the suffix 20240307090503 expected below.
  store::set_fixed_time(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 3)));
  write_file(GetParam().second);
  ::testing::internal::CaptureStderr();
  dict_store::load_and_apply();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(dict_store::collect(), builtin) << GetParam().first;
  // The first save must not destroy what may be the only copy of the edits.
  const QString kept = dict_store::dictionary_path() + ".rejected-20240307090503";
  // The bad file has been moved, not copied: nothing remains at the dictionary's own path.
  EXPECT_FALSE(QFileInfo::exists(dict_store::dictionary_path()));
  QFile file(kept);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << GetParam().first;
  EXPECT_EQ(file.readAll(), GetParam().second);
  // Exactly one line is reported, and it names the kept file so that a user can find it.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find(kept.toStdString()), std::string::npos) << err;
}

// Several cases are close to valid on purpose. ED A0 80 is the UTF-8 pattern for the surrogate
// U+D800, which UTF-8 forbids. The 200,000 open brackets would exhaust the stack of a parser that
// recurses without a bound. The oversized file is correct JSON whose padding alone is
// MAX_FILE_BYTES long, so its size is the sole reason to refuse it. Test names are built from the
// index because gtest does not accept blanks or punctuation in them.
INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableFile,
    ::testing::Values(std::pair{"empty", QByteArray()},
                      std::pair{"invalid UTF-8 in a text", QByteArray("{\"medications\": [\"\xFF\xFE\"]}")},
                      std::pair{"UTF-8 encoded surrogate", QByteArray("{\"medications\": [\"\xED\xA0\x80\"]}")},
                      std::pair{"invalid JSON", QByteArray("{\"medications\": [\"甲\",]")},
                      std::pair{"truncated", QByteArray("{\"medications\": [\"甲\"")},
                      std::pair{"top-level array", QByteArray("[{\"medications\": [\"甲\"]}]")},
                      std::pair{"top-level text", QByteArray("\"medications\"")}, std::pair{"null", QByteArray("null")},
                      std::pair{"two values", QByteArray("{\"medications\": [\"甲\"]} {}")},
                      std::pair{"deep nesting", QByteArray(200000, '[')},
                      std::pair{"larger than the loader takes", "{\"medications\": [\"甲\"], \"padding\": \"" +
                                                                    QByteArray(dict_store::MAX_FILE_BYTES, ' ') +
                                                                    "\"}"}),
    [](const auto& param) { return "file" + std::to_string(param.index); });

// Too many entries is a fault of one table, not of the file: the other tables still load and the
// file stays where it is.
TEST_F(DictStore, ATableOfTooManyEntriesIsLeftAsItWasAndSaidSo) {
  const Json builtin = builtin_snapshot();
  // A hand-edited file: two tables of 100,000 entries beside one of a few,
  // and one exactly at the bound.
  std::string medications, categories, physio;
  // The separator goes in front of every entry but the first, giving "药0", "药1" and so on without
  // a trailing comma.
  for (int i = 0; i < 100000; ++i) {
    medications += (i ? ", \"药" : "\"药") + std::to_string(i) + '"';
    categories += (i ? ", \"病" : "\"病") + std::to_string(i) + "\": \"瘢痕性\"";
  }
  // Exactly MAX_TABLE_ENTRIES entries must still be accepted, so the bound is inclusive.
  for (qsizetype i = 0; i < dict_store::MAX_TABLE_ENTRIES; ++i)
    physio += (i ? ", \"理疗" : "\"理疗") + std::to_string(i) + '"';
  write_file(QByteArray::fromStdString("{\"medications\": [" + medications + "], \"disease_category\": {" + categories +
                                       "}, \"physio\": [" + physio + "], \"nursing\": [\"护理甲\"]}"));
  ::testing::internal::CaptureStderr();
  dict_store::load_and_apply();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(dict_store::collect()["medications"], builtin["medications"]);
  EXPECT_EQ(dict_store::collect()["disease_category"], builtin["disease_category"]);
  EXPECT_EQ(PHYSIO_ITEMS.size(), dict_store::MAX_TABLE_ENTRIES);
  EXPECT_EQ(NURSING_ITEMS, QStringList{"护理甲"});
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // One message covers both tables, and disease_category comes first although the file has
  // medications first.
  EXPECT_NE(err.find("disease_category, medications"), std::string::npos) << err;
  EXPECT_NE(err.find(std::to_string(dict_store::MAX_TABLE_ENTRIES)), std::string::npos) << err;
  EXPECT_TRUE(QFileInfo::exists(dict_store::dictionary_path()));  // the edits are not set aside
}

// Interrupts a save in a child process between writing the new file and renaming it, then checks
// that the next load clears away the leftover and nothing else.
TEST_F(DictStore, ASaveCutShortAtTheRenameLeavesNoTemporaryFileAfterTheNextStart) {
  write_file(QByteArray::fromStdString(dict_store::to_text(builtin_snapshot())));
  // Two neighbours that the clean-up must spare: this one begins with the dictionary's file name,
  // and the next has a short random-looking suffix after another file's name.
  const QString aside = dict_store::dictionary_path() + ".rejected-20240307090503";
  const QString other = store::data_dir() + "/notes.json.Ab12Cd";
  for (const QString& path : {aside, other}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // A process that ends at the rename, its new file written.
  const pid_t child = fork();
  // The child has its own copy of the memory, so the flag set here does not affect renames in the
  // parent.
  if (child == 0) {
    g_end_at_rename = true;
    dict_store::save(dict_store::collect());
    _exit(1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  // Status 0 can come from the replaced rename alone, so this proves that the save got as far as
  // the rename.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const QDir folder(store::data_dir());
  const QStringList before = folder.entryList(QDir::Files | QDir::Hidden);
  // The dictionary, the two neighbours and the temporary file make four. Without this check the
  // test would prove nothing if no temporary file had been left.
  ASSERT_EQ(before.size(), 4) << before.join(", ").toStdString();  // the temporary file is there
  dict_store::load_and_apply();
  // Sorted by name, because the result is compared as an ordered list.
  const QStringList after = folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
  EXPECT_EQ(after,
            (QStringList{"dictionaries.json", "dictionaries.json.rejected-20240307090503", "notes.json.Ab12Cd"}));
}

// A folder at the file's path cannot be read as a file; the load has to return normally and leave
// the 14 built-in medications.
TEST_F(DictStore, AFileThatIsAFolderIsIgnored) {
  ASSERT_TRUE(QDir().mkpath(dict_store::dictionary_path()));
  dict_store::load_and_apply();
  EXPECT_EQ(MEDICATIONS.size(), 14);
}

TEST_F(DictStore, AByteOrderMarkIsTolerated) {
  // The loader accepts the mark from other editors, though a save does not write one.
  write_file("\xEF\xBB\xBF{\"medications\": [\"甲\"]}");
  dict_store::load_and_apply();
  EXPECT_EQ(MEDICATIONS, QStringList{"甲"});
}

// A member of the wrong form is skipped; the well-formed "physio" member
// beside it still applies, and the sign tables keep the readers' promises.
struct BadMember {
  const char* title;
  // Pasted between an opening brace and the physio member, so it carries no outer braces and no
  // trailing comma.
  const char* member_json;  // the bad member, as `"name": value`
  const char* table;        // the member whose table must stay built in
};

// gtest finds this by argument-dependent lookup, so it has to be in the same namespace as
// BadMember. Without it a failure would print the raw bytes of the struct.
void PrintTo(const BadMember& member, std::ostream* os) { *os << member.title; }

class WrongForm : public DictStore, public ::testing::WithParamInterface<BadMember> {};

TEST_P(WrongForm, SkipsTheMemberAndAppliesTheOthers) {
  const Json builtin = builtin_snapshot();
  // The good member follows the bad one, so it is applied only if the load carries on after the
  // fault.
  write_file(QByteArray("{") + GetParam().member_json + ", \"physio\": [\"新物理治疗\"]}");
  dict_store::load_and_apply();
  const Json now = dict_store::collect();
  EXPECT_EQ(PHYSIO_ITEMS, QStringList{"新物理治疗"}) << GetParam().title;
  EXPECT_EQ(now[GetParam().table], builtin[GetParam().table]) << GetParam().title;
  // With physio put back, the snapshot must equal the built-in one. This catches a bad member that
  // disturbs some other table, which the check above would miss.
  Json rest = now;
  rest["physio"] = builtin["physio"];
  EXPECT_EQ(rest, builtin) << GetParam().title;
  EXPECT_EQ(broken_sign_invariant(), "") << GetParam().title;
}

// The two long group cases isolate one fault each. Both list all 24 built-in signs (8 + 8 + 7 +
// 1); the first adds a key that no sign has, the second moves cap_dilation to a group that differs
// from its category. Signs and groups are checked against each other even when the file holds just
// one of them, which is why a sign that no built-in group lists is refused.
INSTANTIATE_TEST_SUITE_P(
    Members, WrongForm,
    ::testing::Values(
        BadMember{"sign with three texts", R"("signs": {"exclamation_hair": ["毛干形态", "感叹号发", "定义"]})",
                  "signs"},
        BadMember{"sign with five texts", R"("signs": {"k": ["毛干形态", "a", "b", "c", "d"]})", "signs"},
        BadMember{"sign with a number", R"("signs": {"k": ["毛干形态", 1, "b", "c"]})", "signs"},
        BadMember{"sign record as an object", R"("signs": {"k": {"category": "毛干形态"}})", "signs"},
        BadMember{"sign of an unknown category", R"("signs": {"k": ["其他", "a", "b", "c"]})", "signs"},
        BadMember{"signs as an array", R"("signs": [["毛干形态", "a", "b", "c"]])", "signs"},
        BadMember{"group that is not a pair", R"("sign_groups": [["毛干形态"]])", "sign_groups"},
        BadMember{"group of three", R"("sign_groups": [["毛干形态", [], []]])", "sign_groups"},
        BadMember{"group as an object", R"("sign_groups": [{"毛干形态": []}])", "sign_groups"},
        BadMember{
            "group naming an unknown key",
            R"("sign_groups": [["毛干形态", ["exclamation_hair", "broken_hair", "vellus_hair", "short_vellus", "comma_hair", "circle_hair", "monilethrix", "hair_thickness_uneven", "no_such_key"]], ["毛囊开口", ["yellow_dot", "black_dot", "follicular_red_dot", "perifollicular_keratosis", "perifollicular_halo", "tufted_hair", "hair_shaft_count_reduced", "follicular_opening_lost"]], ["皮面结构", ["white_dot", "pigment_network", "brown_gray", "scale", "crust", "pustule", "follicular_plug"]], ["毛细血管", ["cap_dilation"]]])",
            "sign_groups"},
        BadMember{"group leaving signs out", R"("sign_groups": [["毛细血管", ["cap_dilation"]]])", "sign_groups"},
        BadMember{
            "sign in the wrong group",
            R"("sign_groups": [["毛干形态", ["exclamation_hair", "broken_hair", "vellus_hair", "short_vellus", "comma_hair", "circle_hair", "monilethrix", "hair_thickness_uneven", "cap_dilation"]], ["毛囊开口", ["yellow_dot", "black_dot", "follicular_red_dot", "perifollicular_keratosis", "perifollicular_halo", "tufted_hair", "hair_shaft_count_reduced", "follicular_opening_lost"]], ["皮面结构", ["white_dot", "pigment_network", "brown_gray", "scale", "crust", "pustule", "follicular_plug"]], ["毛细血管", []]])",
            "sign_groups"},
        BadMember{"key listed twice", R"("sign_groups": [["毛细血管", ["cap_dilation", "cap_dilation"]]])",
                  "sign_groups"},
        BadMember{"group name repeated", R"("sign_groups": [["毛细血管", []], ["毛细血管", []]])", "sign_groups"},
        BadMember{"group name not a category", R"("sign_groups": [["其他", []]])", "sign_groups"},
        BadMember{"group key a number", R"("sign_groups": [["毛细血管", [1]]])", "sign_groups"},
        // A well-formed sign that no built-in group lists.
        BadMember{"new sign without its group",
                  R"("signs": {"exclamation_hair": ["毛干形态", "感叹号发", "", ""], "k": ["毛干形态", "a", "", ""]})",
                  "signs"},
        BadMember{"numbers as disease names", R"("disease_types": [1, 2])", "disease_types"},
        BadMember{"repeated disease names", R"("disease_types": ["斑秃", "斑秃"])", "disease_types"},
        BadMember{"disease list as a text", R"("disease_types": "斑秃")", "disease_types"},
        BadMember{"category as a number", R"("disease_category": {"斑秃": 1})", "disease_category"},
        BadMember{"category map as an array", R"("disease_category": ["斑秃"])", "disease_category"},
        BadMember{"medication null", R"("medications": [null])", "medications"},
        BadMember{"repeated medications", R"("medications": ["甲", "甲"])", "medications"},
        BadMember{"plan that is not an object", R"("plan_library": [["名", "病", "期", "项"]])", "plan_library"},
        BadMember{"plan with a number name", R"("plan_library": [{"name": 1, "disease": "斑秃"}])", "plan_library"},
        BadMember{"plan library as an object", R"("plan_library": {"name": "名"})", "plan_library"},
        BadMember{"nursing with a number", R"("nursing": ["护理", 3])", "nursing"}),
    [](const auto& param) { return "member" + std::to_string(param.index); });

TEST_F(DictStore, SignsAndGroupsChangeTogetherWhenTheyAgree) {
  // A file from an edit that moved cap_dilation into the first group.
  Json file = builtin_snapshot();
  // Element 0 of a sign is its category, and element 1 of a group is its key list. The category,
  // the new group's list and the old group's list have to change together, or the two tables would
  // contradict each other.
  file["signs"]["cap_dilation"][0] = "毛干形态";
  file["sign_groups"][0][1].push_back("cap_dilation");
  file["sign_groups"][3][1] = Json::array();
  write_file(QByteArray::fromStdString(file.dump()));
  dict_store::load_and_apply();
  EXPECT_EQ(SIGN_GROUPS[0].keys.back(), "cap_dilation");
  // A group that has lost its last sign remains, with an empty list.
  EXPECT_TRUE(dermoscopy::find_group("毛细血管")->keys.isEmpty());
  EXPECT_EQ(DERMOSCOPY_SIGNS.at("cap_dilation").category, "毛干形态");
  EXPECT_EQ(broken_sign_invariant(), "");
}

TEST_F(DictStore, SignsAloneApplyWhenTheyFitTheGroups) {
  Json signs_only = builtin_snapshot()["signs"];
  // Changes the display name and leaves the categories and keys alone, so the signs still fit the
  // built-in groups.
  signs_only["black_dot"][1] = "黑点";
  write_file(QByteArray::fromStdString(Json{{"signs", signs_only}}.dump()));
  dict_store::load_and_apply();
  EXPECT_EQ(DERMOSCOPY_SIGNS.at("black_dot").name, "黑点");
  EXPECT_EQ(DERMOSCOPY_SIGNS.size(), 24);
}

TEST_F(DictStore, DeletedSignsAndEmptyGroupsRoundTrip) {
  Json file = builtin_snapshot();
  // An empty object, not an array or null: signs in any other form would be skipped and the
  // built-in ones kept.
  file["signs"] = Json::object();
  // Taken by reference so that the lists inside the document are emptied; the four group names
  // stay.
  for (auto& group : file["sign_groups"]) group[1] = Json::array();
  write_file(QByteArray::fromStdString(file.dump(2)));
  dict_store::load_and_apply();
  EXPECT_TRUE(DERMOSCOPY_SIGNS.empty());
  EXPECT_EQ(SIGN_GROUPS.size(), 4u);
  EXPECT_EQ(broken_sign_invariant(), "");
}

TEST_F(DictStore, PlanMembersMissingBecomeEmptyAndExtraMembersAreDropped) {
  // The extra member is a number, which would be a fault in a known member but is ignored in an
  // unknown one. The second plan has no members and still counts as a plan.
  write_file(R"({"plan_library": [{"name": "只有名字", "extra": 5}, {}]})");
  dict_store::load_and_apply();
  ASSERT_EQ(PLAN_LIBRARY.size(), 2u);
  EXPECT_EQ(PLAN_LIBRARY[0], (Plan{"只有名字", "", "", ""}));
  EXPECT_EQ(PLAN_LIBRARY[1], Plan{});
  EXPECT_EQ(dict_store::collect()["plan_library"][0].dump(),
            R"({"name":"只有名字","disease":"","stage":"","items":""})");
}

TEST_F(DictStore, ApplyIgnoresAnythingButAnObject) {
  const Json builtin = builtin_snapshot();
  // An object wrapped in an array. If apply looked inside, the medications would be emptied and
  // the comparison below would fail.
  dict_store::apply(Json::array({Json{{"medications", Json::array()}}}));
  dict_store::apply(Json("text"));
  dict_store::apply(Json());
  EXPECT_EQ(dict_store::collect(), builtin);
  // An empty object has the right form but names no table, so nothing changes.
  dict_store::apply(Json::object());
  EXPECT_EQ(dict_store::collect(), builtin);
}

TEST_F(DictStore, SaveFailuresReachTheCaller) {
  // The data folder's place is taken by a file.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(store::data_dir()).absolutePath()));
  {
    // The inner block closes the blocking file before the save tries to create a folder of the
    // same name.
    QFile blocker(store::data_dir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  EXPECT_THROW(dict_store::snapshot_and_save(), dict_store::SaveError);
  // The blocker has to go first, or the folder for the second half could not be created.
  QFile::remove(store::data_dir());

  // The file's place is taken by a folder.
  ASSERT_TRUE(QDir().mkpath(dict_store::dictionary_path()));
  EXPECT_THROW(dict_store::save(dict_store::collect()), dict_store::SaveError);
}

TEST_F(DictStore, AFullDiskReportsTheFailureAndKeepsTheOldFile) {
  // The old file is 36 bytes long, well below the limit set next, so this save succeeds.
  dict_store::save(Json{{"medications", Json::array({"甲"})}});
  const QByteArray before = read_file();
  {
    FileSizeLimit disk_full(512);  // the whole snapshot is far longer
    EXPECT_THROW(dict_store::snapshot_and_save(), dict_store::SaveError);
  }
  // The old bytes survive because the new text does not go straight into the existing file; the
  // listing below shows that the failed attempt cleaned up after itself.
  EXPECT_EQ(read_file(), before);
  EXPECT_EQ(QDir(store::data_dir()).entryList(QDir::Files | QDir::Hidden),
            QStringList{QFileInfo(dict_store::dictionary_path()).fileName()});
}

TEST_F(DictStore, SaveReplacesTheWholeFile) {
  // Much longer than the 36 bytes saved next, so a save that overwrote without shortening the file
  // would leave blanks behind the closing brace.
  write_file(QByteArray(100000, ' '));
  dict_store::save(Json{{"medications", Json::array({"甲"})}});
  EXPECT_EQ(read_file(), "{\n  \"medications\": [\n    \"甲\"\n  ]\n}");
}
