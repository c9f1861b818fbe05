#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "core/dermoscopy/assessment.h"
#include "core/report/report.h"
#include "core/store/db.h"

// The display-free rules of the detection panel: number texts, the sign
// record stored in detections.signs_json, the measurement risk and the
// series of the trend chart.
namespace detection {

using SignRecord = nlohmann::ordered_json;

// Number texts are the report's: 45 → "45.0", 12.5 → "12.5", 1e+16.
using report::number_text;

// A decimal number: optional sign, digits with an optional point and
// exponent, surrounding white space allowed. Non-finite values (nan, inf,
// overflow) and anything else give none.
std::optional<double> parse_decimal(const QString& text);

// One optional measure entry: empty after trimming is null; any other text
// must read as a decimal number, else `ok` is false.
struct EntryValue {
  bool ok = true;
  std::optional<double> value;
};
EntryValue read_entry(const QString& text);

// The state of one sign check box, in box order.
struct SignTick {
  QString key;
  bool ticked = false;
};

// The sign record of a form: one member per box in order with 1 or 0, then
// cap_morph and cap_arr.
SignRecord build_sign_record(const std::vector<SignTick>& boxes, const QString& cap_morph, const QString& cap_arr);

// JSON on one line with ", " between members and ": " after keys; non-ASCII
// written as itself.
QString to_json_text(const SignRecord& record);

// Reads a stored record: any JSON object is taken as it is; an empty,
// unparsable or non-object text is the empty record.
using dermoscopy::parse_sign_record;

// Whether a stored member counts as true when the form is filled from it:
// non-zero, non-empty, not false and not null.
bool member_is_true(const SignRecord& record, const QString& key);

// A text member of the record (cap_morph, cap_arr); empty when missing or
// not a text.
QString member_text(const SignRecord& record, const QString& key);

// The risk the measurements alone suggest: atrophy a, inflammation i and
// vellus ratio v.
QString measurement_risk(double atrophy, double inflammation, double vellus_ratio);

// One measure of the chart: the detections column and the series name.
struct ChartMetric {
  QString key;
  QString label;
};

struct ChartSeries {
  QStringList x;
  std::vector<std::pair<QString, std::vector<double>>> series;
};

// The trend chart's data from the rows in display order: x labels are the
// visit dates; a measure becomes a series only when every row has a value
// for it.
ChartSeries build_chart_series(const store::Records& rows, const std::vector<ChartMetric>& metrics);

// The combined risk of the assessment button: the higher of the measurement
// risk and the assessment's own risk.
QString combined_risk(const QString& measurement, const QString& assessment);

// The assessment text of the latest saved detection: classification,
// activity, the suggestion with its matched signs, the bullets, the warnings
// and "风险等级：{risk}".
QString saved_assessment_text(const dermoscopy::Assessment& a);

// The text the assessment button shows for the unsaved form: as above but
// without the matched-signs line, ending in "综合风险等级：{combined}".
QString form_assessment_text(const dermoscopy::Assessment& a, const QString& combined);

// A patient's latest detection: greatest visit date, then greatest id.
std::optional<store::Record> latest_detection(qint64 patient_id);

// All detections of a patient, oldest visit first, one day's rows in the
// order they were saved.
store::Records detections_in_order(qint64 patient_id);

// The disease of the patient's latest diagnosis row; empty without one (a
// null disease counts as empty).
QString latest_disease(qint64 patient_id);

// One saved detection: the measures in the order of the measure table, and
// the rest of the form.
struct Detection {
  QString visit_date;
  std::vector<std::optional<double>> metrics;
  QString grade, risk, report_note;
  std::optional<qint64> doctor_id;
  std::optional<double> thin_hair_ratio;
  bool follicular_opening_lost = false;
  QString pull_test, signs_json;
  // The assessment as computed at save time (saved_assessment.h); empty and
  // none leave the columns null.
  QString assessment_json;
  std::optional<qint64> assessment_rules_version;
  QString assessment_dictionary_sha256;
};

// The columns the form of a detection writes: its measures, grade, risk,
// note, ratio, flag, pull test, signs and kept assessment; a missing measure
// is null.
QVariantMap form_columns(const Detection& d);

// Inserts the detection of the patient; a missing measure is stored as null.
void add_detection(qint64 patient_id, const Detection& d);

}  // namespace detection
