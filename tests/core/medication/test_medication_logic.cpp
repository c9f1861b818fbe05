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
