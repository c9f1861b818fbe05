// The monthly adherence rate counts check-in days, not check-ins.
#include "core/medication/medication_logic.h"
#include "core/store/db.h"
#include "support/temp_home.h"

namespace {

class MonthlyRate : public SeededHome {
 protected:
  static void check_in(qint64 patient, const QString& date, int medication_done, const QString& note = {}) {
    store::execute(QStringLiteral("INSERT INTO adherence (patient_id, date, medication_done, care_done, "
                                  "sleep_diet_done, note) VALUES (?,?,?,1,1,?)"),
                   {patient, date, medication_done, note});
  }
  // Ten dates of March, medication done on the first seven.
  static void ten_days(qint64 patient) {
    for (int d = 1; d <= 10; ++d)
      check_in(patient, QStringLiteral("2024-03-%1").arg(d, 2, 10, QLatin1Char('0')), d <= 7);
  }
  static QString march(qint64 patient) { return medication::monthly_rate_text(patient, QStringLiteral("2024-03")); }
};

}  // namespace

TEST_F(MonthlyRate, TenDatesSevenWithMedication) {
  ten_days(1);
  EXPECT_EQ(march(1), QStringLiteral("本月打卡 10 天，用药依从率 70.0%"));
}

TEST_F(MonthlyRate, SecondRowsOnADateStillMakeOneDay) {
  ten_days(1);
  // A second press on a medication day, and a patient-side check-in with
  // medication done on a day the doctor side recorded without it.
  check_in(1, QStringLiteral("2024-03-02"), 1);
  check_in(1, QStringLiteral("2024-03-09"), 1, QStringLiteral("患者端打卡"));
  EXPECT_EQ(march(1), QStringLiteral("本月打卡 10 天，用药依从率 80.0%"));
  // A medication day stays one when a later row of it says not done.
  check_in(1, QStringLiteral("2024-03-01"), 0);
  EXPECT_EQ(march(1), QStringLiteral("本月打卡 10 天，用药依从率 80.0%"));
}

TEST_F(MonthlyRate, OnlyThisPatientAndThisMonthCount) {
  check_in(1, QStringLiteral("2024-02-29"), 1);
  check_in(1, QStringLiteral("2023-03-15"), 1);
  check_in(2, QStringLiteral("2024-03-15"), 1);
  EXPECT_EQ(march(1), QStringLiteral("本月暂无打卡记录"));
  check_in(1, QStringLiteral("2024-03-31"), 0);
  check_in(1, QStringLiteral("2024-03-30"), 1);
  check_in(1, QStringLiteral("2024-03-29"), 1);
  EXPECT_EQ(march(1), QStringLiteral("本月打卡 3 天，用药依从率 66.7%"));
}

TEST_F(MonthlyRate, RecordsWrittenAreListedAndCounted) {
  medication::add_medication(1, {"米诺地尔", "外用", "1ml", "3月", "孕妇", "早晚", "2024-03-01"});
  medication::add_medication(1, {"非那雄胺", "口服", "1mg", "", "", "", "2024-03-02"});
  const store::Records meds = medication::medications_of(1);
  ASSERT_EQ(meds.size(), 2u);
  EXPECT_EQ(meds[0].text("name"), "非那雄胺");
  EXPECT_EQ(meds[1].text("dose"), "1ml");
  EXPECT_EQ(
      store::query("SELECT contraindication FROM medications WHERE name='米诺地尔'").front().text("contraindication"),
      "孕妇");
  EXPECT_TRUE(medication::medications_of(2).empty());

  medication::add_adverse_reaction(1, "头皮瘙痒", "轻度", "2024-03-03", "停药观察");
  const store::Records reactions = medication::adverse_reactions_of(1);
  ASSERT_EQ(reactions.size(), 1u);
  EXPECT_EQ(reactions[0].text("severity"), "轻度");
  EXPECT_EQ(reactions[0].text("record_date"), "2024-03-03");

  medication::add_adherence(1, "2024-03-04", 1, 0, 1);
  medication::add_adherence(1, "2024-03-05", 0, 1, 1);
  EXPECT_EQ(march(1), QStringLiteral("本月打卡 2 天，用药依从率 50.0%"));
}
