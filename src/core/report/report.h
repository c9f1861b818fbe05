#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "core/dermoscopy/assessment.h"
#include "core/report/sections.h"
#include "core/store/db.h"

// The detection report "毛发检测报告单（皮肤镜）": a one-page summary of a
// patient's latest hair and dermoscopy examination, gathered from the
// database into a data record, turned into the section list every rendering
// draws from, and into plain text.
namespace report {

inline const QString CLINIC_NAME = QStringLiteral("zuruvazova");
inline const QString REPORT_TITLE = QStringLiteral("毛发检测报告单（皮肤镜）");
// Shown for a missing value (U+2014).
inline const QString DASH = QStringLiteral("—");

using LabelledTexts = std::vector<std::pair<QString, QString>>;

// The latest detection of a patient, as the report shows it.
struct DetectionSummary {
  QString visit_date;     // or "—"
  LabelledTexts metrics;  // the seven measures, 细发比例(%), 拉发试验, 毛囊开口消失
  QString grade;          // or "—"
  QString risk;           // the risk stored with the detection, or "—"
  QString note;           // or empty
};

struct ReportData {
  QString clinic;
  QString title;
  QString report_date;
  QString doctor;
  LabelledTexts patient;  // 病案号, 姓名, 性别, 出生日期, 联系电话[, 年龄]; empty without a patient row
  std::optional<DetectionSummary> detection;
  std::vector<std::pair<QString, QStringList>> signs;  // (group name, ticked sign texts)
  std::optional<dermoscopy::Assessment> assessment;
  QString advice;  // the latest plan "{plan_name}：{plan_details}", or empty
  QString report_no;
};

// The report data of patient `pid`, read afresh from the database and the
// reference tables. `user` is the logged-in user record; its `name` is the
// doctor ("—" without a user, a name field or a name). Database errors are
// not caught.
ReportData collect_report_data(const std::optional<store::Record>& user, qint64 pid);

// The section list of a report data record.
Sections report_sections(const ReportData& d);

// The shortest decimal text that reads back to `v`, with ".0" after whole
// numbers: 45 → "45.0", 12.5 → "12.5"; an exponent form beyond 1e16 and
// below 1e-4 ("1e+16", "1e-05"), as the detection panel shows numbers.
QString number_text(double v);

// "{years}岁" from a birth date whose first four characters read as a whole
// number (a year) and lie 0 to 120 years before `current_year`; none otherwise.
std::optional<QString> age_text(const QString& birth_date, int current_year);

// "MR-{pid padded to six digits}-{date}".
QString report_number(qint64 pid, const QString& date);

}  // namespace report
