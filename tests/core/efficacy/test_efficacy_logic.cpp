// The satisfaction trend: one point per evaluation with a satisfaction.
#include <gtest/gtest.h>

#include "core/efficacy/efficacy_logic.h"
#include "support/temp_home.h"

namespace {

// An invalid QVariant as satisfaction stands for a database NULL.
store::Record evaluation(const QString& period, const QString& date, const QVariant& satisfaction) {
  store::Record r;
  r.append(QStringLiteral("period"), period);
  r.append(QStringLiteral("eval_date"), date);
  r.append(QStringLiteral("satisfaction"), satisfaction);
  return r;
}

}  // namespace

// A row without a satisfaction is dropped from labels and values alike, so the two lists stay in
// step: four rows give three points. The third row has no period and is labelled by its date. The
// 15 passes through as it is, neither clamped nor rejected.
TEST(SatisfactionTrend, OnePointPerValueLabelledByPeriodOrDate) {
  const store::Records rows = {
      evaluation(QStringLiteral("第1个月"), QStringLiteral("2024-01-05"), 8),
      evaluation(QStringLiteral("第2个月"), QStringLiteral("2024-02-05"), QVariant()),
      evaluation(QString(), QStringLiteral("2024-03-05"), 6),
      evaluation(QStringLiteral("第4个月"), QStringLiteral("2024-04-05"), 15),
  };
  const efficacy::Trend t = efficacy::satisfaction_trend(rows);
  EXPECT_EQ(t.labels,
            (QStringList{QStringLiteral("第1个月"), QStringLiteral("2024-03-05"), QStringLiteral("第4个月")}));
  EXPECT_EQ(t.values, (std::vector<double>{8, 6, 15}));

  // With no value at all, both lists are empty.
  const efficacy::Trend none =
      efficacy::satisfaction_trend({evaluation(QStringLiteral("第1个月"), QStringLiteral("2024-01-05"), QVariant())});
  EXPECT_TRUE(none.labels.isEmpty());
  EXPECT_TRUE(none.values.empty());
}

using SavedEvaluations = SeededHome;

TEST_F(SavedEvaluations, ReadBackInDateOrderWithAMissingSatisfactionAsNull) {
  store::execute("INSERT INTO patients (id, patient_no, name) VALUES (1, 'M1', '甲')");
  // The later date is inserted first, so reading in insertion order would fail the checks below.
  efficacy::add_evaluation(1, {"第2个月", "30%", "明显", "减轻", 9, "显效", "2024-02-05"});
  // The missing satisfaction must come back as null and not as 0, which would otherwise appear as
  // a point in the trend.
  efficacy::add_evaluation(1, {"第1个月", "10%", "一般", "无", std::nullopt, "有效", "2024-01-05"});
  const store::Records rows = efficacy::evaluations_of(1);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text("period"), "第1个月");
  EXPECT_TRUE(rows[0].value("satisfaction").isNull());
  // Three different texts are checked by column name, so swapped columns would show.
  EXPECT_EQ(rows[1].text("inflammation_improve"), "明显");
  EXPECT_EQ(rows[1].text("symptom_improve"), "减轻");
  EXPECT_EQ(rows[1].integer("satisfaction"), 9);
  EXPECT_EQ(rows[1].text("conclusion"), "显效");
  const efficacy::Trend t = efficacy::satisfaction_trend(rows);
  EXPECT_EQ(t.values, (std::vector<double>{9}));
}
