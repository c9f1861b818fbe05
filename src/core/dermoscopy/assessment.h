#pragma once
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <set>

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

// The eight-field result, with its initial values.
struct Assessment {
  QString classification = QStringLiteral("待结合临床");
  QString activity = QStringLiteral("无法判定");
  QString suggested_disease;     // empty when no profile matches
  double suggested_score = 0.0;  // share of the profile's signs ticked, two decimals
  QStringList matched_present;   // names of the ticked signs of the profile, expected first
  QStringList warnings;
  QString risk = RISK_NONE;  // "无", "中" or "高"
  QStringList bullets;       // never empty on return
};

// Assesses one visit.
//  disease_type: the current diagnosis; empty (or null) means none.
//  vals: the sign record; read only.
//  thin_hair_ratio: percentage of thinned hair shafts, nullopt when not measured.
//  pull_test: one of PULL_TESTS.
//  follicular_opening_lost: the form's separate flag for lost openings.
Assessment assess_detection(const QString& disease_type, const SignValues& vals,
                            std::optional<double> thin_hair_ratio = std::nullopt,
                            const QString& pull_test = QStringLiteral("未做"), bool follicular_opening_lost = false);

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

}  // namespace dermoscopy
