// Reading the satisfaction entry and building the satisfaction trend.
#include <gtest/gtest.h>

#include "panels/efficacy_logic.h"

namespace {

// An int passed as satisfaction becomes a QVariant holding that number, while a default QVariant()
// gives a row without a value.
store::Record evaluation(const QString& period, const QString& date, const QVariant& satisfaction) {
  store::Record r;
  r.append(QStringLiteral("period"), period);
  r.append(QStringLiteral("eval_date"), date);
  r.append(QStringLiteral("satisfaction"), satisfaction);
  return r;
}

}  // namespace

// Space around the digits is dropped, but a space between them, a sign, a decimal point or a
// trailing unit refuses the whole text. Each digit counts by its decimal value whatever its
// script, so a 1 followed by an Arabic-Indic zero reads as 1 * 10 + 0 = 10.
TEST(ReadSatisfaction, DecimalDigitsOfAnyScriptOnly) {
  struct Case {
    QString text;
    std::optional<qint64> value;
  };
  // nullopt stands for a refused text. The last two numbers exceed the largest qint64 and must be
  // refused, not wrapped or clamped.
  const Case cases[] = {
      {QStringLiteral(" 7 "), 7},
      {QStringLiteral("\u3000" "9\t"), 9},  // ideographic space around
      {QStringLiteral("８"), 8},              // full-width eight
      {QStringLiteral("٣"), 3},               // Arabic-Indic three
      {QStringLiteral("1٠"), 10},             // scripts mixed, each by its value
      {QString::fromUcs4(U"\U0001D7D6"), 8},  // mathematical bold eight, outside the basic plane
      {QStringLiteral("15"), 15},             // no range enforced
      {QStringLiteral("007"), 7},
      {QStringLiteral("7.5"), std::nullopt},
      {QStringLiteral("-3"), std::nullopt},
      {QStringLiteral("+3"), std::nullopt},
      {QStringLiteral("7分"), std::nullopt},
      {QStringLiteral("7 8"), std::nullopt},
      {QStringLiteral("²"), std::nullopt},  // a digit-like sign, not a decimal digit
      {QStringLiteral("七"), std::nullopt},
      {QStringLiteral(""), std::nullopt},
      {QStringLiteral("   "), std::nullopt},
      {QStringLiteral("9223372036854775807"), 9223372036854775807LL},
      {QStringLiteral("9223372036854775808"), std::nullopt},  // beyond a database integer
      {QStringLiteral("99999999999999999999999"), std::nullopt},
  };
  // All cases share this line, so the text is printed to tell which one failed.
  for (const Case& c : cases) EXPECT_EQ(efficacy::read_satisfaction(c.text), c.value) << c.text.toStdString();
}

// The four rows give three points: the second has no value and drops out of both lists, which
// keeps label i beside value i. The third has no period and takes its date as label.
TEST(SatisfactionTrend, OnePointPerValueLabelledByPeriodOrDate) {
  const store::Records rows = {
      evaluation(QStringLiteral("第1个月"), QStringLiteral("2024-01-05"), 8),
      evaluation(QStringLiteral("第2个月"), QStringLiteral("2024-02-05"), QVariant()),
      evaluation(QString(), QStringLiteral("2024-03-05"), 6),
      evaluation(QStringLiteral("第4个月"), QStringLiteral("2024-04-05"), 15),
  };
  const efficacy::Trend t = efficacy::satisfaction_trend(rows);
  EXPECT_EQ(t.labels, (QStringList{QStringLiteral("第1个月"), QStringLiteral("2024-03-05"), QStringLiteral("第4个月")}));
  EXPECT_EQ(t.values, (std::vector<double>{8, 6, 15}));

  // Rows without any value give an empty trend, not a point at zero.
  const efficacy::Trend none =
      efficacy::satisfaction_trend({evaluation(QStringLiteral("第1个月"), QStringLiteral("2024-01-05"), QVariant())});
  EXPECT_TRUE(none.labels.isEmpty());
  EXPECT_TRUE(none.values.empty());
}
