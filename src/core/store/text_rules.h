#pragma once
#include <QDate>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>

// How texts are read as numbers and dates and how numbers and dates are
// written, the same way everywhere.
namespace store {

// Texts written in the source as UTF-8 literals, in order.
QStringList utf8_list(std::initializer_list<const char*> texts);

// v rounded to `decimals`, an exact half of the stored double going to the
// even neighbour; fixed() is its text with exactly that many decimals ("-0.0"
// reads "0.0").
double round_to(double v, int decimals);
QString fixed(double v, int decimals);

// A whole number: surrounding white space and one sign allowed, then decimal
// digits of any script (full-width ones too), each counted by its value.
// None for anything else and for a number too large for 64 bits.
std::optional<qint64> whole_number(const QString& text);

// The same without a sign: surrounding white space allowed, then decimal
// digits only ("８" is 8, "٣" is 3). None for anything else ("-3", "7.5",
// "7分", the empty text) and for a number too large for 64 bits.
std::optional<qint64> digits_number(const QString& text);

// The date a text names when it is a real calendar date in the date-text
// form: four-digit year, two-digit month and day, joined by hyphens
// (2024-03-07), ASCII digits only. None for anything else. Read by hand:
// the toolkit's format parser costs microseconds a date, and the timeline
// reads thousands of them.
std::optional<QDate> date_from_text(const QString& text);
// Whether the text is such a date.
bool is_date_text(const QString& text);
// The date-text form of a date (2024-03-07).
QString date_text(const QDate& d);
// Today, as the clock says.
QDate today_date();
// Days from today to the date in the first ten characters of `text`; none
// when they are not a date text.
std::optional<qint64> days_from_today(const QString& text);

}  // namespace store
