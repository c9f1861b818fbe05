/*
 * Reads and adds a patient's efficacy evaluations and turns them into a satisfaction trend. Voided
 * evaluations are left out by the query, so a trend drawn from evaluations_of() does not show
 * them.
 */
#include "core/efficacy/efficacy_logic.h"

#include "core/store/text_rules.h"

namespace efficacy {

const QStringList EFFICACY_CONCLUSIONS = {QStringLiteral("显效"), QStringLiteral("有效"), QStringLiteral("无效"),
                                          QStringLiteral("复发")};

Trend satisfaction_trend(const store::Records& evaluations) {
  Trend t;
  for (const store::Record& r : evaluations) {
    // A record without a score adds neither label nor value, which keeps the two lists equal in
    // length and matched by index.
    const std::optional<qint64> s = r.integer(QStringLiteral("satisfaction"));
    if (!s) continue;
    const QString period = r.text(QStringLiteral("period"));
    t.labels << (period.isEmpty() ? r.text(QStringLiteral("eval_date")) : period);
    t.values.push_back(static_cast<double>(*s));
  }
  return t;
}

std::optional<qint64> satisfaction_score(const QString& text) {
  const std::optional<qint64> n = store::digits_number(text);
  // A parsed 10 is kept, 11 gives none.
  if (!n || *n > 10) return std::nullopt;
  return n;
}

store::Records evaluations_of(qint64 patient_id) {
  return store::query(
      QStringLiteral(
          "SELECT * FROM efficacy WHERE patient_id=? AND voided_at IS NULL ORDER BY eval_date NULLS FIRST, id"),
      {patient_id});
}

void add_evaluation(qint64 patient_id, const Evaluation& e) {
  store::execute(QStringLiteral("INSERT INTO efficacy (patient_id, period, regrowth, inflammation_improve, "
                                "symptom_improve, satisfaction, conclusion, eval_date) VALUES (?,?,?,?,?,?,?,?)"),
                 {patient_id, e.period, e.regrowth, e.inflammation_improve, e.symptom_improve,
                  e.satisfaction ? QVariant(*e.satisfaction) : QVariant(), e.conclusion, e.eval_date});
}

}  // namespace efficacy
