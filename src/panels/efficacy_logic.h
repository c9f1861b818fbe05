#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "store/db.h"

// The efficacy evaluations without a display: the conclusions offered, how
// the satisfaction entry is read, and the satisfaction trend.
namespace efficacy {

// The conclusions offered, in order.
extern const QStringList EFFICACY_CONCLUSIONS;

// The satisfaction as typed: the whole number when the text without its
// surrounding white space is made of decimal digits only, of any script,
// each counted by its value ("８" is 8, "٣" is 3). None for anything else
// ("", "7.5", "-3", "7分") and for a number too large to be stored as a
// database integer. No range is enforced: 15 is 15.
std::optional<qint64> read_satisfaction(const QString& text);

// One point per evaluation that has a satisfaction, in the order given,
// labelled by its period or, when that is empty, by its evaluation date.
struct Trend {
  QStringList labels;
  std::vector<double> values;
};
Trend satisfaction_trend(const store::Records& evaluations);

// The patient's evaluations, oldest evaluation date first (one date in the
// order of saving).
store::Records evaluations_of(qint64 patient_id);

}  // namespace efficacy
