#pragma once
#include <QHash>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <vector>

#include "core/dermoscopy/knowledge_base.h"

// The consensus assessment of one dermoscopy visit: scarring or not, the
// best-matching disease profile with its degree of match, alopecia areata
// activity, the thinned-hair threshold of 20 %, warnings, a risk level and
// advice points. Pure functions over the knowledge base (knowledge_base.h),
// read afresh on every call, so a dictionary edit applies from the next call.
namespace dermoscopy {

// A sign record: the JSON object stored in detections.signs_json, each sign
// key with 1 (ticked) or 0, plus the texts "cap_morph" and "cap_arr". Any
// JSON value is accepted; anything but an object counts as an empty record.
using SignValues = nlohmann::ordered_json;

// Risk levels in rank order; any other text ranks as "无".
inline const QString RISK_NONE = QStringLiteral("无");
inline const QString RISK_LOW = QStringLiteral("低");
inline const QString RISK_MEDIUM = QStringLiteral("中");
inline const QString RISK_HIGH = QStringLiteral("高");

// One thing a step of the assessment read or set: its name and its values
// as the rules saw them (sign names as the dictionary named them then).
struct TraceFact {
  QString name;
  QStringList values;
  bool operator==(const TraceFact&) const = default;
};

// One step of the assessment: which of its rules applied, what it read and
// what it set. The step and rule names are listed with assess_detection.
struct TraceStep {
  QString step;
  QString rule;
  std::vector<TraceFact> inputs;
  std::vector<TraceFact> sets;
  bool operator==(const TraceStep&) const = default;
  // The values of input or set `name`; empty when the step has no such fact.
  QStringList input(const QString& name) const;
  QStringList set(const QString& name) const;
};

// How one disease profile scored against the ticked signs.
struct ProfileMatch {
  QString disease;
  QString category;
  QStringList matched_keys;  // ticked reference signs, in the profile's order
  QStringList matched;       // their names
  QStringList missing;       // names of the reference signs not ticked
  int characteristic = 0;    // matched signs that are characteristic (count 1.5)
  double raw = 0;            // matched + 0.5 × characteristic
  qsizetype reference_size() const { return matched.size() + missing.size(); }
  bool operator==(const ProfileMatch&) const = default;
};

// Why the assessment says what it says: the diagnosis it was given, its steps
// in order (scarring classification, matching, alopecia areata activity,
// thinned-hair threshold, warnings, risk, advice) and every profile that
// scored, in profile order.
struct AssessmentTrace {
  QString diagnosis;
  std::vector<TraceStep> steps;
  std::vector<ProfileMatch> profiles;
  bool operator==(const AssessmentTrace&) const = default;
  // The step called `step`, or nullptr.
  const TraceStep* find(const QString& step) const;
};

// The eight-field result, with its initial values, and the trace beside it.
struct Assessment {
  QString classification = QStringLiteral("待结合临床");
  QString activity = QStringLiteral("无法判定");
  QString suggested_disease;     // empty when no profile matches
  double suggested_score = 0.0;  // share of the profile's signs ticked, two decimals
  QStringList matched_present;   // names of the ticked signs of the profile, expected first
  QStringList warnings;
  QString risk = RISK_NONE;  // "无", "中" or "高"
  QStringList bullets;       // never empty on return
  AssessmentTrace trace;

  // Whether the eight fields agree (the trace is not compared).
  bool same_opinion(const Assessment& other) const;
};

// The inputs of one assessment.
//  disease_type: the current diagnosis; empty (or null) means none.
//  vals: the sign record; read only.
//  thin_hair_ratio: percentage of thinned hair shafts, nullopt when not measured.
//  pull_test: one of PULL_TESTS.
//  follicular_opening_lost: the form's separate flag for lost openings.
struct AssessmentInput {
  QString disease_type;
  SignValues vals;
  std::optional<double> thin_hair_ratio;
  QString pull_test = QStringLiteral("未做");
  bool follicular_opening_lost = false;
};

// The version of the rules below. Raise it whenever a rule changes what it
// concludes, so that an opinion kept with a detection says which rules gave it.
inline constexpr int ASSESSMENT_RULES_VERSION = 1;

// Assesses one visit against the sign dictionary as it stands now.
//
// The trace's steps and the rules each can apply:
//  "scarring"   "opening_lost" (the flag or the ticked sign), "profile" (the
//               best profile is a scarring one), "none";
//  "matching"   "no_match", "highest_score", "higher_ratio" (the winner tied
//               another on score and beat it on the share of signs),
//               "earlier_profile" (a full tie, the earlier profile kept);
//  "activity"   "not_applicable" (neither diagnosis nor suggestion is
//               alopecia areata), "active", "stable";
//  "thin_hair"  "not_measured", "at_least_20", "below_20";
//  "warnings"   "none", "opening_lost", "mismatch", "opening_lost_and_mismatch";
//  "risk"       the rule that set the final level first: "opening_lost",
//               "activity", "thin_hair", or "none";
//  "advice"     "from_rules" (the activity and ratio bullets), "default".
Assessment assess_detection(const QString& disease_type, const SignValues& vals,
                            std::optional<double> thin_hair_ratio = std::nullopt,
                            const QString& pull_test = QStringLiteral("未做"), bool follicular_opening_lost = false);
Assessment assess_detection(const AssessmentInput& input);

// The same against another sign dictionary: what an edit not yet made would
// change.
Assessment assess_with_signs(const util::OrderedMap<SignRecord>& signs, const AssessmentInput& input);

// A sign dictionary made ready for many assessments in a row (the count of
// the saved visits an edit would change): the look-ups every assessment
// makes, made once. It copies what it needs of `signs` and of the disease
// profiles as they are now; make it afresh after a dictionary edit.
class PreparedSigns {
 public:
  explicit PreparedSigns(const util::OrderedMap<SignRecord>& signs);

  // A reference sign of a profile, with its name in this dictionary and its
  // slot: reference signs of the same key share one, numbered from 0.
  struct Reference {
    QString key;
    QString name;
    bool characteristic = false;
    qsizetype slot = 0;
  };
  // A profile with at least one reference sign in this dictionary: its
  // expected and characteristic keys, expected first, each once.
  struct Profile {
    QString disease;
    QString category;
    std::vector<Reference> reference;
  };

  bool contains(const QString& key) const { return names_.contains(key); }
  QString name(const QString& key) const { return names_.value(key); }
  const std::vector<Profile>& profiles() const { return profiles_; }
  // The slot of a reference sign's key, or -1 for a key no profile refers to.
  qsizetype slot(const QString& key) const { return slots_.value(key, -1); }
  qsizetype slot_count() const { return slots_.size(); }

 private:
  QHash<QString, QString> names_;
  QHash<QString, qsizetype> slots_;
  std::vector<Profile> profiles_;
};

// What the rules read of a visit, its sign record taken as the set of its
// ticked keys (_sign_set): enough for the opinion, not for the trace, which
// names the ticked signs in the record's order.
struct OpinionInput {
  QString disease_type;
  std::set<QString> ticked;
  std::optional<double> thin_hair_ratio;
  QString pull_test = QStringLiteral("未做");
  bool follicular_opening_lost = false;
};

// The eight fields assess_with_signs gives, without the trace.
Assessment assess_opinion(const PreparedSigns& signs, const OpinionInput& input);

// The keys of `vals` that count as ticked: a number equal to 1 (true counts
// as 1) or one of the texts "1", "true", "True". Keys need not be signs.
std::set<QString> _sign_set(const SignValues& vals);

// Whether one sign-record value counts as ticked for the assessment.
bool is_ticked(const SignValues& value);

// The rank of a risk level: 0 for "无" and for any unknown text, up to 3 for "高".
int risk_rank(const QString& level);

// The higher-ranked of two risk levels; `a` on equal rank.
QString _max_risk(const QString& a, const QString& b);

// The keys the detection panel highlights for a diagnosis: the profile's
// expected list followed by its characteristic list, repeats kept, only keys
// that are signs now. Empty for a disease without a profile.
QStringList expected_signs_for(const QString& disease_type);

// The score as the whole percentage shown to the user (fraction dropped).
int score_percent(double suggested_score);

// Parses the text of a signs_json column. An empty, unparsable or non-object
// text, or one longer than MAX_SIGN_RECORD_BYTES in UTF-8, gives an empty
// object, as every reader of the column expects.
inline constexpr qsizetype MAX_SIGN_RECORD_BYTES = 64 * 1024;
SignValues parse_sign_record(const QString& text);

// The ticked keys of a signs_json text, _sign_set(parse_sign_record(text)),
// read without building the record.
std::set<QString> ticked_signs(const QString& text);

}  // namespace dermoscopy
