#include "store/text_rules.h"

#include <QDate>
#include <limits>

namespace store {

std::optional<qint64> whole_number(const QString& text) {
  const QString t = text.trimmed();
  qsizetype i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
    negative = t[i] == QLatin1Char('-');
    ++i;
  }
  if (i >= t.size()) return std::nullopt;
  constexpr qint64 limit = std::numeric_limits<qint64>::max();
  qint64 n = 0;
  for (; i < t.size(); ++i) {
    if (!t[i].isDigit()) return std::nullopt;
    const int digit = t[i].digitValue();
    if (n > (limit - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return negative ? -n : n;
}

bool is_date_text(const QString& text) {
  const QString form = QStringLiteral("yyyy-MM-dd");
  const QDate date = QDate::fromString(text, form);
  return date.isValid() && date.toString(form) == text;
}

}  // namespace store
