/*
 * Checks how rows in a test database become a printed report. Tests insert patients, detections,
 * diagnoses and plans, collect_report_data gathers them into one ReportData, report_sections turns
 * that into a flat list of typed sections, and sections_to_text renders the list as plain text.
 * Many tests cut a single chapter out of the list and compare its entries exactly, so wording and
 * order both count. The database tests share a fixture that pins the clock, because default report
 * numbers and ages depend on today's date. Number, age and text formatting are also checked
 * without a database.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "core/dermoscopy/knowledge_base.h"
#include "core/dictionary/dictionary_edit.h"
#include "core/dictionary/dictionary_store.h"
#include "core/report/report.h"
#include "core/store/clock.h"
#include "core/store/db.h"
#include "support/report_printers.h"
#include "support/temp_home.h"

using namespace report;

namespace {

// Builds the doctor's record by hand instead of reading a users row, so a test controls exactly
// which columns it has.
store::Record doctor(const QString& name) {
  store::Record r;
  r.append(QStringLiteral("id"), 1);
  r.append(QStringLiteral("name"), name);
  return r;
}

// Returns what store::execute gives for an insert, which the tests use as the new patient's id.
// Arguments left out are passed as null QVariants, and the report shows such an entry as "—".
qint64 add_patient(const QString& name, const QVariant& birth = {}, const QVariant& gender = {},
                   const QVariant& phone = {}) {
  // patient_no must be unique, so each call takes the next number, starting at M20250615000001.
  // The counter lives as long as the process, so the number depends on which tests ran before;
  // read it back with patient_no() instead of writing it into an expectation.
  static int n = 0;
  return store::execute(
      QStringLiteral("INSERT INTO patients (patient_no, name, gender, birth_date, phone) VALUES (?, ?, ?, ?, ?)"),
      {QStringLiteral("M%1").arg(20250615000000LL + ++n), name, gender, birth, phone});
}

// Needs the patient to be still in the table, since front() is taken without checking for an empty
// result.
QString patient_no(qint64 pid) {
  return store::query(QStringLiteral("SELECT patient_no FROM patients WHERE id = ?"), {pid})
      .front()
      .text(QStringLiteral("patient_no"));
}

// The columns of a detections row that the tests vary. Designated initializers name just the ones
// a test cares about, and they must follow the order of declaration here.
struct Detection {
  QString visit_date = {};
  QString signs_json = {};
  QVariant thin_hair_ratio = {};
  QString pull_test = {};
  int openings_lost = 0;
  QVariant follicle_density = {};
  QVariant hair_thickness = {};
  QString grade = {};
  QString risk = {};
  QString note = {};
};

// The values follow the column list in the statement, not the order of the struct, so a new column
// has to go into the same place in both lists.
qint64 add_detection(qint64 pid, const Detection& d) {
  return store::execute(
      QStringLiteral("INSERT INTO detections (patient_id, visit_date, follicle_density, hair_thickness, grade, risk, "
                     "report_note, thin_hair_ratio, follicular_opening_lost, pull_test, signs_json) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
      {pid, d.visit_date, d.follicle_density, d.hair_thickness, d.grade, d.risk, d.note, d.thin_hair_ratio,
       d.openings_lost, d.pull_test, d.signs_json});
}

// Flattens the sections of one kind into strings, keeping their order. A kv entry becomes text and
// value joined by "=", as in "拉发试验=未做"; other kinds give their text alone.
QStringList texts_of(const Sections& secs, SectionKind kind) {
  QStringList out;
  for (const Section& s : secs)
    if (s.kind == kind) out.append(kind == SectionKind::kv ? s.text + QStringLiteral("=") + s.value : s.text);
  return out;
}

// The sections between chapter heading `h2` and the next blank.
Sections chapter(const Sections& secs, const QString& h2) {
  // Stays empty when no heading matches, so a mistyped heading shows up as a failed comparison
  // against an empty list.
  Sections out;
  bool in = false;
  for (const Section& s : secs) {
    // Each heading decides anew: the wanted one starts the copying and a different one stops it.
    // The heading itself is not copied.
    if (s.kind == SectionKind::h2)
      in = s.text == h2;
    else if (s.kind == SectionKind::blank)
      in = false;
    else if (in)
      out.push_back(s);
  }
  return out;
}

class ReportFromDb : public SeededHome {
 protected:
  void SetUp() override {
    SeededHome::SetUp();
    // From here on today is 2025-06-15, which gives the default report date, and a birth year of
    // 1990 reads as 35.
    store::set_fixed_time(QDateTime(QDate(2025, 6, 15), QTime(9, 30, 0)));
  }
  void TearDown() override {
    // One test renames a sign in the shared dictionary tables. Without this reset the new name
    // would carry over into later tests of the same process.
    dict_store::reset_to_builtin();
    SeededHome::TearDown();
  }
};

}  // namespace

TEST(NumberText, ShortestDecimalWithPointZeroForWholeNumbers) {
  const std::pair<double, const char*> cases[] = {
      {45, "45.0"},
      {12.5, "12.5"},
      {0, "0.0"},
      {-3, "-3.0"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e20, "1.5e+20"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {-2.5e-7, "-2.5e-07"},
      {-0.0, "-0.0"},
      {123456789012345680.0, "1.2345678901234568e+17"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(number_text(v), QString::fromLatin1(want)) << want;
}

// Only the year counts: 2025 minus 1990 is 35, and a birth on 2025-12-31 is already 0. A
// difference of 120 is accepted, while 121 (1904), 135 (1890) and -5 (2030) give no age.
// Full-width digits are read like ASCII ones; fewer than four digits or a letter among them give
// none.
TEST(AgeText, YearOfBirthZeroTo120YearsBack) {
  // A null second member marks a birth text for which no age may be returned.
  const std::pair<const char*, const char*> cases[] = {
      {"1990-05-01", "35岁"},  {"2025-12-31", "0岁"},   {"1905-01-01", "120岁"}, {"１９９０-01-01", "35岁"},
      {"2030-01-01", nullptr}, {"1890-01-01", nullptr}, {"1904", nullptr},       {"未知", nullptr},
      {"199", nullptr},        {"", nullptr},           {"19x0-01-01", nullptr},
  };
  for (const auto& [birth, want] : cases) {
    const std::optional<QString> age = age_text(QString::fromUtf8(birth), 2025);
    if (want)
      EXPECT_EQ(age.value_or(QStringLiteral("none")), QString::fromUtf8(want)) << birth;
    else
      EXPECT_FALSE(age.has_value()) << birth;
  }
}

// With no detection, diagnosis or plan, each chapter keeps its heading and shows a placeholder
// line, and the report number is built from today's date.
TEST_F(ReportFromDb, PatientWithoutDataGivesTheEmptyChaptersAndTodaysNumber) {
  const qint64 pid = add_patient(QStringLiteral("王芳"), QStringLiteral("1990-05-01"), QStringLiteral("女"));
  const report::ReportData d = collect_report_data(doctor(QStringLiteral("张医生")), pid);
  EXPECT_EQ(d.report_no, report_number(pid, QStringLiteral("2025-06-15")));
  EXPECT_EQ(d.report_date, QStringLiteral("2025-06-15"));
  EXPECT_FALSE(d.detection.has_value());
  EXPECT_FALSE(d.assessment.has_value());
  EXPECT_TRUE(d.signs.empty());
  EXPECT_TRUE(d.advice.isEmpty());

  const Sections secs = report_sections(d);
  const QString no = d.report_no;
  // Pins the whole layout, including the two empty lines before each chapter: one comes from the
  // blank section, the other from the heading itself. Both placeholders are filled in one arg
  // call, so a percent sign in the first value could not be taken for the second placeholder.
  EXPECT_EQ(sections_to_text(secs), QStringLiteral("zuruvazova\n"
                                                   "毛发检测报告单（皮肤镜）\n"
                                                   "报告日期：2025-06-15    报告编号：%1    报告医师：张医生\n"
                                                   "\n"
                                                   "\n"
                                                   "一、患者基本信息\n"
                                                   "  病案号：%2\n"
                                                   "  姓名：王芳\n"
                                                   "  性别：女\n"
                                                   "  出生日期：1990-05-01\n"
                                                   "  联系电话：—\n"
                                                   "  年龄：35岁\n"
                                                   "\n"
                                                   "\n"
                                                   "二、毛发检测量化指标\n"
                                                   "  暂无检测记录，请先在「智能毛发检测」录入并保存。\n"
                                                   "\n"
                                                   "\n"
                                                   "三、皮肤镜征象（共识 2）\n"
                                                   "  未记录皮肤镜征象\n"
                                                   "\n"
                                                   "\n"
                                                   "四、智能评估结论（毛发疾病皮肤镜诊断专家共识）\n"
                                                   "  暂无检测记录，无法评估。\n"
                                                   "\n"
                                                   "\n"
                                                   "五、医嘱与随访\n"
                                                   "  （详见「诊疗方案」模块）\n"
                                                   "\n"
                                                   "\n"
                                                   "报告医师：张医生        （医师签字 / 盖章）")
                                        .arg(no, patient_no(pid)));
}

TEST_F(ReportFromDb, ReportNumberTakesTheLatestVisitDate) {
  // The id is set explicitly so that the zero padding in the report number can be written out
  // below.
  store::execute(QStringLiteral("INSERT INTO patients (id, patient_no, name) VALUES (12, 'M1', '李雷')"));
  add_detection(12, {.visit_date = QStringLiteral("2024-04-30")});
  add_detection(
      12, {.visit_date = QStringLiteral("2024-04-01"), .grade = QStringLiteral("重度")});  // newer row, older visit
  const report::ReportData d = collect_report_data(doctor(QStringLiteral("张医生")), 12);
  EXPECT_EQ(d.report_no, QStringLiteral("MR-000012-2024-04-30"));
  ASSERT_TRUE(d.detection.has_value());
  // The dash proves which row was chosen: the visit of 04-30 has no grade, while the row saved
  // after it has one.
  EXPECT_EQ(d.detection->grade, QStringLiteral("—"));

  // On one date the later saved row is the latest; an empty visit date falls back to today.
  add_detection(12, {.visit_date = QStringLiteral("2024-04-30"), .grade = QStringLiteral("轻度")});
  EXPECT_EQ(collect_report_data(std::nullopt, 12).detection->grade, QStringLiteral("轻度"));
  // Six digits is a minimum width: 12 becomes 000012, but a seven-digit id is not cut.
  EXPECT_EQ(report_number(1234567, QStringLiteral("2024-01-02")), QStringLiteral("MR-1234567-2024-01-02"));

  const qint64 other = add_patient(QStringLiteral("韩梅"));
  add_detection(other, {.visit_date = QString()});
  const report::ReportData e = collect_report_data(std::nullopt, other);
  EXPECT_EQ(e.report_no, report_number(other, QStringLiteral("2025-06-15")));
  // Only the report number borrows today's date; the detection itself still shows that its date is
  // unknown.
  EXPECT_EQ(e.detection->visit_date, QStringLiteral("—"));
}

TEST_F(ReportFromDb, AgeEntryOnlyForAPlausibleBirthYear) {
  const std::pair<const char*, const char*> cases[] = {
      {"1990-05-01", "35岁"}, {"2030-01-01", nullptr}, {"1890-01-01", nullptr}, {"未知", nullptr}};
  for (const auto& [birth, age] : cases) {
    const qint64 pid = add_patient(QStringLiteral("测试"), QString::fromUtf8(birth));
    const report::ReportData d = collect_report_data(std::nullopt, pid);
    // Five entries are present for every patient here and the age is appended as the sixth. The
    // assertion also keeps the index 5 below within range.
    ASSERT_EQ(d.patient.size(), age ? 6u : 5u) << birth;
    EXPECT_EQ(d.patient[3], std::make_pair(QStringLiteral("出生日期"), QString::fromUtf8(birth)));
    if (age) {
      EXPECT_EQ(d.patient[5], std::make_pair(QStringLiteral("年龄"), QString::fromUtf8(age)));
    }
  }
}

// Each of the four groups gets a line even when nothing in it is ticked. A sign stored as 0 is
// left out, and so is an empty capillary choice: cap_morph prints as "形态：点状" while the empty
// cap_arr prints nothing.
TEST_F(ReportFromDb, SignLinesByGroupWithTheCapillaryChoices) {
  const qint64 pid = add_patient(QStringLiteral("赵敏"));
  add_detection(pid, {.visit_date = QStringLiteral("2025-06-01"),
                      .signs_json = QStringLiteral(R"({"exclamation_hair": 0, "broken_hair": 1, "black_dot": 1, )"
                                                   R"("cap_dilation": 0, "cap_morph": "点状", "cap_arr": ""})")});
  const Sections secs = report_sections(collect_report_data(std::nullopt, pid));
  EXPECT_EQ(texts_of(chapter(secs, QStringLiteral("三、皮肤镜征象（共识 2）")), SectionKind::line),
            (QStringList{QStringLiteral("【毛干形态】 断发"), QStringLiteral("【毛囊开口】 黑点征"),
                         QStringLiteral("【皮面结构】 未记录"), QStringLiteral("【毛细血管】 形态：点状")}));
}

TEST_F(ReportFromDb, SignsFollowTheDictionaryAsItStandsNow) {
  const qint64 pid = add_patient(QStringLiteral("赵敏"));
  add_detection(pid, {.visit_date = QStringLiteral("2025-06-01"),
                      .signs_json = QStringLiteral(R"({"black_dot": 1, "yellow_dot": "x", "scale": true, )"
                                                   R"("cap_dilation": 2, "cap_morph": "", "cap_arr": "网状"})")});
  // The detection is already saved at this point. Its JSON holds the key black_dot and not the
  // name, so the rename shows up in the old record as well.
  dictionary::edit_tables().signs.find(QStringLiteral("black_dot"))->name = QStringLiteral("黑点");
  // The order of signs does not come from the JSON either: black_dot is stored before yellow_dot
  // there, yet 黄点征 is listed first.
  const Sections secs = report_sections(collect_report_data(std::nullopt, pid));
  // Any non-zero, non-empty value counts; names are the current ones.
  EXPECT_EQ(texts_of(chapter(secs, QStringLiteral("三、皮肤镜征象（共识 2）")), SectionKind::line),
            (QStringList{QStringLiteral("【毛干形态】 未记录"), QStringLiteral("【毛囊开口】 黄点征、黑点"),
                         QStringLiteral("【皮面结构】 鳞屑"),
                         QStringLiteral("【毛细血管】 毛囊间毛细血管扩张、排列：网状")}));
}

TEST_F(ReportFromDb, UnreadableSignRecordReadsAsNothingTicked) {
  const qint64 pid = add_patient(QStringLiteral("周芷"));
  add_detection(pid, {.visit_date = QStringLiteral("2025-06-01"), .signs_json = QStringLiteral("{not json")});
  const report::ReportData d = collect_report_data(std::nullopt, pid);
  // All four groups are still there, each with an empty list. That differs from a patient without
  // any detection, for whom signs itself is empty.
  ASSERT_EQ(d.signs.size(), 4u);
  for (const auto& [group, items] : d.signs) EXPECT_TRUE(items.isEmpty()) << group.toStdString();
  // An assessment is still made, from no signs at all, and it names no disease.
  ASSERT_TRUE(d.assessment.has_value());
  EXPECT_EQ(d.assessment->classification, QStringLiteral("待结合临床"));
  EXPECT_TRUE(d.assessment->suggested_disease.isEmpty());
}

TEST_F(ReportFromDb, MeasuresAndTheStoredRisk) {
  const qint64 pid = add_patient(QStringLiteral("钱进"));
  add_detection(pid, {.visit_date = QStringLiteral("2025-06-01"),
                      .thin_hair_ratio = 12.5,
                      .openings_lost = 1,
                      .follicle_density = 45,
                      .grade = QStringLiteral("中度"),
                      .risk = QStringLiteral("低"),
                      .note = QStringLiteral("复查")});
  // Expects a dash for each measure that was not stored, 未做 for an empty pull test, and 45.0 for
  // the whole number 45. The risk is the stored 低 as it stands, even though a lost follicular
  // opening alone makes the assessment chapter say 高.
  const Sections ch =
      chapter(report_sections(collect_report_data(std::nullopt, pid)), QStringLiteral("二、毛发检测量化指标"));
  EXPECT_EQ(
      texts_of(ch, SectionKind::kv),
      (QStringList{"检测日期=2025-06-01", "毛囊密度(个/cm²)=45.0", "毛发直径(μm)=—", "毳毛占比(%)=—",
                   "头皮油脂(0-4级)=—", "炎症程度(0-4级)=—", "鳞屑程度(0-4级)=—", "毛囊萎缩(%)=—", "细发比例(%)=12.5",
                   "拉发试验=未做", "毛囊开口消失=是（瘢痕性脱发标志）", "病情分级=中度", "风险预警=低"}));
  // The note is a plain line and not a kv entry, so the list above does not contain it.
  EXPECT_EQ(texts_of(ch, SectionKind::line), (QStringList{"备注：复查"}));
}

TEST_F(ReportFromDb, AssessmentChapterWithSuggestionBulletsAndWarnings) {
  const qint64 pid = add_patient(QStringLiteral("孙丽"));
  store::execute(QStringLiteral("INSERT INTO diagnosis (patient_id, disease_type) VALUES (?, '雄激素性脱发')"), {pid});
  // The later of the two diagnoses is the current one: the warning expected below names 斑秃 and not
  // the first disease.
  store::execute(QStringLiteral("INSERT INTO diagnosis (patient_id, disease_type) VALUES (?, '斑秃')"), {pid});
  add_detection(pid, {.visit_date = QStringLiteral("2025-06-01"),
                      .signs_json = QStringLiteral(R"({"short_vellus": 1, "cap_morph": "", "cap_arr": ""})"),
                      .pull_test = QStringLiteral("阴性"),
                      .risk = QStringLiteral("低")});
  const Sections ch = chapter(report_sections(collect_report_data(std::nullopt, pid)),
                              QStringLiteral("四、智能评估结论（毛发疾病皮肤镜诊断专家共识）"));
  // Compares whole sections, so kind, order and the leading blanks of the warning all matter. The
  // risk is worked out afresh: the detection stores 低 and this chapter says 中.
  const Sections want = {
      Section::kv(QStringLiteral("分类判断"), QStringLiteral("待结合临床")),
      Section::kv(QStringLiteral("疾病活动性"), QStringLiteral("活动期（黑点/感叹号/断发或拉发试验阳性，需积极治疗）")),
      Section::kv(QStringLiteral("皮肤镜最匹配病种"), QStringLiteral("休止期脱发（吻合度 100%）")),
      Section::line(
          QStringLiteral("• 斑秃活动期：存在活动性征象/拉发试验阳性，提示炎症未受抑，应积极治疗并缩短随访间隔。")),
      Section::line(QStringLiteral("⚠ 警示：")),
      Section::line(QStringLiteral("  - 当前诊断「斑秃」与皮肤镜征象最匹配的「休止期脱发」不一致，建议复核。")),
      Section::kv(QStringLiteral("综合风险等级"), QStringLiteral("中")),
  };
  EXPECT_EQ(ch, want);
}

// The lost opening alone decides the classification and the high risk. With no sign recorded there
// is no entry for a best matching disease, which leaves three kv entries instead of four.
TEST_F(ReportFromDb, ScarringFlagWithoutSuggestion) {
  const qint64 pid = add_patient(QStringLiteral("吴刚"));
  add_detection(pid, {.visit_date = QStringLiteral("2025-06-01"), .openings_lost = 1});
  const Sections secs = report_sections(collect_report_data(std::nullopt, pid));
  const Sections ch = chapter(secs, QStringLiteral("四、智能评估结论（毛发疾病皮肤镜诊断专家共识）"));
  const QStringList kv = texts_of(ch, SectionKind::kv);
  EXPECT_EQ(kv,
            (QStringList{"分类判断=瘢痕性（毛囊开口消失，提示永久性秃发）", "疾病活动性=无法判定", "综合风险等级=高"}));
  // The warning lines read four blanks, a hyphen and the text in the text export.
  EXPECT_TRUE(sections_to_text(secs).contains(QStringLiteral(
      "\n  ⚠ 警示：\n    - 毛囊开口消失：符合瘢痕性脱发表现，毛囊不可再生，建议尽早干预并评估活检。\n")));
}

TEST_F(ReportFromDb, AdviceIsTheLatestPlan) {
  const qint64 pid = add_patient(QStringLiteral("郑和"));
  // The older plan has to stay out of the report.
  store::execute(QStringLiteral("INSERT INTO treatments (patient_id, plan_name, plan_details) VALUES (?, 'A', 'a')"),
                 {pid});
  store::execute(QStringLiteral("INSERT INTO treatments (patient_id, plan_name, plan_details) VALUES (?, ?, ?)"),
                 {pid, QStringLiteral("斑秃-稳定期方案"), QStringLiteral("外用米诺地尔维持")});
  EXPECT_EQ(texts_of(chapter(report_sections(collect_report_data(std::nullopt, pid)), QStringLiteral("五、医嘱与随访")),
                     SectionKind::line),
            (QStringList{"斑秃-稳定期方案：外用米诺地尔维持"}));
  // A plan without details keeps its name and the colon, with nothing after it.
  store::execute(QStringLiteral("INSERT INTO treatments (patient_id, plan_name) VALUES (?, 'B')"), {pid});
  EXPECT_EQ(collect_report_data(std::nullopt, pid).advice, QStringLiteral("B："));
}

TEST_F(ReportFromDb, MissingPatientRowReadsAsNoPatient) {
  const qint64 pid = add_patient(QStringLiteral("已删"));
  // Leaves an id that no longer has a row. The collection must not fail on it; the chapters fall
  // back to their placeholder lines.
  store::execute(QStringLiteral("DELETE FROM patients WHERE id = ?"), {pid});
  const Sections secs = report_sections(collect_report_data(doctor(QStringLiteral("张医生")), pid));
  EXPECT_EQ(chapter(secs, QStringLiteral("一、患者基本信息")), (Sections{Section::line(QStringLiteral("未选择患者"))}));
  EXPECT_EQ(chapter(secs, QStringLiteral("二、毛发检测量化指标")),
            (Sections{Section::line(QStringLiteral("暂无检测记录，请先在「智能毛发检测」录入并保存。"))}));
}

TEST_F(ReportFromDb, DoctorFromTheUserRecord) {
  const qint64 pid = add_patient(QStringLiteral("冯"));
  // Three ways of having no doctor's name: a record without the column, a record with a null in
  // it, and no record at all. Each one reads as a dash.
  store::Record nameless;
  nameless.append(QStringLiteral("id"), 3);
  store::Record null_name;
  null_name.append(QStringLiteral("name"), QVariant());
  EXPECT_EQ(collect_report_data(doctor(QStringLiteral("李主任")), pid).doctor, QStringLiteral("李主任"));
  EXPECT_EQ(collect_report_data(nameless, pid).doctor, QStringLiteral("—"));
  EXPECT_EQ(collect_report_data(null_name, pid).doctor, QStringLiteral("—"));
  EXPECT_EQ(collect_report_data(std::nullopt, pid).doctor, QStringLiteral("—"));
  const Sections secs = report_sections(collect_report_data(doctor(QStringLiteral("李主任")), pid));
  EXPECT_EQ(secs.back(), Section::sign(QStringLiteral("报告医师：李主任        （医师签字 / 盖章）")));
}

// Sections are joined with single newlines and none follows the last. kv and line entries are
// indented by two blanks.
TEST(SectionsText, KindsBecomeLines) {
  EXPECT_EQ(sections_to_text({Section::kv(QStringLiteral("性别"), QStringLiteral("女"))}),
            QStringLiteral("  性别：女"));
  // Between a and b stand two empty lines: one is the blank section and the other is put before
  // the h2. The sign entry brings one of its own in the same way.
  EXPECT_EQ(
      sections_to_text({Section::h1("a"), Section::blank(), Section::h2("b"), Section::line("c"), Section::sign("d")}),
      QStringLiteral("a\n\n\nb\n  c\n\nd"));
  EXPECT_EQ(sections_to_text({}), QString());
}
