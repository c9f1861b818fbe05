#include "core/efficacy/efficacy_logic.h"

namespace efficacy {

const QStringList EFFICACY_CONCLUSIONS = {QStringLiteral("显效"), QStringLiteral("有效"), QStringLiteral("无效"),
                                          QStringLiteral("复发")};

Trend satisfaction_trend(const store::Records& evaluations) {
  Trend t;
  for (const store::Record& r : evaluations) {
    const std::optional<qint64> s = r.integer(QStringLiteral("satisfaction"));
    if (!s) continue;
    const QString period = r.text(QStringLiteral("period"));
    t.labels << (period.isEmpty() ? r.text(QStringLiteral("eval_date")) : period);
    t.values.push_back(static_cast<double>(*s));
  }
  return t;
}

store::Records evaluations_of(qint64 patient_id) {
  return store::query(QStringLiteral("SELECT * FROM efficacy WHERE patient_id=? ORDER BY eval_date, id"), {patient_id});
}

}  // namespace efficacy
