#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

// What the patient portal says: the symptom scale, the education texts, and
// the styled runs of text every section is written in.
namespace portal {

using Pid = std::optional<qint64>;

struct Symptom {
  QString key;
  QString label;
  QStringList options;  // for the scores 0 to 4, each beginning with its digit
  bool negative;        // lower is better
};
extern const std::vector<Symptom> SYMPTOM_SCALE;
// The keys of the negative symptoms, in scale order.
extern const QStringList SYMPTOM_NEG;
// SYMPTOM_LABEL: the label of a symptom key (empty for an unknown key).
QString symptom_label(const QString& key);

inline const QString DIARY_TIER = QStringLiteral("居家自查");

using Topics = std::vector<std::pair<QString, QString>>;  // topic → text, in topic order
extern const QStringList EDU_TOPICS;
extern const std::vector<std::pair<QString, Topics>> PATIENT_EDU;
extern const Topics PATIENT_EDU_SCAR;
extern const QStringList GENERAL_EDU;

// A text in one of the named styles of the portal's text areas.
enum class Style { Plain, Heading, Warn, Ok, Topic, Muted, Patient, Doctor };
struct Run {
  Style style;
  QString text;
  bool operator==(const Run&) const = default;
};
using Runs = std::vector<Run>;

// The education text for a disease (empty: none diagnosed).
Runs education(const QString& disease);

}  // namespace portal
