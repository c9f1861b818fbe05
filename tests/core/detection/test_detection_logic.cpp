/*
 * Checks the path of a detection from form input to the database and to the texts and charts built
 * from it. Typed numbers are parsed and printed, sign boxes become a one-line JSON record that is
 * later read back, and measurements are graded into a risk that is combined with the assessment's.
 * Most tests call functions on values built in place; the last one stores a detection for a
 * patient and reads it back by column.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <limits>

#include "core/detection/detection_logic.h"
#include "core/reference/reference_tables.h"
#include "core/store/db.h"
#include "support/temp_home.h"

using namespace detection;

// The digits are the fewest that read back to the same double. The cases fix both switches to
// exponent form: 1e15 is written out but 1e16 is not, and 0.0001 is written out but 0.00001 is
// not. Exponents have at least two digits, as in "1e-05".
TEST(NumberText, ShortestRoundTripWithPointZeroForWholeNumbers) {
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {45, "45.0"},        {12.5, "12.5"},
      {0, "0.0"},          {-3, "-3.0"},
      {0.1, "0.1"},        {1.0 / 3, "0.3333333333333333"},
      {100, "100.0"},      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},     {0.0001, "0.0001"},
      {0.00001, "1e-05"},  {123456.75, "123456.75"},
      {2.5e-7, "2.5e-07"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(number_text(c.v), QString::fromLatin1(c.text)) << c.v;
    // Every text reads back to the very same value.
    const auto back = parse_decimal(number_text(c.v));
    // Asserted, not expected, because the next line dereferences the optional.
    ASSERT_TRUE(back.has_value()) << c.text;
    EXPECT_EQ(*back, c.v);
  }
}

TEST(ParseDecimal, AcceptsDecimalFormsAndRefusesTheRest) {
  const struct {
    const char* text;
    // An empty optional means the text is refused. That covers words for infinity and NaN,
    // hexadecimal, a decimal comma, and 1e999, which is well formed but too large for a double.
    std::optional<double> value;
  } cases[] = {
      {"45", 45},    {" 12.5 ", 12.5},  {"+3", 3},     {"-0.5", -0.5}, {".5", 0.5}, {"5.", 5},
      {"1e3", 1000}, {"2.5E-2", 0.025}, {"abc", {}},   {"1,5", {}},    {"nan", {}}, {"NaN", {}},
      {"inf", {}},   {"-Infinity", {}}, {"1e999", {}}, {"", {}},       {"   ", {}}, {"1 2", {}},
      {"0x10", {}},  {"e5", {}},        {".", {}},     {"1e", {}},     {"--1", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_decimal(QString::fromUtf8(c.text)), c.value) << c.text;
  // Unicode white space around the number is trimmed, the ideographic space too.
  EXPECT_EQ(parse_decimal(QStringLiteral("\u3000 7\t\n")), 7.0);
}

// The ok flag and the value answer different questions: blank input is acceptable yet has no
// value, while "0" is a real measurement of zero. Testing the value alone would confuse a blank
// field with a typing error.
TEST(ReadEntry, EmptyIsNullAndLettersAreAnError) {
  EXPECT_TRUE(read_entry(QStringLiteral("  ")).ok);
  EXPECT_FALSE(read_entry(QStringLiteral("  ")).value.has_value());
  EXPECT_EQ(read_entry(QStringLiteral("0")).value, 0.0);
  EXPECT_FALSE(read_entry(QStringLiteral("abc")).ok);
}

// The keys are deliberately not in alphabetical order, so a record type that sorts its members
// would put b_first first and fail. An empty capillary choice is still written, as an empty
// string.
TEST(SignRecord, WrittenOnOneLineInBoxOrderWithCapillaryMembersLast) {
  const SignRecord rec = build_sign_record(
      {{QStringLiteral("yellow_dot"), true}, {QStringLiteral("black_dot"), false}, {QStringLiteral("b_first"), true}},
      QStringLiteral("点状"), QString());
  EXPECT_EQ(to_json_text(rec),
            QStringLiteral("{\"yellow_dot\": 1, \"black_dot\": 0, \"b_first\": 1, \"cap_morph\": \"点状\", "
                           "\"cap_arr\": \"\"}"));
}

TEST(SignRecord, SerializerEscapesOnlyWhatJsonRequires) {
  SignRecord rec = SignRecord::object();
  rec["新征象"] = "引号\"与\\反斜杠\n换行";
  rec["list"] = SignRecord::array({1, 2.5, nullptr, true});
  rec["nested"] = SignRecord::object();
  rec["nested"]["a"] = 1;
  const QString text = to_json_text(rec);
  EXPECT_EQ(text, QStringLiteral("{\"新征象\": \"引号\\\"与\\\\反斜杠\\n换行\", \"list\": [1, 2.5, null, true], "
                                 "\"nested\": {\"a\": 1}}"));
  EXPECT_FALSE(text.contains(QStringLiteral("\\u")));
  // What is written reads back to the same record.
  EXPECT_EQ(parse_sign_record(text), rec);
}

TEST(SignRecord, ReadersTakeAnyObjectAndTreatTheRestAsEmpty) {
  EXPECT_TRUE(parse_sign_record(QString()).empty());
  EXPECT_TRUE(parse_sign_record(QStringLiteral("not json")).empty());
  // Valid JSON is not enough: an array or a bare string also yields an empty record, so callers
  // can look up members without checking the type.
  EXPECT_TRUE(parse_sign_record(QStringLiteral("[1, 2]")).empty());
  EXPECT_TRUE(parse_sign_record(QStringLiteral("\"text\"")).empty());
  EXPECT_TRUE(parse_sign_record(QStringLiteral("{\"a\": ")).empty());
  // Records without spaces after colons and commas are read too, although to_json_text writes
  // them.
  const SignRecord compact = parse_sign_record(QStringLiteral("{\"black_dot\":1,\"cap_morph\":\"球状\"}"));
  EXPECT_TRUE(member_is_true(compact, QStringLiteral("black_dot")));
  EXPECT_EQ(member_text(compact, QStringLiteral("cap_morph")), QStringLiteral("球状"));
  // A missing member reads as an empty text.
  EXPECT_EQ(member_text(compact, QStringLiteral("cap_arr")), QString());
}

TEST(SignRecord, ARecordOver64KiBIsUnreadable) {
  // Sized to the byte: {"black_dot": 1, "pad": "xx…x"}
  const auto record_of = [](qsizetype bytes, QChar pad, int pad_bytes) {
    const QString head = QStringLiteral("{\"black_dot\": 1, \"pad\": \"");
    const QString tail = QStringLiteral("\"}");
    return head + QString((bytes - head.size() - tail.size()) / pad_bytes, pad) + tail;
  };
  EXPECT_TRUE(member_is_true(parse_sign_record(record_of(64 * 1024, u'x', 1)), QStringLiteral("black_dot")));
  EXPECT_TRUE(parse_sign_record(record_of(64 * 1024 + 1, u'x', 1)).empty());
  // Counted in UTF-8 bytes, not in characters.
  const QString chinese = record_of(64 * 1024 + 3 * 30, u'征', 3);
  ASSERT_LT(chinese.size(), 64 * 1024);
  EXPECT_TRUE(parse_sign_record(chinese).empty());
}

TEST(SignRecord, AnyNestingDepthIsWrittenWithoutRecursion) {
  // Built from the inside out: even steps wrap the value in an object, odd steps in an array. Step
  // 199999 is odd, so the outermost layer is an array.
  SignRecord deep = 1;
  for (int i = 0; i < 200000; ++i) {
    SignRecord outer = i % 2 ? SignRecord::array() : SignRecord::object();
    if (i % 2)
      outer.push_back(std::move(deep));
    else
      outer["k"] = std::move(deep);
    // Moving keeps each step cheap; copying would duplicate the whole nesting built so far.
    deep = std::move(outer);
  }
  SignRecord rec = SignRecord::object();
  rec["deep"] = std::move(deep);
  // Written on a thread with a small stack, so recursion would overflow it.
  struct Job {
    const SignRecord* rec;
    QString text;
  } job{&rec, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // For 200000 levels this leaves little more than one byte of stack per level, far below what any
  // call frame needs.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  // A lambda passed to pthread_create cannot capture, so the input and the result
                  // both travel through the Job pointer.
                  auto* j = static_cast<Job*>(arg);
                  j->text = to_json_text(*j->rec);
                  return nullptr;
                },
                &job),
            0);
  // The thread writes into job, a local of this test, so it must finish before the text is read or
  // job goes out of scope.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  const QString& text = job.text;
  EXPECT_TRUE(text.startsWith(QStringLiteral("{\"deep\": [{\"k\": [{\"k\": "))) << text.left(40).toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("[{\"k\": 1}]}]")));
  EXPECT_TRUE(text.endsWith(QStringLiteral("}]}]}"))) << text.right(40).toStdString();
  // Nine characters open the "deep" member. Each of the 100000 array and object pairs adds seven
  // opening and two closing characters, then come the innermost 1 and the final brace: 900011 in
  // all.
  EXPECT_EQ(text.size(), 9 + 100000 * (7 + 2) + 1 + 1);
}

// Numbers count as true unless zero, and strings, arrays and objects unless empty. So the text "0"
// and the array [0] are true, while a null or missing member is false.
TEST(SignRecord, TruthOfStoredMembersWhenFillingTheForm) {
  const SignRecord rec = parse_sign_record(QStringLiteral(
      R"({"one": 1, "two": 2, "zero": 0, "half": 0.5, "fzero": 0.0, "yes": true, "no": false, "null": null,
          "text": "x", "empty": "", "zero_text": "0", "arr": [0], "empty_arr": [], "obj": {}})"));
  const struct {
    const char* key;
    bool truth;
  } cases[] = {{"one", true},       {"two", true}, {"zero", false},      {"half", true}, {"fzero", false},
               {"yes", true},       {"no", false}, {"null", false},      {"text", true}, {"empty", false},
               {"zero_text", true}, {"arr", true}, {"empty_arr", false}, {"obj", false}, {"missing", false}};
  for (const auto& c : cases) EXPECT_EQ(member_is_true(rec, QString::fromLatin1(c.key)), c.truth) << c.key;
}

// One measure is enough to raise the level, and the highest level reached wins. The pairs 14.9 and
// 15, 0.9 and 1, and 59.9 and 60 show that limits are inclusive. At 99 the third value still gives
// only the middle level.
TEST(MeasurementRisk, ThresholdsInOrder) {
  const struct {
    double a, i, v;
    const char* risk;
  } cases[] = {
      {0, 0, 0, "无"},  {14.9, 0.9, 59.9, "无"}, {15, 0, 0, "低"},    {0, 1, 0, "低"},
      {35, 0, 0, "中"}, {0, 2, 0, "中"},         {0, 0, 60, "中"},    {29.9, 1.5, 0, "低"},
      {50, 0, 0, "高"}, {0, 3, 0, "高"},         {49, 2.9, 99, "中"}, {-5, -1, -1, "无"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(measurement_risk(c.a, c.i, c.v), QString::fromUtf8(c.risk)) << c.a << " " << c.i << " " << c.v;
}

namespace {

store::Record row(const QString& date, std::optional<double> density, std::optional<double> atrophy) {
  store::Record r;
  r.append(QStringLiteral("visit_date"), date);
  // A missing measure keeps its column with a null value, as distinct from a stored 0.
  r.append(QStringLiteral("follicle_density"), density ? QVariant(*density) : QVariant());
  r.append(QStringLiteral("atrophy"), atrophy ? QVariant(*atrophy) : QVariant());
  return r;
}

// The first text is the column to read, the second the label under which the series appears.
const std::vector<ChartMetric> METRICS = {{QStringLiteral("follicle_density"), QStringLiteral("毛囊密度")},
                                          {QStringLiteral("atrophy"), QStringLiteral("毛囊萎缩")}};

}  // namespace

TEST(ChartSeries, AMeasureMissingInAnyRowIsDropped) {
  // Every detection lacks atrophy: only the density series is drawn.
  ChartSeries s = build_chart_series({row("2024-01-01", 80, {}), row("2024-02-01", 90, {})}, METRICS);
  EXPECT_EQ(s.x, (QStringList{"2024-01-01", "2024-02-01"}));
  ASSERT_EQ(s.series.size(), 1u);
  EXPECT_EQ(s.series[0].first, QStringLiteral("毛囊密度"));
  EXPECT_EQ(s.series[0].second, (std::vector<double>{80, 90}));

  // The first detection has only some measures: those it lacks are dropped.
  s = build_chart_series({row("2024-01-01", {}, 20), row("2024-02-01", 90, 25), row("2024-02-01", 95, 30)}, METRICS);
  EXPECT_EQ(s.x, (QStringList{"2024-01-01", "2024-02-01", "2024-02-01"}));
  ASSERT_EQ(s.series.size(), 1u);
  EXPECT_EQ(s.series[0].first, QStringLiteral("毛囊萎缩"));
  EXPECT_EQ(s.series[0].second, (std::vector<double>{20, 25, 30}));

  // A value of 0 is a value.
  s = build_chart_series({row("2024-01-01", 0, 0)}, METRICS);
  EXPECT_EQ(s.series.size(), 2u);

  // With no rows no measure is missing, yet the result has no series at all instead of two empty
  // ones.
  s = build_chart_series({}, METRICS);
  EXPECT_TRUE(s.x.isEmpty());
  EXPECT_TRUE(s.series.empty());
}

// The levels rank 无, 低, 中, 高, and either argument can supply the result: the second in the first
// case, the first in the next.
TEST(CombinedRisk, TheHigherOfMeasurementAndAssessment) {
  EXPECT_EQ(combined_risk(QStringLiteral("中"), QStringLiteral("高")), QStringLiteral("高"));
  EXPECT_EQ(combined_risk(QStringLiteral("中"), QStringLiteral("无")), QStringLiteral("中"));
  EXPECT_EQ(combined_risk(QStringLiteral("低"), QStringLiteral("中")), QStringLiteral("中"));
  EXPECT_EQ(combined_risk(QStringLiteral("无"), QStringLiteral("无")), QStringLiteral("无"));
}

TEST(AssessmentText, SavedAndFormTextsDifferOnlyInMatchedSignsAndLastLine) {
  dermoscopy::Assessment a;
  a.classification = QStringLiteral("倾向瘢痕性（依据疾病特征谱）");
  a.activity = QStringLiteral("无法判定");
  a.suggested_disease = QStringLiteral("盘状红斑狼疮(DLE)");
  // The score is a fraction and is shown as a whole percentage, here 17%.
  a.suggested_score = 0.17;
  a.matched_present = {QStringLiteral("毛囊间毛细血管扩张"), QStringLiteral("鳞屑")};
  a.bullets = {QStringLiteral("第一条"), QStringLiteral("第二条")};
  a.warnings = {QStringLiteral("警示一")};
  a.risk = QStringLiteral("中");
  EXPECT_EQ(
      saved_assessment_text(a),
      QStringLiteral("分类判断：倾向瘢痕性（依据疾病特征谱）\n疾病活动性：无法判定\n"
                     "皮肤镜最匹配病种：盘状红斑狼疮(DLE)（吻合度 17%）\n"
                     "  相符征象：毛囊间毛细血管扩张、鳞屑\n• 第一条\n• 第二条\n⚠ 警示：\n  - 警示一\n风险等级：中"));
  // The level passed in replaces the assessment's own: a.risk is 中, but the form ends with 高 under
  // the label for the combined risk.
  EXPECT_EQ(form_assessment_text(a, QStringLiteral("高")),
            QStringLiteral("分类判断：倾向瘢痕性（依据疾病特征谱）\n疾病活动性：无法判定\n"
                           "皮肤镜最匹配病种：盘状红斑狼疮(DLE)（吻合度 17%）\n"
                           "• 第一条\n• 第二条\n⚠ 警示：\n  - 警示一\n综合风险等级：高"));

  // No suggestion and no warnings: neither line appears; texts with "%1"
  // are shown as they are.
  dermoscopy::Assessment plain;
  // A placeholder inside a bullet would be swallowed if the text were put together with chained
  // QString::arg calls.
  plain.bullets = {QStringLiteral("含 %1 的文字")};
  // An assessment with only bullets set still gets its classification, activity and risk lines,
  // filled with the neutral wording.
  EXPECT_EQ(saved_assessment_text(plain),
            QStringLiteral("分类判断：待结合临床\n疾病活动性：无法判定\n• 含 %1 的文字\n风险等级：无"));
}

using SavedDetection = SeededHome;

// Metrics are passed by position but read back by column name, so a shift between the two lists
// shows up here. The values 10.5, 12.5, 13.5 and so on differ from each other, and index 1 is the
// gap.
TEST_F(SavedDetection, EachMeasureLandsInItsColumnAndAMissingOneIsNull) {
  store::execute("INSERT INTO patients (id, patient_no, name) VALUES (1, 'M1', '甲')");
  detection::Detection d;
  d.visit_date = "2026-03-01";
  for (size_t i = 0; i < reference::DETECTION_METRICS.size(); ++i)
    d.metrics.push_back(i == 1 ? std::nullopt : std::optional<double>(10.5 + double(i)));
  d.grade = "II级";
  d.risk = "中";
  d.doctor_id = 3;
  d.thin_hair_ratio = 0.25;
  d.follicular_opening_lost = true;
  d.pull_test = "阳性";
  d.signs_json = "{}";
  detection::add_detection(1, d);
  const std::optional<store::Record> row = detection::latest_detection(1);
  // Asserted because the checks below dereference the row.
  ASSERT_TRUE(row);
  for (size_t i = 0; i < reference::DETECTION_METRICS.size(); ++i) {
    const QString key = reference::DETECTION_METRICS[i].key;
    if (i == 1)
      EXPECT_TRUE(row->value(key).isNull()) << key.toStdString();
    else
      EXPECT_EQ(row->real(key), 10.5 + double(i)) << key.toStdString();
  }
  EXPECT_EQ(row->text("visit_date"), "2026-03-01");
  EXPECT_EQ(row->integer("doctor_id"), 3);
  // 0.25 and the halves used above are exact in binary, so comparing doubles for equality is sound
  // here.
  EXPECT_EQ(row->real("thin_hair_ratio"), 0.25);
  // The flag comes back as the integer 1.
  EXPECT_EQ(row->integer("follicular_opening_lost"), 1);
  EXPECT_EQ(row->text("pull_test"), "阳性");
}
