// A saved plan keeps every field in its own column.
#include <gtest/gtest.h>

#include "core/plan/treatment_plans.h"
#include "core/store/db.h"
#include "support/temp_home.h"

namespace {

using TreatmentPlans = SeededHome;

TEST_F(TreatmentPlans, FieldsLandInTheirColumns) {
  store::execute("INSERT INTO patients (id, patient_no, name) VALUES (1, 'M1', '甲')");
  // The texts all differ, so two swapped columns cannot go unnoticed. The second plan flips the
  // custom flag and leaves out the doctor.
  plan::add_treatment(1, {"米诺地尔方案", "每日两次", "进展期", true, "过敏", "2026-01-05", 2});
  plan::add_treatment(1, {"标准方案", "", "稳定期", false, "", "2026-02-01", std::nullopt});
  // Ordering by id keeps the rows in the order they were added, which the indexes below rely on.
  const store::Records rows = store::query("SELECT * FROM treatments ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text("plan_details"), "每日两次");
  EXPECT_EQ(rows[0].text("stage"), "进展期");
  EXPECT_EQ(rows[0].integer("is_custom"), 1);
  EXPECT_EQ(rows[0].text("adjust_reason"), "过敏");
  EXPECT_EQ(rows[0].text("start_date"), "2026-01-05");
  EXPECT_EQ(rows[0].integer("doctor_id"), 2);
  EXPECT_TRUE(rows[0].value("diagnosis_id").isNull());
  EXPECT_EQ(rows[1].integer("is_custom"), 0);
  // A plan without a doctor stores NULL, not a doctor numbered 0.
  EXPECT_TRUE(rows[1].value("doctor_id").isNull());
}

}  // namespace
