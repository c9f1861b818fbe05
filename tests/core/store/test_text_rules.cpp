// How texts are read and written: real calendar dates in the stored form,
// numbers made of digits alone, as the satisfaction entry is read, and
// numbers rounded half to even on the stored value.
#include <gtest/gtest.h>

#include "core/store/clock.h"
#include "core/store/text_rules.h"

TEST(DateText, RealDatesInTheStoredFormOnly) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"2024-03-07", true},
      {"2024-02-29", true},
      {"2000-02-29", true},
      {"2024-12-31", true},
      {"2023-02-29", false},  // not a leap year
      {"1900-02-29", false},
      {"2024-04-31", false},
      {"2024-13-01", false},
      {"2024-00-10", false},
      {"2024-03-00", false},
      {"2024/3/1", false},
      {"2024/03/01", false},
      {"2024-3-1", false},
      {"2024-03-7", false},
      {"24-03-07", false},
      {"20240307", false},
      {" 2024-03-07", false},
      {"2024-03-07 ", false},
      {"2024-03-07 09:00:00", false},
      {"", false},
      {"２０２４-03-07", false},  // full-width digits are not the stored form
      {"abcd-ef-gh", false},
      {"0000-01-01", false},
      {"+024-03-07", false},
      {"2024-0３-07", false},
  };
  for (const Case& c : cases) EXPECT_EQ(store::is_date_text(QString::fromUtf8(c.text)), c.ok) << c.text;
  EXPECT_EQ(store::date_from_text(QStringLiteral("2024-02-29")), QDate(2024, 2, 29));
}

TEST(DigitsNumber, DecimalDigitsOfAnyScriptOnly) {
  struct Case {
    QString text;
    std::optional<qint64> value;
  };
  const Case cases[] = {
      {QStringLiteral(" 7 "), 7},
      {QStringLiteral("\u3000"
                      "9\t"),
       9},                                    // ideographic space around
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
  for (const Case& c : cases) EXPECT_EQ(store::digits_number(c.text), c.value) << c.text.toStdString();
}

TEST(WholeNumber, SignThenDigitsOfAnyPlane) {
  EXPECT_EQ(store::whole_number(QString::fromUcs4(U" -\U0001D7D6")), -8);
  EXPECT_EQ(store::whole_number(QStringLiteral("+٣")), 3);
  EXPECT_EQ(store::whole_number(QStringLiteral("-")), std::nullopt);
  EXPECT_EQ(store::whole_number(QStringLiteral("--3")), std::nullopt);
}

TEST(Fixed, RoundingGoesHalfToEvenOnTheStoredValue) {
  const struct {
    double v;
    int decimals;
    const char* text;
  } cases[] = {{62.5, 0, "62"},  {87.5, 0, "88"},  {0.125, 2, "0.12"}, {2.675, 2, "2.67"},
               {1.25, 1, "1.2"}, {1.35, 1, "1.4"}, {-0.04, 1, "0.0"},  {0.0, 1, "0.0"}};
  for (const auto& c : cases) {
    EXPECT_EQ(store::fixed(c.v, c.decimals), QLatin1String(c.text)) << c.v;
    EXPECT_EQ(store::round_to(c.v, c.decimals), QString::fromLatin1(c.text).toDouble()) << c.v;
  }
}

TEST(DateText, WrittenInTheStoredFormAndCountedFromToday) {
  EXPECT_EQ(store::date_text(QDate(2024, 3, 7)), "2024-03-07");
  EXPECT_EQ(store::date_text(QDate(987, 12, 1)), "0987-12-01");
  store::set_fixed_time(QDateTime(QDate(2024, 3, 1), QTime(23, 59, 0)));
  EXPECT_EQ(store::days_from_today("2024-03-08"), 7);
  EXPECT_EQ(store::days_from_today("2024-02-28 10:00:00"), -2);  // the first ten characters
  EXPECT_EQ(store::days_from_today("2024-03-01"), 0);
  EXPECT_EQ(store::days_from_today("2024-3-8"), std::nullopt);
  EXPECT_EQ(store::days_from_today(""), std::nullopt);
  store::set_fixed_time(std::nullopt);
}
