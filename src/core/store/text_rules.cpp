/*
 * Converts between text and whole numbers, rounded decimals and calendar dates. The two integer
 * readers trim their text and leave the digits to read_digits(), and the date readers share
 * date_from_text(), so one place decides what counts as a date. Input that does not fit gives an
 * empty optional, not a partial value.
 */
#include "core/store/text_rules.h"

#include <QDate>
#include <cstdio>
#include <limits>

#include "core/store/clock.h"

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
    // Tested before multiplying, so that n cannot overflow: at n = 922337203685477580 a digit 7
    // still fits, while for an 8 the bound drops to 922337203685477579 and the number is refused.
    if (n > (limit - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

}  // namespace

QStringList utf8_list(std::initializer_list<const char*> texts) {
  QStringList out;
  out.reserve(static_cast<qsizetype>(texts.size()));
  for (const char* t : texts) out << QString::fromUtf8(t);
  return out;
}

std::optional<qint64> whole_number(const QString& text) {
  const QString t = text.trimmed();
  const bool sign = t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-'));
  // Skips one sign at most, so "+-5" fails on its second sign and a lone "-" fails as empty
  // digits.
  const std::optional<qint64> n = read_digits(QStringView(t).mid(sign ? 1 : 0));
  if (!n) return std::nullopt;
  return t.startsWith(QLatin1Char('-')) ? -*n : *n;
}

std::optional<qint64> digits_number(const QString& text) { return read_digits(text.trimmed()); }

std::optional<QDate> date_from_text(const QString& text) {
  if (text.size() != 10 || text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-')) return std::nullopt;
  // Gives -1 at the first character outside 0 to 9, a value that digits alone cannot produce.
  const auto number = [&text](int from, int count) {
    int v = 0;
    for (int i = from; i < from + count; ++i) {
      const char16_t ch = text[i].unicode();
      if (ch < u'0' || ch > u'9') return -1;
      v = v * 10 + (ch - u'0');
    }
    return v;
  };
  const int y = number(0, 4), m = number(5, 2), d = number(8, 2);
  if (y < 0 || m < 0 || d < 0) return std::nullopt;
  // isValid() applies month lengths and leap years: 2024-02-29 passes, 2023-02-29 does not.
  const QDate date(y, m, d);
  if (!date.isValid()) return std::nullopt;
  return date;
}

bool is_date_text(const QString& text) { return date_from_text(text).has_value(); }

QString fixed(double v, int decimals) {
  // printf rounds the exact binary value, an exact half to even.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  QString s = QString::fromLatin1(buf);
  if (s.startsWith(QLatin1Char('-')) && s.toDouble() == 0.0) s.remove(0, 1);  // "-0.0" reads as "0.0"
  return s;
}

// Goes through the text, so the number agrees with what fixed() prints: 2.675 to two decimals
// gives 2.67, because the stored double lies just below the half.
double round_to(double v, int decimals) { return fixed(v, decimals).toDouble(); }

QString date_text(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

// Dereferenced without a test: store::today() must return an exact date text.
QDate today_date() { return *date_from_text(store::today()); }

std::optional<qint64> days_from_today(const QString& text) {
  const auto d = date_from_text(text.left(10));
  const auto today = date_from_text(store::today());
  if (!d || !today) return std::nullopt;
  // Negative for a past day: on 2024-03-07, the text "2024-03-01 09:30" gives -6.
  return today->daysTo(*d);
}

}  // namespace store
