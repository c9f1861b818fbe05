#pragma once
#include <QString>
#include <optional>

#include "core/dermoscopy/assessment.h"
#include "core/detection/detection_logic.h"
#include "core/store/db.h"

// A detection as the doctor saves it, with the assessment as it stood at that
// moment: its eight fields and trace, the version of the rules and a
// fingerprint of the dictionary tables the rules read. What was kept is
// never rewritten; it is compared with today's opinion whenever the
// detection is shown.
namespace detection {

// SHA-256, in lower-case hex, of the canonical JSON of the sign dictionary
// (the one dictionary table the rules read): the dictionary file's "signs"
// member, compact, UTF-8, in dictionary order.
QString rules_dictionary_fingerprint();

// The assessment's inputs as stored in a detections row, with `disease_type`
// as the diagnosis.
dermoscopy::AssessmentInput assessment_input(const store::Record& row, const QString& disease_type);

// Inserts the detection (add_detection) together with its assessment under
// `disease_type` (the patient's current diagnosis) as computed now.
void save_detection(qint64 patient_id, Detection d, const QString& disease_type);

// The columns an amendment of a detection writes from its corrected form:
// form_columns with the assessment computed anew under `disease_type`, so
// that what is kept describes the inputs now stored (the amendment keeps
// the old row, and with it the assessment kept before).
QVariantMap amended_columns(Detection d, const QString& disease_type);

// What was kept with a detection at save time.
struct SavedAssessment {
  dermoscopy::Assessment assessment;
  qint64 rules_version = 0;
  QString dictionary_fingerprint;
};

// The assessment kept with a row; none for rows saved before assessments
// were kept, or when what is kept cannot be read.
std::optional<SavedAssessment> saved_assessment(const store::Record& row);

// A saved detection's opinion today and at save time.
struct DetectionOpinion {
  dermoscopy::Assessment current;        // under the current diagnosis, as the panel shows it
  std::optional<SavedAssessment> saved;  // none for older rows
  // Today's rules and dictionary give another opinion on the inputs that
  // were saved (the diagnosis of that day included).
  bool changed = false;
};
DetectionOpinion detection_opinion(const store::Record& row, const QString& current_disease);

// "注意：本次检测保存时的评估为 {disease} {score}%、{activity}、风险 {risk}（规则版本 {v}）；
// 字典或规则修改后结果不同。"; an opinion without a suggestion reads "无匹配病种" in
// place of the disease and score.
QString changed_notice(const SavedAssessment& saved);

// How many saved detections would have another current assessment (under
// their patient's current diagnosis) if the sign dictionary were `edited`.
int detections_changed_by(const util::OrderedMap<dermoscopy::SignRecord>& edited);

// The name of a patient, or the empty text when there is none.
QString patient_name(qint64 patient_id);

}  // namespace detection
