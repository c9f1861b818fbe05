/*
 * Feeds tick marks, a thin-hair ratio, a pull test and a diagnosis into the dermoscopy assessment
 * and compares the opinion with results worked out by hand. The parameterised cases check the
 * whole opinion together with the rule each step applied, then check that the opinion without a
 * trace and the one read back from JSON agree with it. Further tests look at the inputs a step
 * recorded, at the sentences made from the trace, and at how deleting or renaming dictionary signs
 * changes the result. The last ones cover the helpers for ticks, risk ranks and score percentages,
 * and the two ways of reading a sign record from text. Expected texts, orders and scores are
 * compared exactly, so a change in wording or in a profile shows up here.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/dermoscopy/assessment.h"
#include "core/dermoscopy/assessment_trace.h"
#include "core/dermoscopy/knowledge_base.h"
#include "core/dictionary/dictionary_edit.h"
#include "core/dictionary/dictionary_logic.h"
#include "support/table_fixture.h"

using namespace dermoscopy;
using Json = SignValues;

namespace {

// The expected sentences are written out and not taken from the code under test, so that an
// unintended change of wording fails the cases.
const QString UNDECIDED = "待结合临床";
const QString SCARRING = "瘢痕性（毛囊开口消失，提示永久性秃发）";
// Used when just the best matching profile speaks for scarring. Lost follicular openings, ticked
// or flagged, give the firmer text above instead.
const QString LEANS_SCARRING = "倾向瘢痕性（依据疾病特征谱）";
// The activity of a visit where alopecia areata is neither diagnosed nor suggested: the rule does
// not run, which differs from running and finding the disease stable.
const QString NO_ACTIVITY = "无法判定";
const QString ACTIVE = "活动期（黑点/感叹号/断发或拉发试验阳性，需积极治疗）";
const QString STABLE = "稳定期（未见明确活动性征象）";
const QString SCAR_WARNING = "毛囊开口消失：符合瘢痕性脱发表现，毛囊不可再生，建议尽早干预并评估活检。";
const QString ACTIVE_BULLET = "斑秃活动期：存在活动性征象/拉发试验阳性，提示炎症未受抑，应积极治疗并缩短随访间隔。";
// Stands alone: it appears when no rule supplied a bullet, and any activity or ratio bullet takes
// its place.
const QString DEFAULT_BULLET = "未见明确指向性皮肤镜征象，建议结合临床与拉发试验综合判断；必要时活检。";

QString mismatch(const QString& diagnosis, const QString& suggestion) {
  return "当前诊断「" + diagnosis + "」与皮肤镜征象最匹配的「" + suggestion + "」不一致，建议复核。";
}
// `r` is the ratio as printed, rounded to a whole number, while the choice between this sentence
// and the next goes by the unrounded value. A ratio of 19.6 prints as 20 and still gets the
// sentence for below 20.
QString at_least_20(const QString& r) { return "直径变细毛干比例 " + r + "% >= 20%，支持雄激素性脱发（非瘢痕性）。"; }
QString below_20(const QString& r) { return "直径变细毛干比例 " + r + "% < 20%，倾向急性/休止期脱发（与 AGA 鉴别）。"; }

// A sign record as the detection panel writes it: every listed key ticked,
// plus the two capillary texts.
Json ticked(std::initializer_list<const char*> keys) {
  // Keys that are not passed are absent from the record and not stored as 0. Both must count as
  // not ticked.
  Json vals = Json::object();
  for (const char* key : keys) vals[key] = 1;
  // Text values sit next to the ticks in the same object. They must not be taken for ticked signs,
  // so every case built here carries them along.
  vals["cap_morph"] = "点状";
  vals["cap_arr"] = "";
  return vals;
}

// One visit and the opinion worked out by hand. A case names only what it
// changes from a visit with nothing ticked and no diagnosis, and what that
// changes in the opinion.
struct Case {
  // The defaults describe an empty visit and its opinion, so a case that leaves out an expected
  // field still checks it: an unexpected warning or a raised risk fails as well.
  const char* title = "";
  QString diagnosis{};
  Json vals = ticked({});
  // Empty means that the ratio was not measured, which skips the thin-hair rule. A measured 0.0 is
  // something else and does produce a bullet.
  std::optional<double> ratio{};
  QString pull_test = "未做";
  // Reports lost follicular openings apart from the ticks; it gives the scarring classification
  // even when no sign is ticked.
  bool flag = false;
  // expected
  QString classification = UNDECIDED;
  QString activity = NO_ACTIVITY;
  QString suggested{};
  // The share of the suggested profile's signs that are ticked, rounded to two decimals: one of
  // three gives 0.33, one of six gives 0.17. It is not the raw score that ranks the profiles.
  double score = 0.0;
  QStringList matched{};
  QStringList warnings{};
  QString risk = "无";
  QStringList bullets = {DEFAULT_BULLET};
  // The rule each step applied: scarring, matching, activity, thin_hair,
  // warnings, risk, advice.
  const char* rules = "";
};

// GoogleTest finds this overload by argument-dependent lookup and prints the title for a failing
// case in place of the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.title; }

class Assess : public TablesFixture, public ::testing::WithParamInterface<Case> {};

// Checks one visit from four sides: the fields of the opinion, the trace that explains it, the
// calculation without a trace, and a round trip through JSON.
TEST_P(Assess, GivesTheConsensusOpinion) {
  const Case& c = GetParam();
  const Assessment a = assess_detection(c.diagnosis, c.vals, c.ratio, c.pull_test, c.flag);
  EXPECT_EQ(a.classification, c.classification);
  EXPECT_EQ(a.activity, c.activity);
  EXPECT_EQ(a.suggested_disease, c.suggested);
  // Comparing doubles for equality works here because the score is already rounded to two
  // decimals, so both sides are the same nearest double.
  EXPECT_EQ(a.suggested_score, c.score);
  EXPECT_EQ(a.matched_present, c.matched);
  EXPECT_EQ(a.warnings, c.warnings);
  EXPECT_EQ(a.risk, c.risk);
  EXPECT_EQ(a.bullets, c.bullets);

  // Steps and rules are collected separately, so that a wrong order of steps and a wrong choice of
  // rule fail in different lines.
  QStringList steps, rules;
  for (const TraceStep& s : a.trace.steps) {
    steps << s.step;
    rules << s.rule;
  }
  // All seven steps must appear in this order even when nothing applies; a step without effect
  // still records a rule such as none or not_measured.
  EXPECT_EQ(steps, QString("scarring matching activity thin_hair warnings risk advice").split(' '));
  EXPECT_EQ(rules, QString(c.rules).split(' '));
  // What each step set is what the result holds.
  EXPECT_EQ(a.trace.find("scarring")->set("classification"), QStringList{c.classification});
  // The trace stores its own copy of what a step set, so the two could drift apart. These
  // comparisons tie the explanation to the opinion really given.
  EXPECT_EQ(a.trace.find("matching")->set("matched_present"), c.matched);
  EXPECT_EQ(a.trace.find("activity")->set("activity"), QStringList{c.activity});
  EXPECT_EQ(a.trace.find("warnings")->set("warnings"), c.warnings);
  EXPECT_EQ(a.trace.find("risk")->set("risk"), QStringList{c.risk});
  EXPECT_EQ(a.trace.find("advice")->set("bullets"), c.bullets);

  // The opinion alone, as the count of changed visits takes it, agrees.
  const Assessment alone =
      assess_opinion(PreparedSigns(DERMOSCOPY_SIGNS), {c.diagnosis, _sign_set(c.vals), c.ratio, c.pull_test, c.flag});
  // The comparison leaves the trace out: it holds here although one side has an empty trace, as
  // the next line shows.
  EXPECT_TRUE(alone.same_opinion(a));
  EXPECT_TRUE(alone.trace.steps.empty());

  // Kept with a detection and read back, nothing is lost.
  const std::optional<Assessment> back = assessment_from_json(Json::parse(assessment_to_json(a).dump()));
  // Stops the case before the empty optional would be dereferenced below.
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->same_opinion(a));
  // Compared separately, because the equality of opinions above says nothing about the trace.
  EXPECT_EQ(back->trace, a.trace);
  EXPECT_EQ(trace_sentences(*back), trace_sentences(a));
}

// Profiles are ranked by raw score first, one point per matching sign plus 0.5 if it is
// characteristic, then by the matched share, and a full tie goes to the earlier profile. The rule
// names highest_score, higher_ratio and earlier_profile say which of the three decided. Cases are
// named by index because the titles contain blanks, which GoogleTest does not accept in test
// names.
INSTANTIATE_TEST_SUITE_P(
    ConsensusCases, Assess,
    ::testing::Values(
        Case{.title = "nothing ticked", .rules = "none no_match not_applicable not_measured none none default"},
        Case{.title = "flag alone marks scarring",
             .flag = true,
             .classification = SCARRING,
             .warnings = {SCAR_WARNING},
             .risk = "高",
             .rules = "opening_lost no_match not_applicable not_measured opening_lost opening_lost default"},
        // Six profiles hold the key; the pseudopelade wins on raw 1.5 and ratio 1.
        Case{.title = "lost openings ticked",
             .vals = ticked({"follicular_opening_lost"}),
             .classification = SCARRING,
             .suggested = "经典型假性斑秃",
             .score = 1.0,
             .matched = {"毛囊开口消失"},
             .warnings = {SCAR_WARNING},
             .risk = "高",
             .rules = "opening_lost higher_ratio not_applicable not_measured opening_lost opening_lost default"},
        // 斑秃 and 拔毛癖 tie fully (the earlier stays); 梅毒脱发 wins on the ratio.
        Case{.title = "broken hair",
             .vals = ticked({"broken_hair"}),
             .suggested = "梅毒脱发",
             .score = 0.33,
             .matched = {"断发"},
             .rules = "none higher_ratio not_applicable not_measured none none default"},
        // DLE and folliculitis decalvans tie fully: the earlier profile is suggested.
        Case{.title = "capillary dilation",
             .vals = ticked({"cap_dilation"}),
             .classification = LEANS_SCARRING,
             .suggested = "盘状红斑狼疮(DLE)",
             .score = 0.17,
             .matched = {"毛囊间毛细血管扩张"},
             .rules = "profile earlier_profile not_applicable not_measured none none default"},
        Case{.title = "short vellus under an alopecia areata diagnosis",
             .diagnosis = "斑秃",
             .vals = ticked({"short_vellus"}),
             .activity = ACTIVE,
             .suggested = "休止期脱发",
             .score = 1.0,
             .matched = {"短毳毛(<10mm)"},
             .warnings = {mismatch("斑秃", "休止期脱发")},
             .risk = "中",
             .bullets = {ACTIVE_BULLET},
             .rules = "none highest_score active not_measured mismatch activity from_rules"},
        Case{.title = "weakly positive pull test",
             .diagnosis = "斑秃",
             .pull_test = "弱阳性",
             .activity = ACTIVE,
             .risk = "中",
             .bullets = {ACTIVE_BULLET},
             .rules = "none no_match active not_measured none activity from_rules"},
        Case{.title = "positive pull test",
             .diagnosis = "斑秃",
             .pull_test = "阳性",
             .activity = ACTIVE,
             .risk = "中",
             .bullets = {ACTIVE_BULLET},
             .rules = "none no_match active not_measured none activity from_rules"},
        Case{.title = "negative pull test",
             .diagnosis = "斑秃",
             .pull_test = "阴性",
             .activity = STABLE,
             .rules = "none no_match stable not_measured none none default"},
        // Syphilis (raw 4.5, ratio 1) beats alopecia areata (raw 4, ratio 3/5),
        // so the activity rule does not run. Names follow the profile's order.
        Case{.title = "syphilis triad",
             .vals = ticked({"broken_hair", "black_dot", "yellow_dot"}),
             .suggested = "梅毒脱发",
             .score = 1.0,
             .matched = {"黄点征", "黑点征", "断发"},
             .rules = "none highest_score not_applicable not_measured none none default"},
        // Alopecia areata suggested from its own signs, expected-list order.
        Case{.title = "exclamation hair and black dots",
             .vals = ticked({"exclamation_hair", "black_dot", "short_vellus"}),
             .activity = ACTIVE,
             .suggested = "斑秃",
             .score = 0.6,
             .matched = {"短毳毛(<10mm)", "黑点征", "感叹号发"},
             .risk = "中",
             .bullets = {ACTIVE_BULLET},
             .rules = "none highest_score active not_measured none activity from_rules"},
        // Broken hair is not an activity sign: the alopecia areata diagnosis stays stable.
        Case{.title = "stable alopecia areata",
             .diagnosis = "斑秃",
             .vals = ticked({"yellow_dot", "broken_hair"}),
             .pull_test = "阴性",
             .activity = STABLE,
             .suggested = "梅毒脱发",
             .score = 0.67,
             .matched = {"黄点征", "断发"},
             .warnings = {mismatch("斑秃", "梅毒脱发")},
             .rules = "none highest_score stable not_measured mismatch none default"},
        // A diagnosis that the signs confirm gives no mismatch warning.
        Case{.title = "matching diagnosis",
             .diagnosis = "头癣",
             .vals = ticked({"comma_hair", "broken_hair"}),
             .suggested = "头癣",
             .score = 1.0,
             .matched = {"断发", "逗号发"},
             .rules = "none highest_score not_applicable not_measured none none default"},
        // A scarring suggestion under the flag keeps the flag's classification.
        Case{.title = "flag with lichen planopilaris signs",
             .diagnosis = "毛发扁平苔藓",
             .vals = ticked({"brown_gray", "white_dot"}),
             .flag = true,
             .classification = SCARRING,
             .suggested = "毛发扁平苔藓",
             .score = 0.4,
             .matched = {"褐灰色征/灰褐色征", "白点征"},
             .warnings = {SCAR_WARNING},
             .risk = "高",
             .rules = "opening_lost highest_score not_applicable not_measured opening_lost opening_lost default"},
        Case{.title = "warnings scarring before mismatch",
             .diagnosis = "斑秃",
             .vals = ticked({"follicular_opening_lost"}),
             .ratio = 25.0,
             .pull_test = "阴性",
             .classification = SCARRING,
             .activity = STABLE,
             .suggested = "经典型假性斑秃",
             .score = 1.0,
             .matched = {"毛囊开口消失"},
             .warnings = {SCAR_WARNING, mismatch("斑秃", "经典型假性斑秃")},
             .risk = "高",
             .bullets = {at_least_20("25")},
             .rules = "opening_lost higher_ratio stable at_least_20 opening_lost_and_mismatch opening_lost from_rules"},
        // Black dots alone: syphilis (raw 1.5, ratio 1/3) beats alopecia areata (raw 1.5, ratio 1/5).
        Case{.title = "activity bullet before ratio bullet",
             .diagnosis = "斑秃",
             .vals = ticked({"black_dot"}),
             .ratio = 12.0,
             .activity = ACTIVE,
             .suggested = "梅毒脱发",
             .score = 0.33,
             .matched = {"黑点征"},
             .warnings = {mismatch("斑秃", "梅毒脱发")},
             .risk = "中",
             .bullets = {ACTIVE_BULLET, below_20("12")},
             .rules = "none higher_ratio active below_20 mismatch activity from_rules"},
        Case{.title = "ratio 19.6 prints 20 below the line",
             .ratio = 19.6,
             .bullets = {below_20("20")},
             .rules = "none no_match not_applicable below_20 none none from_rules"},
        Case{.title = "ratio exactly 20",
             .ratio = 20.0,
             .risk = "中",
             .bullets = {at_least_20("20")},
             .rules = "none no_match not_applicable at_least_20 none thin_hair from_rules"},
        Case{.title = "ratio 20.5 rounds to even",
             .ratio = 20.5,
             .risk = "中",
             .bullets = {at_least_20("20")},
             .rules = "none no_match not_applicable at_least_20 none thin_hair from_rules"},
        Case{.title = "ratio 21.5 rounds to even",
             .ratio = 21.5,
             .risk = "中",
             .bullets = {at_least_20("22")},
             .rules = "none no_match not_applicable at_least_20 none thin_hair from_rules"},
        Case{.title = "ratio zero takes part",
             .ratio = 0.0,
             .bullets = {below_20("0")},
             .rules = "none no_match not_applicable below_20 none none from_rules"},
        Case{.title = "record that is not an object",
             .vals = Json::array({"black_dot"}),
             .rules = "none no_match not_applicable not_measured none none default"},
        Case{.title = "null record",
             .vals = Json(),
             .rules = "none no_match not_applicable not_measured none none default"}),
    [](const ::testing::TestParamInfo<Case>& param) { return "case" + std::to_string(param.index); });

// Which sign-record values count as ticked.
struct TickCase {
  // Held as JSON so that the type counts along with the value: the number 1, the text "1" and a
  // list holding 1 are different cases.
  Json value;
  bool counts;
};

class Ticked : public TablesFixture, public ::testing::WithParamInterface<TickCase> {};

// Tests the tick rule twice, in the set of ticked keys and in the resulting opinion, so that the
// matching cannot treat a value differently from the set.
TEST_P(Ticked, OnlyOneAndTrueCount) {
  Json vals = Json::object();
  // This sign is enough by itself to suggest 头癣, so a single value decides visibly between a
  // suggestion and none.
  vals["comma_hair"] = GetParam().value;
  const std::set<QString> expected = GetParam().counts ? std::set<QString>{"comma_hair"} : std::set<QString>{};
  EXPECT_EQ(_sign_set(vals), expected) << GetParam().value.dump();
  const Assessment a = assess_detection("", vals);
  EXPECT_EQ(a.suggested_disease, GetParam().counts ? "头癣" : "") << GetParam().value.dump();
}

// A number counts when it equals 1, whether it is signed, unsigned or floating, and so do true and
// exactly the texts "1", "true" and "True". Near misses are refused: nothing is trimmed,
// case-folded or converted, so " 1", "TRUE" and "1.0" do not count.
INSTANTIATE_TEST_SUITE_P(
    Values, Ticked,
    ::testing::Values(TickCase{1, true}, TickCase{1.0, true}, TickCase{1u, true}, TickCase{true, true},
                      TickCase{"1", true}, TickCase{"true", true}, TickCase{"True", true}, TickCase{0, false},
                      TickCase{2, false}, TickCase{-1, false}, TickCase{0.999, false}, TickCase{false, false},
                      TickCase{nullptr, false}, TickCase{"yes", false}, TickCase{"0", false}, TickCase{"TRUE", false},
                      TickCase{" 1", false}, TickCase{"1.0", false}, TickCase{"", false}, TickCase{"点状", false},
                      TickCase{Json::array({1}), false}, TickCase{Json::object({{"a", 1}}), false}));

// What a step read, for the cases where the inputs decide between rules.
struct FactCase {
  // Names one step and one fact that the step read, and gives the expected values. Unlike the
  // opinion cases, these look at the reasons and leave the result alone.
  const char* title = "";
  QString diagnosis{};
  Json vals = ticked({});
  std::optional<double> ratio{};
  QString pull_test = "未做";
  const char* step = "";
  const char* fact = "";
  // A list, since a fact can hold several names. A ratio that was not measured gives an empty
  // list, but a missing diagnosis gives one empty text.
  QStringList values{};
};

void PrintTo(const FactCase& c, std::ostream* os) { *os << c.title; }

class TraceFacts : public TablesFixture, public ::testing::WithParamInterface<FactCase> {};

TEST_P(TraceFacts, NameWhatTheRulesRead) {
  const FactCase& c = GetParam();
  const Assessment a = assess_detection(c.diagnosis, c.vals, c.ratio, c.pull_test);
  // Looked up by name; the pointer has to be checked before use, as a step that is not in the
  // trace would otherwise be dereferenced.
  const TraceStep* step = a.trace.find(c.step);
  ASSERT_TRUE(step);
  EXPECT_EQ(step->input(c.fact), c.values);
}

// The order is deliberate: the trace lists ticked signs as the record has them, black dot first,
// while matches follow the profile, yellow dot first. The tests below check both orders against
// this one record.
const Json ALOPECIA_FOUR = {{"black_dot", 1}, {"exclamation_hair", 1}, {"broken_hair", 1}, {"yellow_dot", 1}};

// The activity case expects just two of the four ticked signs, because broken hair and yellow dots
// are no activity signs. In the two risk cases, the ratio of 25 asks for 中 and the lost openings
// for 高; the trace keeps both claims although the higher one sets the result.
INSTANTIATE_TEST_SUITE_P(
    Inputs, TraceFacts,
    ::testing::Values(
        // Ticked signs by name, in the record's order.
        FactCase{.title = "ticked names",
                 .diagnosis = "斑秃",
                 .vals = ALOPECIA_FOUR,
                 .step = "matching",
                 .fact = "ticked",
                 .values = {"黑点征", "感叹号发", "断发", "黄点征"}},
        FactCase{.title = "activity signs",
                 .diagnosis = "斑秃",
                 .vals = ALOPECIA_FOUR,
                 .step = "activity",
                 .fact = "activity_signs",
                 .values = {"黑点征", "感叹号发"}},
        FactCase{.title = "pull test read",
                 .diagnosis = "斑秃",
                 .pull_test = "弱阳性",
                 .step = "activity",
                 .fact = "pull_test",
                 .values = {"弱阳性"}},
        FactCase{.title = "diagnosis read",
                 .diagnosis = "斑秃",
                 .pull_test = "弱阳性",
                 .step = "activity",
                 .fact = "diagnosis",
                 .values = {"斑秃"}},
        FactCase{.title = "no diagnosis",
                 .vals = ticked({"comma_hair"}),
                 .step = "warnings",
                 .fact = "diagnosis",
                 .values = {""}},
        FactCase{
            .title = "ratio read", .ratio = 19.6, .step = "thin_hair", .fact = "thin_hair_ratio", .values = {"19.6"}},
        FactCase{.title = "ratio not measured", .step = "thin_hair", .fact = "thin_hair_ratio", .values = {}},
        // Who the winner tied with, and how it was decided.
        FactCase{.title = "equal score, lower share",
                 .vals = ticked({"broken_hair"}),
                 .step = "matching",
                 .fact = "tied_with",
                 .values = {"斑秃", "拔毛癖"}},
        FactCase{.title = "full tie",
                 .vals = ticked({"cap_dilation"}),
                 .step = "matching",
                 .fact = "tied_with",
                 .values = {"脱发性毛囊炎"}},
        FactCase{.title = "scarring profile",
                 .vals = ticked({"cap_dilation"}),
                 .step = "scarring",
                 .fact = "category",
                 .values = {"瘢痕性"}},
        // Every rule that raised the risk, the first to reach it setting it.
        FactCase{.title = "risk raised by two rules",
                 .diagnosis = "斑秃",
                 .vals = ticked({"follicular_opening_lost"}),
                 .ratio = 25.0,
                 .pull_test = "阳性",
                 .step = "risk",
                 .fact = "thin_hair",
                 .values = {"中"}},
        FactCase{.title = "risk set by the marker",
                 .diagnosis = "斑秃",
                 .vals = ticked({"follicular_opening_lost"}),
                 .ratio = 25.0,
                 .pull_test = "阳性",
                 .step = "risk",
                 .fact = "opening_lost",
                 .values = {"高"}}));

// Follows one record from its profile scores to the sentences shown to the reader. It covers the
// losing profiles too, since the trace has to show what the winner was compared with.
TEST_F(TablesFixture, TraceListsEveryScoringProfileWithWhatMatchedAndWhatIsMissing) {
  const Assessment a = assess_detection("斑秃", ALOPECIA_FOUR);
  EXPECT_EQ(a.suggested_disease, "斑秃");
  // Four of the five signs expected for alopecia areata are ticked, and 4/5 is 0.8.
  EXPECT_EQ(a.suggested_score, 0.8);
  QStringList scored;
  for (const ProfileMatch& m : a.trace.profiles) scored << m.disease;
  // Every profile holding one of the four signs, in profile order.
  EXPECT_EQ(scored, (QStringList{"斑秃", "雄激素性脱发", "拔毛癖", "梅毒脱发", "头癣", "脓肿穿凿性毛囊周围炎",
                                 "脂溢性皮炎伴脱发"}));
  // The trace keeps the profiles in their own order and not by rank. Alopecia areata is at the
  // front because its profile comes first, not because it won.
  const ProfileMatch& aa = a.trace.profiles.front();
  EXPECT_EQ(aa.matched_keys, (QStringList{"yellow_dot", "black_dot", "exclamation_hair", "broken_hair"}));
  // What is missing is listed by display name, whereas the matched signs above are listed by key.
  EXPECT_EQ(aa.missing, QStringList{"短毳毛(<10mm)"});
  EXPECT_EQ(aa.characteristic, 3);
  // Four matches give 4 points, and the three characteristic ones among them (black dots,
  // exclamation hair, broken hair) add 0.5 each, which makes 5.5. The yellow dot counts without a
  // bonus.
  EXPECT_EQ(aa.raw, 5.5);
  const QStringList lines = trace_sentences(a);
  // The winner first, then the runner-up (syphilis, 4.5), each with its score.
  const qsizetype at = lines.indexOf(
      "匹配度：斑秃 4/5（黄点征、黑点征、感叹号发、断发；缺：短毳毛(<10mm)），得分 5.5（相符 4 + 特征征象 3×0.5）");
  // indexOf gives -1 when the sentence is missing; the joined lines then show what was produced.
  // The check must stop the test, because the next line reads the neighbour of this position.
  ASSERT_GE(at, 0) << lines.join('\n').toStdString();
  // In the sentences the profiles are sorted by score, unlike in the trace. Syphilis has 3 + 3×0.5
  // = 4.5 and no list of missing signs, as all of its three are ticked.
  EXPECT_EQ(lines.value(at + 1), "匹配度：梅毒脱发 3/3（黄点征、黑点征、断发），得分 4.5（相符 3 + 特征征象 3×0.5）");
  EXPECT_TRUE(lines.contains("最匹配病种：斑秃（得分最高，吻合度 80%）"));
  EXPECT_TRUE(
      lines.contains("斑秃活动性：诊断为斑秃；活动性征象：黑点征、感叹号发；拉发试验：未做 → "
                     "活动期（黑点/感叹号/断发或拉发试验阳性，需积极治疗），风险至少为中"));
  EXPECT_TRUE(lines.contains("风险等级：中，由斑秃活动期设定"));
  // The short reason names the rule that set the risk, followed by the level in brackets.
  EXPECT_EQ(risk_reason(a), "斑秃活动期（中）");
}

// The stored record stays the same while the dictionary loses two signs, so any difference in the
// opinion comes from the edit, and the trace has to say so.
TEST_F(TablesFixture, TraceShowsWhyADictionaryEditChangedTheOpinion) {
  // The same stored record after 黑点征 and 感叹号发 are deleted.
  dictionary::delete_sign("black_dot");
  dictionary::delete_sign("exclamation_hair");
  const Assessment a = assess_detection("斑秃", ALOPECIA_FOUR);
  // With the two signs gone, syphilis matches both of its remaining signs, each of them
  // characteristic: 2 + 2×0.5 = 3. Alopecia areata also matches two, but just one is
  // characteristic, which gives 2.5, so the suggestion changes.
  EXPECT_EQ(a.suggested_disease, "梅毒脱发");
  EXPECT_EQ(a.suggested_score, 1.0);
  // The diagnosis is still alopecia areata, so the activity rule runs; the signs that made it
  // active are deleted and no pull test was done, which leaves it stable.
  EXPECT_EQ(a.activity, STABLE);
  EXPECT_EQ(a.risk, "无");
  // Listed by key, because a deleted sign has no display name left to look up.
  EXPECT_EQ(a.trace.find("matching")->input("ticked_not_in_dictionary"),
            (QStringList{"black_dot", "exclamation_hair"}));
  EXPECT_TRUE(trace_sentences(a).contains(
      "勾选征象：断发、黄点征（另有已不在字典中的征象：black_dot、exclamation_hair，不参与匹配）"));
  EXPECT_EQ(risk_reason(a), "无规则提高风险（无）");
}

// Reading back a stored assessment must answer with an empty optional when the form is wrong, and
// not throw or fill in defaults. The exception is the trace, which may be absent.
TEST_F(TablesFixture, AStoredRecordOfTheWrongFormIsNoAssessment) {
  const Json good = assessment_to_json(assess_detection("", ticked({"comma_hair"})));
  EXPECT_TRUE(assessment_from_json(good));
  EXPECT_FALSE(assessment_from_json(Json::array()));
  EXPECT_FALSE(assessment_from_json(Json()));
  // The three fields stand for a text, a number and a list. Each is first removed and then
  // replaced by an object, a type that fits none of them.
  for (const char* field : {"classification", "suggested_score", "bullets"}) {
    Json missing = good;
    missing.erase(field);
    EXPECT_FALSE(assessment_from_json(missing)) << field;
    Json wrong = good;
    wrong[field] = Json::object();
    EXPECT_FALSE(assessment_from_json(wrong)) << field;
  }
  // Without its trace the opinion still reads; it explains nothing.
  Json bare = good;
  // The opinion and its explanation are stored apart: without the trace the suggestion is still
  // available, but there are no sentences to show.
  bare.erase("trace");
  const auto a = assessment_from_json(bare);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->suggested_disease, "头癣");
  EXPECT_TRUE(trace_sentences(*a).isEmpty());
}

using AssessTables = TablesFixture;

// Ticks are collected without asking the dictionary, so an unknown key stays in the set; leaving
// such keys out of the matching is a later step's work.
TEST_F(AssessTables, SignSetHoldsTickedKeysEvenWhenTheyAreNotSigns) {
  Json vals = {{"black_dot", 1}, {"no_such_sign", "True"}, {"cap_morph", "点状"}, {"cap_arr", "网状"}, {"scale", 0}};
  EXPECT_EQ(_sign_set(vals), (std::set<QString>{"black_dot", "no_such_sign"}));
  // A JSON text that happens to spell a sign's key is not a record, so nothing in it is ticked.
  EXPECT_TRUE(_sign_set(Json("black_dot")).empty());
}

// Levels are compared by rank, and on equal rank the first argument is returned unchanged. The
// empty text and 无 tie, so swapping them swaps the answer.
TEST_F(AssessTables, MaxRiskPrefersTheFirstOnEqualRank) {
  EXPECT_EQ(_max_risk("", "无"), "");
  EXPECT_EQ(_max_risk("无", ""), "无");
  EXPECT_EQ(_max_risk("低", "中"), "中");
  EXPECT_EQ(_max_risk("高", "中"), "高");
  // An unknown level ranks below 低 on whichever side it stands, so it cannot hide a real risk.
  EXPECT_EQ(_max_risk("未知", "低"), "低");
  EXPECT_EQ(_max_risk("低", "未知"), "低");
  EXPECT_EQ(risk_rank("高"), 3);
  // Ranks are known for the Chinese levels; any other word, such as an English one, falls to 0.
  EXPECT_EQ(risk_rank("High"), 0);
}

// The result is the profile's expected signs followed by its characteristic ones, without removing
// repeats. For alopecia areata that is five keys and then three of them again, eight in all.
TEST_F(AssessTables, ExpectedSignsFollowProfileListsAndTheDictionary) {
  EXPECT_EQ(expected_signs_for("斑秃"), (QStringList{"yellow_dot", "short_vellus", "black_dot", "exclamation_hair",
                                                     "broken_hair", "black_dot", "exclamation_hair", "broken_hair"}));
  EXPECT_EQ(expected_signs_for("毛发早衰"), (QStringList{"hair_thickness_uneven", "vellus_hair"}));
  EXPECT_TRUE(expected_signs_for("").isEmpty());
  EXPECT_TRUE(expected_signs_for(QString()).isEmpty());
  // The name has to match exactly: a trailing blank finds no profile and gives an empty list, just
  // as an empty or null name does.
  EXPECT_TRUE(expected_signs_for("斑秃 ").isEmpty());
  dictionary::edit_tables().signs.erase("black_dot");
  // The erased key disappears from both parts of the list, so the two remaining signs still appear
  // twice each.
  EXPECT_EQ(expected_signs_for("梅毒脱发"), (QStringList{"yellow_dot", "broken_hair", "yellow_dot", "broken_hair"}));
}

// Deleting a sign takes it out of the matching and the activity rule, but a ticked
// follicular_opening_lost still gives the scarring classification and the high risk. The two
// deletions are tested side by side to keep that difference visible.
TEST_F(AssessTables, DeletedSignsMatchNothingButTheScarringMarkerStillActs) {
  dictionary::delete_sign("black_dot");
  dictionary::delete_sign("follicular_opening_lost");

  // A deleted activity sign no longer makes alopecia areata active.
  Assessment a = assess_detection("斑秃", ticked({"black_dot"}));
  EXPECT_EQ(a.suggested_disease, "");
  EXPECT_TRUE(a.matched_present.isEmpty());
  // Stable and not undecidable, since the alopecia areata diagnosis alone is enough for the
  // activity rule to run.
  EXPECT_EQ(a.activity, STABLE);
  EXPECT_EQ(a.risk, "无");
  EXPECT_EQ(a.bullets, QStringList{DEFAULT_BULLET});

  a = assess_detection("", ticked({"follicular_opening_lost"}));
  EXPECT_EQ(a.classification, SCARRING);
  EXPECT_EQ(a.risk, "高");
  // The classification comes from the ticked key itself, while the profile matching no longer
  // knows the sign and suggests nothing.
  EXPECT_EQ(a.suggested_disease, "");

  // Yellow dots with black dots gone: 梅毒脱发 keeps yellow_dot and broken_hair.
  a = assess_detection("", ticked({"yellow_dot", "black_dot", "broken_hair"}));
  EXPECT_EQ(a.suggested_disease, "梅毒脱发");
  EXPECT_EQ(a.matched_present, (QStringList{"黄点征", "断发"}));
}

TEST_F(AssessTables, AProfileShrinksWithItsDeletedSigns) {
  // Scale and yellow dots: the seborrheic profile matches fully (raw 2).
  EXPECT_EQ(assess_detection("", ticked({"scale", "yellow_dot"})).suggested_disease, "脂溢性皮炎伴脱发");
  // Before this, the seborrheic profile won with 2 points against 1.5 for syphilis; the deletion
  // removes a sign from what it can match, and the order turns.
  dictionary::delete_sign("scale");
  // Without the scale sign it counts only yellow_dot (raw 1), and syphilis
  // (yellow_dot characteristic, raw 1.5) wins.
  const Assessment a = assess_detection("", ticked({"scale", "yellow_dot"}));
  EXPECT_EQ(a.suggested_disease, "梅毒脱发");
  // One of the three syphilis signs is ticked, so the share is 1/3, rounded to 0.33.
  EXPECT_EQ(a.suggested_score, 0.33);
}

TEST_F(AssessTables, RenamedSignShowsItsNewNameAtOnce) {
  // Replaces the record under the same key. The stored ticks refer to keys, so they still match,
  // and just the name that is looked up for display changes.
  dictionary::edit_tables().signs.insert_or_assign("black_dot", SignRecord{"毛囊开口", "黑点", "定义", "疾病"});
  const Assessment a = assess_detection("", ticked({"black_dot", "yellow_dot", "broken_hair"}));
  EXPECT_EQ(a.matched_present, (QStringList{"黄点征", "黑点", "断发"}));
}

TEST_F(AssessTables, ScoresShowAsWholePercentages) {
  // Every score the reference sets of one to six keys can give.
  const std::pair<double, int> shown[] = {{1.0, 100}, {0.83, 83}, {0.8, 80},  {0.75, 75}, {0.67, 67}, {0.6, 60},
                                          {0.5, 50},  {0.4, 40},  {0.33, 33}, {0.25, 25}, {0.2, 20},  {0.17, 17}};
  // A decimal such as 0.83 has no exact binary form, so multiplying by 100 need not give a whole
  // number. Cutting off the fraction could then show one percent too little; these are the values
  // where that would matter.
  for (const auto& [score, percent] : shown) EXPECT_EQ(score_percent(score), percent) << score;
}

TEST_F(AssessTables, TickedSignsOfATextAreThoseOfItsRecord) {
  // The note alone is as long as the size limit, so the whole text exceeds it, although its first
  // key is a valid tick. The result expected below is an empty set and not a partly read one.
  const std::string huge = R"({"black_dot": 1, "note": ")" + std::string(MAX_SIGN_RECORD_BYTES, 'x') + R"("})";
  // Each text is read in two ways, directly for its ticks and through the full parser, and both
  // must agree. The list mixes well-formed records with repeated keys, nesting, odd number forms,
  // broken syntax, control characters and a byte order mark, where a shortcut could differ from
  // the parser.
  for (const char* text : {
           R"({"black_dot": 1, "yellow_dot": 0, "cap_morph": "点状", "cap_arr": ""})",
           R"({"a": 1.0, "b": true, "c": "1", "d": "true", "e": "True", "f": 2, "g": "yes", "h": null, "i": -1})",
           R"({"black_dot": 1, "black_dot": 0, "scale": 0, "scale": "1"})",  // the last value counts
           R"({"nested": {"black_dot": 1}, "list": [1, {"scale": 1}], "crust": 1})",
           R"({"black_dot": 1, "黄点": 1})",
           R"([{"black_dot": 1}])",
           R"("black_dot")",
           R"({"black_dot": 1)",
           R"({"black_dot": 1} trailing)",
           "",
           // What a record read as plain text must leave to the full reader.
           "{}",
           " \t\n{\r\"a\" :1 ,\"b\":\"True\"}\n",
           R"({"a": 01, "b": 1})",
           R"({"a": 1.0e0, "b": 10, "c": -1, "d": -0, "e": 1e0})",
           R"({"a": 1234567890123456789012, "b": 1})",
           R"({"a": "1", "b": "true", "c": 1})",
           R"({"a": 1,})",
           R"({"a": tru})",
           "{\"a\": 1, \"b\": \"\x01\"}",
           "\xef\xbb\xbf{\"a\": 1}",
       })
    EXPECT_EQ(ticked_signs(QString::fromUtf8(text)), _sign_set(parse_sign_record(QString::fromUtf8(text)))) << text;
  // Agreement alone would also hold if both ways were wrong in the same manner, so a few texts are
  // checked against a fixed answer as well.
  EXPECT_EQ(ticked_signs(R"({"black_dot": 1, "黄点": 1})"), (std::set<QString>{"black_dot", "黄点"}));
  // With repeated keys the last value counts: the black dot ends at 0 and drops out, while the
  // scale ends at "1" and stays.
  EXPECT_EQ(ticked_signs(R"({"black_dot": 1, "black_dot": 0, "scale": 0, "scale": "1"})"), std::set<QString>{"scale"});
  EXPECT_TRUE(ticked_signs(QString::fromStdString(huge)).empty());
}

// Empty text, broken JSON and valid JSON that is not an object all give an empty object. Callers
// can therefore look up keys without first testing what kind of value came back.
TEST_F(AssessTables, SignRecordTextParsesToAnObject) {
  EXPECT_EQ(parse_sign_record(R"({"black_dot": 1, "cap_morph": "点状"})")["cap_morph"], "点状");
  EXPECT_EQ(parse_sign_record(""), Json::object());
  EXPECT_EQ(parse_sign_record("{not json"), Json::object());
  EXPECT_EQ(parse_sign_record("[1, 2]"), Json::object());
  EXPECT_EQ(parse_sign_record("null"), Json::object());
}

}  // namespace
