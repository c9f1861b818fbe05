#include "store/text_rules.h"

#include <QDate>
#include <limits>

namespace store {

namespace {

// Decimal digits only, nothing around them; by code point, so that digits
// outside the basic plane count as well.
std::optional<qint64> read_digits(QStringView digits) {
  if (digits.isEmpty()) return std::nullopt;
  constexpr qint64 limit = std::numeric_limits<qint64>::max();
  qint64 n = 0;
  for (const char32_t ch : digits.toUcs4()) {
    // isDigit is the Unicode decimal-digit class; digitValue its value.
    if (!QChar::isDigit(ch)) return std::nullopt;
    const int digit = QChar::digitValue(ch);
    if (n > (limit - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

}  // namespace

std::optional<qint64> whole_number(const QString& text) {
  const QString t = text.trimmed();
  const bool sign = t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-'));
  const std::optional<qint64> n = read_digits(QStringView(t).mid(sign ? 1 : 0));
  if (!n) return std::nullopt;
  return t.startsWith(QLatin1Char('-')) ? -*n : *n;
}

std::optional<qint64> digits_number(const QString& text) { return read_digits(text.trimmed()); }

bool is_date_text(const QString& text) {
  const QString form = QStringLiteral("yyyy-MM-dd");
  const QDate date = QDate::fromString(text, form);
  return date.isValid() && date.toString(form) == text;
}

}  // namespace store
