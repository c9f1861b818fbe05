/*
 * Builds the detection report in two steps. collect_report_data reads the patient, the newest
 * detection that is not voided, the newest diagnosis and the newest treatment plan from the store,
 * and has the dermoscopy code assess the findings. report_sections then turns that record into an
 * ordered section list without touching the database. The small helpers turn missing values,
 * numbers, ages and ids into report text, so that both steps show a gap the same way.
 */
#include "core/report/report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "core/dermoscopy/knowledge_base.h"
#include "core/reference/reference_tables.h"
#include "core/store/clock.h"
#include "core/store/text_rules.h"

namespace report {
namespace {

using Json = nlohmann::ordered_json;

QString or_dash(const QString& s) { return s.isEmpty() ? DASH : s; }

// How the report reads a sign value: any non-zero, non-empty value is ticked.
bool truthy(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0.0;
  // Only the length counts for a string: "0" ticks the sign, "" does not.
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  if (v.is_array() || v.is_object()) return !v.empty();
  // A JSON null ends here and counts as not ticked.
  return false;
}

// The text of one member of the sign record. A missing or null member gives an empty string, which
// the caller takes as nothing to show; a value that is not a string is given as its JSON text, so
// the number 3 becomes "3".
QString member_text(const Json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end() || it->is_null()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  return QString::fromStdString(it->dump());
}

// NULL is tested first, then a column that reads as a number goes through number_text, and
// whatever remains is shown as its own text, with the dash for an empty one.
QString value_text(const store::Record& row, const QString& column) {
  const QVariant v = row.value(column);
  if (v.isNull()) return DASH;
  if (const auto d = row.real(column)) return number_text(*d);
  return or_dash(v.toString());
}

QString doctor_name(const std::optional<store::Record>& user) {
  if (!user || !user->contains(QStringLiteral("name"))) return DASH;
  return or_dash(user->text(QStringLiteral("name")));
}

}  // namespace

QString number_text(double v) {
  // These two must be answered first: their text has no 'e' and no exponent, so the parsing below
  // would throw in std::stoi.
  if (std::isnan(v)) return QStringLiteral("nan");
  if (std::isinf(v)) return v < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
  // The shortest digits that read back, laid out as the detection panel
  // shows them: plain notation for decimal exponents -4 to 15, else d.ddde±XX.
  char buf[64];
  // The digits and the exponent are taken from the scientific form and laid out anew: 45 gives
  // "4.5e+01", hence digits "45" and exponent 1. The sign is left out here and put back at the
  // end. At most 17 digits, a point and an exponent fit easily into the buffer, so the result code
  // is not looked at.
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  const std::string sci(buf, res.ptr);
  const std::size_t epos = sci.find('e');
  const int exp = std::stoi(sci.substr(epos + 1));
  std::string digits = sci.substr(0, epos);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  std::string out;
  if (exp >= 16 || exp < -4) {
    out = digits.substr(0, 1);
    // A single digit gets no point: 1e16 is "1e+16", while 1.5e-7 is "1.5e-07".
    if (digits.size() > 1) out += "." + digits.substr(1);
    char e[16];
    std::snprintf(e, sizeof e, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    out += e;
  } else if (exp >= 0) {
    const std::size_t whole = static_cast<std::size_t>(exp) + 1;
    // Zeros fill up to the units place: 1200 has digits "12" and exponent 3, so four whole digits
    // are needed and the result is "1200.0".
    if (digits.size() < whole) digits.append(whole - digits.size(), '0');
    out = digits.substr(0, whole) + "." + (digits.size() > whole ? digits.substr(whole) : "0");
  } else {
    // The zeros between the point and the first digit number one less than the negated exponent:
    // 0.05 has exponent -2, so one zero goes before the "5".
    out = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
  }
  // signbit also sees the sign of negative zero, which reads "-0.0".
  return QString::fromStdString((std::signbit(v) ? "-" : "") + out);
}

std::optional<QString> age_text(const QString& birth_date, int current_year) {
  if (birth_date.size() < 4) return std::nullopt;
  const std::optional<qint64> year = store::whole_number(birth_date.left(4));
  if (!year) return std::nullopt;
  // The difference of the calendar years alone; month and day do not enter into it. Born in 1980
  // and seen in 2024 gives 44.
  const int age = current_year - static_cast<int>(*year);
  if (age < 0 || age > 120) return std::nullopt;
  return QString::number(age) + QStringLiteral("岁");
}

QString report_number(qint64 pid, const QString& date) {
  // The minus sign takes one of the six places: 42 becomes "000042" and -42 becomes "-00042".
  // Longer ids are not cut.
  QString p = QString::number(pid < 0 ? -pid : pid).rightJustified(pid < 0 ? 5 : 6, QLatin1Char('0'));
  if (pid < 0) p.prepend(QLatin1Char('-'));
  return QStringLiteral("MR-%1-%2").arg(p, date);
}

ReportData collect_report_data(const std::optional<store::Record>& user, qint64 pid) {
  ReportData d;
  d.clinic = CLINIC_NAME;
  d.title = REPORT_TITLE;
  d.report_date = store::today();
  d.doctor = doctor_name(user);
  // Holds today's date for now; it is replaced below when a detection with a visit date is found.
  d.report_no = report_number(pid, d.report_date);

  const store::Records patients = store::query(
      QStringLiteral("SELECT patient_no, name, gender, birth_date, phone FROM patients WHERE id = ?"), {pid});
  if (!patients.empty()) {
    const store::Record& p = patients.front();
    const QString birth = p.text(QStringLiteral("birth_date"));
    d.patient = {
        {QStringLiteral("病案号"), or_dash(p.text(QStringLiteral("patient_no")))},
        {QStringLiteral("姓名"), or_dash(p.text(QStringLiteral("name")))},
        {QStringLiteral("性别"), or_dash(p.text(QStringLiteral("gender")))},
        {QStringLiteral("出生日期"), or_dash(birth)},
        {QStringLiteral("联系电话"), or_dash(p.text(QStringLiteral("phone")))},
    };
    // The age is the one optional entry: without a usable birth date the list ends at five
    // entries.
    if (const auto age = age_text(birth, store::current_time().date().year()))
      d.patient.emplace_back(QStringLiteral("年龄"), *age);
  }

  // The latest visit wins, the higher id decides between visits of the same date, and a row
  // without a date is taken only when no dated one exists.
  const store::Records detections =
      store::query(QStringLiteral("SELECT * FROM detections WHERE patient_id = ? AND voided_at IS NULL ORDER BY "
                                  "visit_date DESC NULLS LAST, id DESC LIMIT 1"),
                   {pid});
  if (!detections.empty()) {
    const store::Record& row = detections.front();
    DetectionSummary det;
    det.visit_date = or_dash(row.text(QStringLiteral("visit_date")));
    for (const auto& m : reference::DETECTION_METRICS) det.metrics.emplace_back(m.label, value_text(row, m.key));
    det.metrics.emplace_back(QStringLiteral("细发比例(%)"), value_text(row, QStringLiteral("thin_hair_ratio")));
    QString pull = row.text(QStringLiteral("pull_test"));
    // This text, not the empty one, is also what assess_detection receives further down.
    if (pull.isEmpty()) pull = QStringLiteral("未做");
    det.metrics.emplace_back(QStringLiteral("拉发试验"), pull);
    const bool openings_lost = row.integer(QStringLiteral("follicular_opening_lost")).value_or(0) != 0;
    det.metrics.emplace_back(QStringLiteral("毛囊开口消失"),
                             openings_lost ? QStringLiteral("是（瘢痕性脱发标志）") : QStringLiteral("否"));
    det.grade = or_dash(row.text(QStringLiteral("grade")));
    det.risk = or_dash(row.text(QStringLiteral("risk")));
    // Left empty rather than dashed, because report_sections drops the note line when there is no
    // text.
    det.note = row.text(QStringLiteral("report_note"));
    d.detection = det;

    const Json record = dermoscopy::parse_sign_record(row.text(QStringLiteral("signs_json")));
    // Every group gets an entry even when nothing in it is ticked, so the report can say 未记录 for
    // it.
    for (const dermoscopy::SignGroup& group : dermoscopy::SIGN_GROUPS) {
      QStringList items;
      for (const QString& key : group.keys) {
        const auto it = record.find(key.toStdString());
        if (it == record.end() || !truthy(*it)) continue;
        const dermoscopy::SignRecord* sign = dermoscopy::DERMOSCOPY_SIGNS.find(key);
        // A key the reference table does not know is shown as it stands, so a recorded finding is
        // not lost from the report.
        items.append(sign ? sign->name : key);
      }
      // These two members are shown with their values rather than as ticks, after the signs of the
      // group.
      if (group.name == dermoscopy::CAPILLARY_GROUP) {
        const QString morph = member_text(record, "cap_morph");
        const QString arr = member_text(record, "cap_arr");
        if (!morph.isEmpty()) items.append(QStringLiteral("形态：") + morph);
        if (!arr.isEmpty()) items.append(QStringLiteral("排列：") + arr);
      }
      d.signs.emplace_back(group.name, items);
    }

    const store::Records diagnosis = store::query(
        QStringLiteral("SELECT disease_type FROM diagnosis WHERE patient_id = ? ORDER BY id DESC LIMIT 1"), {pid});
    const QString disease = diagnosis.empty() ? QString() : diagnosis.front().text(QStringLiteral("disease_type"));
    // The assessment is worked out anew at each call and gets the ratio as a number, not the
    // formatted text of the metrics.
    d.assessment =
        dermoscopy::assess_detection(disease, record, row.real(QStringLiteral("thin_hair_ratio")), pull, openings_lost);

    // Read from the row again because det.visit_date may hold the dash. With the visit date in it
    // the number stays the same on whatever day the report is made: patient 42 seen on 2024-03-07
    // gets "MR-000042-2024-03-07".
    const QString visit = row.text(QStringLiteral("visit_date"));
    d.report_no = report_number(pid, visit.isEmpty() ? d.report_date : visit);
  }

  const store::Records plans =
      store::query(QStringLiteral("SELECT plan_name, plan_details FROM treatments WHERE patient_id = ? AND voided_at "
                                  "IS NULL ORDER BY id DESC LIMIT 1"),
                   {pid});
  // Plans do not depend on a detection. The colon is added even between empty fields, so advice is
  // empty only when no plan was found.
  if (!plans.empty())
    d.advice = plans.front().text(QStringLiteral("plan_name")) + QStringLiteral("：") +
               plans.front().text(QStringLiteral("plan_details"));
  return d;
}

// The five chapters appear whatever is missing; a chapter without data gets a line saying so. The
// order of the calls is the order on the page.
Sections report_sections(const ReportData& d) {
  Sections s;
  s.push_back(Section::h1(d.clinic));
  s.push_back(Section::title(d.title));
  s.push_back(Section::center(
      QStringLiteral("报告日期：%1    报告编号：%2    报告医师：%3").arg(d.report_date, d.report_no, d.doctor)));
  s.push_back(Section::blank());

  s.push_back(Section::h2(QStringLiteral("一、患者基本信息")));
  if (d.patient.empty()) s.push_back(Section::line(QStringLiteral("未选择患者")));
  for (const auto& [label, value] : d.patient) s.push_back(Section::kv(label, or_dash(value)));
  s.push_back(Section::blank());

  s.push_back(Section::h2(QStringLiteral("二、毛发检测量化指标")));
  if (d.detection) {
    const DetectionSummary& det = *d.detection;
    s.push_back(Section::kv(QStringLiteral("检测日期"), det.visit_date));
    for (const auto& [label, value] : det.metrics) s.push_back(Section::kv(label, value));
    s.push_back(Section::kv(QStringLiteral("病情分级"), det.grade));
    s.push_back(Section::kv(QStringLiteral("风险预警"), det.risk));
    if (!det.note.isEmpty()) s.push_back(Section::line(QStringLiteral("备注：") + det.note));
  } else {
    s.push_back(Section::line(QStringLiteral("暂无检测记录，请先在「智能毛发检测」录入并保存。")));
  }
  s.push_back(Section::blank());

  s.push_back(Section::h2(QStringLiteral("三、皮肤镜征象（共识 2）")));
  if (d.signs.empty()) s.push_back(Section::line(QStringLiteral("未记录皮肤镜征象")));
  for (const auto& [group, items] : d.signs)
    s.push_back(
        Section::line(QStringLiteral("【%1】 %2")
                          .arg(group, items.isEmpty() ? QStringLiteral("未记录") : items.join(QStringLiteral("、")))));
  s.push_back(Section::blank());

  s.push_back(Section::h2(QStringLiteral("四、智能评估结论（毛发疾病皮肤镜诊断专家共识）")));
  // collect_report_data sets the assessment together with the detection, so this chapter and the
  // second one are filled or empty together.
  if (d.assessment) {
    const dermoscopy::Assessment& a = *d.assessment;
    s.push_back(Section::kv(QStringLiteral("分类判断"), a.classification));
    s.push_back(Section::kv(QStringLiteral("疾病活动性"), a.activity));
    if (!a.suggested_disease.isEmpty()) {
      const int percent = dermoscopy::score_percent(a.suggested_score);
      // The last percent sign has no digit after it, so arg() leaves it as text: a percent of 80
      // reads "80%".
      s.push_back(Section::kv(QStringLiteral("皮肤镜最匹配病种"),
                              QStringLiteral("%1（吻合度 %2%）").arg(a.suggested_disease, QString::number(percent))));
    }
    for (const QString& b : a.bullets) s.push_back(Section::line(QStringLiteral("• ") + b));
    if (!a.warnings.isEmpty()) {
      s.push_back(Section::line(QStringLiteral("⚠ 警示：")));
      for (const QString& w : a.warnings) s.push_back(Section::line(QStringLiteral("  - ") + w));
    }
    // This risk comes from the fresh assessment, while 风险预警 above is the one stored with the
    // detection; the two can differ.
    s.push_back(Section::kv(QStringLiteral("综合风险等级"), a.risk));
  } else {
    s.push_back(Section::line(QStringLiteral("暂无检测记录，无法评估。")));
  }
  s.push_back(Section::blank());

  s.push_back(Section::h2(QStringLiteral("五、医嘱与随访")));
  s.push_back(Section::line(d.advice.isEmpty() ? QStringLiteral("（详见「诊疗方案」模块）") : d.advice));
  s.push_back(Section::blank());

  s.push_back(Section::sign(QStringLiteral("报告医师：%1        （医师签字 / 盖章）").arg(d.doctor)));
  return s;
}

}  // namespace report
