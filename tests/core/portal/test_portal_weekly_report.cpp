// The weekly report: this week against the last, and its advice.
#include "portal_fixture.h"

TEST_F(PortalLogic, WeeklyCheckInsMedicationAndTheRowWithTheHigherId) {
  // This week is today and the six days before it, days -6 to 0. Last week is days -13 to -7, so
  // day -13 is left without a check-in.
  for (int d : {0, -2, -4, -6}) checkin(d, 0);              // this week: 4 days
  for (int d : {-7, -8, -9, -10, -11, -12}) checkin(d, 1);  // last week: 6 days
  // A second row for today: the higher id decides medication and the bar.
  checkin(0, 1, 1, 0);
  const WeeklyReport r = weekly_report(pid, diary_rows(pid));
  const QString text = text_of(r.text);
  EXPECT_TRUE(text.startsWith(QStringLiteral("健康周报（%1 ~ %2）\n").arg(day(-6), day(0))));
  // Today has two rows but counts as one day, otherwise this week would show 5 of 7.
  EXPECT_TRUE(text.contains(QStringLiteral("打卡：本周 4/7 天，上周 6/7 天（下降）\n")));
  // Of this week's rows only the second one for today has medication set. Had the row with the
  // lower id decided, the count would be 0.
  EXPECT_TRUE(text.contains(QStringLiteral("用药：本周 1/7 天，上周 6/7 天\n")));
  EXPECT_EQ(style_of(r.text, QStringLiteral("本周用药仅 1/7 天，依从性明显不足，是疗效不佳的首要原因。")), Style::Warn);
  // Yesterday has no row, so the streak ends after today.
  EXPECT_TRUE(text.contains(QStringLiteral("连续打卡：1 天\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("症状指数：本周暂无自评记录\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("本周未提交症状日记")));
  EXPECT_TRUE(text.endsWith(QStringLiteral("\n说明：本周报由系统按本地数据自动汇总，不替代医生诊断。\n")));
  ASSERT_EQ(r.labels.size(), 14);
  // The chart runs from the oldest day to today, and mid(5) cuts the year and its dash off the
  // date.
  EXPECT_EQ(r.labels.front(), day(-13).mid(5));
  EXPECT_EQ(r.labels.back(), QStringLiteral("05-17"));
  // A bar is the number of items done that day: today's 2 comes from the two items set in its
  // second row. A check-in with nothing done shows 0, just like a day without one.
  EXPECT_EQ(r.values, (std::vector<double>{0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 2}));
}

TEST_F(PortalLogic, MedicationAdviceByDays) {
  // The cases sit on both sides of each limit: 6 days earn praise, 5 and 4 a plain hint, and 3 a
  // warning.
  const struct {
    int days;
    const char* text;
    Style style;
  } cases[] = {{6, "用药依从性良好，请继续按疗程坚持，疗效通常在 3 个月后显现。", Style::Ok},
               {5, "用药有漏服（本周 5/7），可设置固定时间提醒，避免疗效打折。", Style::Plain},
               {4, "用药有漏服（本周 4/7），可设置固定时间提醒，避免疗效打折。", Style::Plain},
               {3, "本周用药仅 3/7 天，依从性明显不足，是疗效不佳的首要原因。", Style::Warn}};
  for (const auto& c : cases) {
    store::execute(QStringLiteral("DELETE FROM adherence"));
    // The days are filled backwards from today, so up to 7 of them stay inside this week.
    for (int d = 0; d < c.days; ++d) checkin(-d);
    EXPECT_EQ(style_of(weekly_report(pid, diary_rows(pid)).text, QString::fromUtf8(c.text)), c.style) << c.days;
  }
}

TEST_F(PortalLogic, SymptomAdviceComparesRoundedWeekAverages) {
  diary_index(-8, 1.0);
  diary_index(-2, 0.7);
  QString text = report_text();
  // A drop of exactly 0.30 still counts as stable. The values are compared after rounding, so
  // noise in the floating-point difference cannot tip the result.
  EXPECT_TRUE(text.contains(QStringLiteral("症状指数：本周均值 0.70，上周 1.00\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("症状基本平稳，继续观察并保持记录。")));
  diary_index(-1, 0.5);  // this week's mean 0.60
  const Runs r = weekly_report(pid, diary_rows(pid)).text;
  // (0.7 + 0.5) / 2 = 0.60 is 0.40 below last week, which is enough to count as an improvement.
  EXPECT_EQ(style_of(r, QStringLiteral("症状较上周改善（1.00→0.60），当前方案方向正确。")), Style::Ok);
  diary_index(0, 3.0);
  // (0.7 + 0.5 + 3.0) / 3 = 1.40 is 0.40 above last week, the same distance in the other
  // direction.
  EXPECT_EQ(style_of(weekly_report(pid, diary_rows(pid)).text,
                     QStringLiteral("症状较上周加重（1.00→1.40），建议提前复诊评估是否调整方案。")),
            Style::Warn);
  // With this week's entries but none last week, no symptom advice at all.
  store::execute(QStringLiteral("DELETE FROM followups WHERE due_date=?"), {day(-8)});
  text = report_text();
  // The line break right after 1.40 proves that the part about last week is left out, not shown as
  // zero.
  EXPECT_TRUE(text.contains(QStringLiteral("症状指数：本周均值 1.40\n")));
  EXPECT_FALSE(text.contains(QStringLiteral("症状较上周")));
  EXPECT_FALSE(text.contains(QStringLiteral("症状基本平稳")));
  EXPECT_FALSE(text.contains(QStringLiteral("本周未提交症状日记")));
}

TEST_F(PortalLogic, VisitAdviceWithinSevenDaysOrOverdue) {
  // Day 7 is the last date that brings the advice. Day 8 below is already too far ahead.
  followup(day(7));
  EXPECT_TRUE(report_text().contains(QStringLiteral("· 本周期内需复诊（%1），请提前预约。\n").arg(day(7))));
  store::execute(QStringLiteral("UPDATE followups SET due_date=?"), {day(8)});
  EXPECT_FALSE(report_text().contains(QStringLiteral("复诊（")));
  // The date and the status change together: the text takes its 3 days from the date, and the row
  // is marked overdue.
  store::execute(QStringLiteral("UPDATE followups SET due_date=?, status='overdue'"), {day(-3)});
  EXPECT_EQ(style_of(weekly_report(pid, diary_rows(pid)).text, QStringLiteral("随访已逾期 3 天，请尽快改约。")),
            Style::Warn);
}

TEST_F(PortalLogic, NewImagesThisWeekCountEvenWhenTheFileIsMissing) {
  auto image = [this](const QString& date) {
    store::execute(
        QStringLiteral("INSERT INTO images (patient_id, visit_date, image_type, image_path) VALUES (?,?,?,?)"),
        {pid, date, QStringLiteral("皮肤镜"), QStringLiteral("/nowhere/p.jpg")});
  };
  // Day -7 belongs to last week, so the count stays 0 and the advice about missing images appears.
  image(day(-7));
  EXPECT_TRUE(report_text().contains(QStringLiteral("本周新增影像：0 张\n")));
  EXPECT_TRUE(report_text().contains(QStringLiteral("本周无新增影像")));
  image(day(0));
  EXPECT_TRUE(report_text().contains(QStringLiteral("本周新增影像：1 张\n")));
  EXPECT_FALSE(report_text().contains(QStringLiteral("本周无新增影像")));
}
