#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "core/diary/symptom_diary.h"

// What the patient portal says: the education texts and the styled runs of
// text every section is written in.
namespace portal {

using Pid = std::optional<qint64>;

// The diary's scale and tier, as the portal's sections name them.
using diary::DIARY_TIER;
using diary::Symptom;
using diary::symptom_label;
using diary::SYMPTOM_NEG;
using diary::SYMPTOM_SCALE;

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
