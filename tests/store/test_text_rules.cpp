// Date texts typed by users: a real calendar date in the stored form.
#include <gtest/gtest.h>

#include "store/text_rules.h"

TEST(DateText, RealDatesInTheStoredFormOnly) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"2024-03-07", true},   {"2024-02-29", true},  {"2000-02-29", true},   {"2024-12-31", true},
      {"2023-02-29", false},  // not a leap year
      {"1900-02-29", false},  {"2024-04-31", false}, {"2024-13-01", false},  {"2024-00-10", false},
      {"2024-03-00", false},  {"2024/3/1", false},   {"2024/03/01", false},  {"2024-3-1", false},
      {"2024-03-7", false},   {"24-03-07", false},   {"20240307", false},    {" 2024-03-07", false},
      {"2024-03-07 ", false}, {"2024-03-07 09:00:00", false},              {"", false},
      {"２０２４-03-07", false},  // full-width digits are not the stored form
      {"abcd-ef-gh", false},
  };
  for (const Case& c : cases) EXPECT_EQ(store::is_date_text(QString::fromUtf8(c.text)), c.ok) << c.text;
}
