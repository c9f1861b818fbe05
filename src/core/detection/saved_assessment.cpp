/*
 * Freezes a detection's assessment when it is saved and later tells whether today's rules and
 * dictionary would judge the same inputs differently. Saving and amending both pass through
 * assess, which fills the three assessment fields before the columns are built. detection_opinion
 * reads the kept result back and recomputes it from the row. detections_changed_by makes a similar
 * comparison in advance, between the current sign dictionary and an edited one, over all
 * detections that are not voided.
 */
#include "core/detection/saved_assessment.h"

#include <QCryptographicHash>
#include <QSet>
#include <QStringList>

#include <algorithm>

#include "core/dermoscopy/assessment_trace.h"
#include "core/detection/detection_logic.h"
#include "core/dictionary/dictionary_store.h"

namespace detection {

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// Used both when assessing a form and when reading a row. If the two sides differed, an untouched
// detection could show up as changed.
const QString PULL_DEFAULT = u"未做"_s;

// A kept assessment is a few kilobytes; one far larger is damage.
constexpr qsizetype MAX_SAVED_ASSESSMENT_BYTES = 1024 * 1024;

QString stored_pull_test(const store::Record& row) {
  const QString pull = row.text(u"pull_test"_s);
  return pull.isEmpty() ? PULL_DEFAULT : pull;
}

bool stored_opening_lost(const store::Record& row) {
  // A null flag reads as not lost.
  return row.integer(u"follicular_opening_lost"_s).value_or(0) != 0;
}

}  // namespace

QString rules_dictionary_fingerprint() {
  const Json signs = dict_store::collect()["signs"];
  // The dump settings are part of the fingerprint: other spacing or escaping would give a new hash
  // for the same dictionary. Member order counts too, as the JSON type is ordered.
  const std::string canonical = signs.dump(-1, ' ', false, Json::error_handler_t::replace);
  return QString::fromLatin1(
      QCryptographicHash::hash(QByteArray::fromStdString(canonical), QCryptographicHash::Sha256).toHex());
}

dermoscopy::AssessmentInput assessment_input(const store::Record& row, const QString& disease_type) {
  // These are the same five inputs, in the same order, that assess takes from the form. An input
  // added to one has to be added to the other.
  return {disease_type, parse_sign_record(row.text(u"signs_json"_s)), row.real(u"thin_hair_ratio"_s),
          stored_pull_test(row), stored_opening_lost(row)};
}

namespace {

// Keeps with the detection its assessment under `disease_type` as computed now.
void assess(Detection& d, const QString& disease_type) {
  // The default is passed to the rules only; d.pull_test stays empty, and stored_pull_test applies
  // the same default when the row is read.
  const QString pull = d.pull_test.isEmpty() ? PULL_DEFAULT : d.pull_test;
  const dermoscopy::Assessment a = dermoscopy::assess_detection(
      {disease_type, parse_sign_record(d.signs_json), d.thin_hair_ratio, pull, d.follicular_opening_lost});
  // The three fields describe one computation and are overwritten together, whatever the caller
  // had put in them. The inputs in `d` must be final by now.
  d.assessment_json = to_json_text(dermoscopy::assessment_to_json(a));
  d.assessment_rules_version = dermoscopy::ASSESSMENT_RULES_VERSION;
  d.assessment_dictionary_sha256 = rules_dictionary_fingerprint();
}

}  // namespace

void save_detection(qint64 patient_id, Detection d, const QString& disease_type) {
  // Has to run before add_detection, which writes the assessment fields as it finds them. `d` is a
  // copy, so the caller's detection stays as it was.
  assess(d, disease_type);
  add_detection(patient_id, d);
}

QVariantMap amended_columns(Detection d, const QString& disease_type) {
  assess(d, disease_type);
  return form_columns(d);
}

std::optional<SavedAssessment> saved_assessment(const store::Record& row) {
  const QString text = row.text(u"assessment_json"_s);
  // The size is checked before the text is converted and parsed, so an oversized value costs
  // neither.
  if (text.isEmpty() || text.size() > MAX_SAVED_ASSESSMENT_BYTES) return std::nullopt;
  const QByteArray utf8 = text.toUtf8();
  // With exceptions off, broken JSON yields a discarded value, which is handed to
  // assessment_from_json like any other.
  const Json parsed = Json::parse(utf8.cbegin(), utf8.cend(), nullptr, /*allow_exceptions=*/false);
  std::optional<dermoscopy::Assessment> a = dermoscopy::assessment_from_json(parsed);
  if (!a) return std::nullopt;
  return SavedAssessment{std::move(*a), row.integer(u"assessment_rules_version"_s).value_or(0),
                         row.text(u"assessment_dictionary_sha256"_s)};
}

DetectionOpinion detection_opinion(const store::Record& row, const QString& current_disease) {
  DetectionOpinion out{dermoscopy::assess_detection(assessment_input(row, current_disease)), saved_assessment(row),
                       false};
  if (out.saved) {
    // The comparison holds the diagnosis fixed at the one used when saving. If a detection was
    // saved under A and the patient now has B, `current` is judged under B but `today` under A, so
    // the new diagnosis alone does not set `changed`. When both are the same, the first result is
    // reused.
    const QString then = out.saved->assessment.trace.diagnosis;
    const dermoscopy::Assessment today =
        then == current_disease ? out.current : dermoscopy::assess_detection(assessment_input(row, then));
    out.changed = !today.same_opinion(out.saved->assessment);
  }
  return out;
}

QString changed_notice(const SavedAssessment& saved) {
  const dermoscopy::Assessment& a = saved.assessment;
  const QString suggestion =
      a.suggested_disease.isEmpty()
          ? u"无匹配病种"_s
          : u"%1 %2%"_s.arg(a.suggested_disease).arg(dermoscopy::score_percent(a.suggested_score));
  // All four values go in with one arg call, so the percent sign inside the suggestion cannot be
  // read as a placeholder.
  return u"注意：本次检测保存时的评估为 %1、%2、风险 %3（规则版本 %4）；字典或规则修改后结果不同。"_s.arg(
      suggestion, a.activity, a.risk, QString::number(saved.rules_version));
}

int detections_changed_by(const util::OrderedMap<dermoscopy::SignRecord>& edited) {
  // Collects the signs that were altered or removed, then those that were added. With none of
  // these the answer is 0 and no row is read.
  QSet<QString> changed_keys;
  for (const auto& [key, sign] : dermoscopy::DERMOSCOPY_SIGNS)
    if (const dermoscopy::SignRecord* e = edited.find(key); !e || !(*e == sign)) changed_keys.insert(key);
  for (const auto& [key, sign] : edited)
    if (!dermoscopy::DERMOSCOPY_SIGNS.contains(key)) changed_keys.insert(key);
  if (changed_keys.isEmpty()) return 0;
  // A record can change only when it ticks a changed sign or a sign of a
  // profile that holds one: that profile's share of signs changes with it.
  QSet<QString> relevant = changed_keys;
  // If a profile holds signs s1 and s2 and only s1 was edited, a record ticking just s2 must still
  // be assessed again.
  for (const auto& [disease, profile] : dermoscopy::DISEASE_PROFILES) {
    const QStringList keys = profile.expected + profile.characteristic;
    if (std::any_of(keys.begin(), keys.end(), [&](const QString& k) { return changed_keys.contains(k); }))
      for (const QString& k : keys) relevant.insert(k);
  }
  // The subquery picks the diagnosis by the same rule as latest_disease, in one query instead of
  // one per patient.
  const store::Records rows = store::query(
      u"SELECT d.signs_json, d.thin_hair_ratio, d.pull_test, d.follicular_opening_lost, "
      "(SELECT g.disease_type FROM diagnosis g WHERE g.patient_id = d.patient_id ORDER BY g.id DESC LIMIT 1) "
      "AS disease_type FROM detections d WHERE d.voided_at IS NULL"_s);
  // Tens of thousands of visits: each record is read for its ticked signs
  // alone, and assessed without the trace against both dictionaries made
  // ready once.
  const dermoscopy::PreparedSigns now(dermoscopy::DERMOSCOPY_SIGNS);
  const dermoscopy::PreparedSigns after(edited);
  int changed = 0;
  for (const store::Record& row : rows) {
    std::set<QString> ticked = dermoscopy::ticked_signs(row.text(u"signs_json"_s));
    // A record without ticked signs is skipped as well, since none_of is true for an empty set.
    // This test has to come before `ticked` is moved into the input.
    if (std::none_of(ticked.begin(), ticked.end(), [&](const QString& k) { return relevant.contains(k); })) continue;
    const dermoscopy::OpinionInput input{row.text(u"disease_type"_s), std::move(ticked), row.real(u"thin_hair_ratio"_s),
                                         stored_pull_test(row), stored_opening_lost(row)};
    // Both sides get the same input, so only the dictionary can make them differ. The assessment
    // kept with the row plays no part.
    if (!dermoscopy::assess_opinion(now, input).same_opinion(dermoscopy::assess_opinion(after, input))) ++changed;
  }
  return changed;
}

QString patient_name(qint64 patient_id) {
  const store::Records rows = store::query(u"SELECT name FROM patients WHERE id=?"_s, {patient_id});
  return rows.empty() ? QString() : rows.front().text(u"name"_s);
}

}  // namespace detection
