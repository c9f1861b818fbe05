/*
 * Reads the satisfaction entry as a whole number and prepares stored evaluations for a trend
 * chart. evaluations_of() returns a patient's rows in date order, and satisfaction_trend() keeps
 * the order it is given.
 */
#include "panels/efficacy_logic.h"

#include <limits>

namespace efficacy {

const QStringList EFFICACY_CONCLUSIONS = {QStringLiteral("显效"), QStringLiteral("有效"), QStringLiteral("无效"),
                                          QStringLiteral("复发")};

std::optional<qint64> read_satisfaction(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  constexpr qint64 MAX = std::numeric_limits<qint64>::max();
  qint64 n = 0;
  // By code point, so that digits outside the basic plane count as well.
  for (const char32_t ch : t.toUcs4()) {
    // isDigit is the Unicode decimal-digit class; digitValue its value.
    if (!QChar::isDigit(ch)) return std::nullopt;
    const int d = QChar::digitValue(ch);
    // Tests for overflow before multiplying. MAX is 9223372036854775807: with n at
    // 922337203685477580 a final 7 still passes, as (MAX - 7) / 10 equals n, but for an 8 the
    // quotient is 922337203685477579 and the text is refused.
    if (n > (MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

Trend satisfaction_trend(const store::Records& evaluations) {
  Trend t;
  for (const store::Record& r : evaluations) {
    const std::optional<qint64> s = r.integer(QStringLiteral("satisfaction"));
    // An evaluation without a value is left out of both lists, which therefore stay equally long
    // and match by index.
    if (!s) continue;
    const QString period = r.text(QStringLiteral("period"));
    t.labels << (period.isEmpty() ? r.text(QStringLiteral("eval_date")) : period);
    t.values.push_back(static_cast<double>(*s));
  }
  return t;
}

store::Records evaluations_of(qint64 patient_id) {
  return store::query(QStringLiteral("SELECT * FROM efficacy WHERE patient_id=? ORDER BY eval_date, id"),
                      {patient_id});
}

}  // namespace efficacy
