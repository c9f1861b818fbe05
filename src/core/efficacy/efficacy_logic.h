#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/store/db.h"

// The efficacy evaluations without a display: the conclusions offered and
// the satisfaction trend. The satisfaction entry is read by
// store::digits_number (decimal digits only, no range enforced).
namespace efficacy {

// The conclusions offered, in order.
extern const QStringList EFFICACY_CONCLUSIONS;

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

// The satisfaction a typed text gives: a whole number 0-10 (digits of any
// script, surrounding white space allowed); none for anything else.
std::optional<qint64> satisfaction_score(const QString& text);

struct Evaluation {
  QString period, regrowth, inflammation_improve, symptom_improve;
  std::optional<qint64> satisfaction;
  QString conclusion, eval_date;
};
void add_evaluation(qint64 patient_id, const Evaluation& e);

}  // namespace efficacy
