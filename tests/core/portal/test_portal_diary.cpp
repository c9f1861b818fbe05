// The symptom diary in the portal: the payload and how the history is shown.
#include "portal_fixture.h"

// The result is compared character for character, so a change in member order, spacing or escaping
// shows here. Scores and labels are matched to the keys by position: fall, oil, itch, scale,
// newhair, sleep, stress.
TEST(PortalDiary, PayloadIsOneLineInMemberOrderWithTheListedEscapes) {
  const QStringList labels = {QStringLiteral("2 中等"), QStringLiteral("0 清爽"), QStringLiteral("0 无"),
                              QStringLiteral("1 少量"), QStringLiteral("4 明显"), QStringLiteral("3 良好"),
                              QStringLiteral("0 无")};
  std::vector<int> scores;
  for (const QString& l : labels) scores.push_back(option_score(l));
  const QString note = QStringLiteral("  \"洗\\头\"\n\t\b\f\r\x01\x7f/é  ");
  EXPECT_EQ(diary_payload_text(diary_payload(scores, labels, note, QStringLiteral("2024-05-17 10:00:00"))),
            QStringLiteral(R"({"type": "symptom_diary", "scores": {"fall": 2, "oil": 0, "itch": 0, "scale": 1, )"
                           R"("newhair": 4, "sleep": 3, "stress": 0}, "labels": {"fall": "2 中等", "oil": "0 清爽", )"
                           R"("itch": "0 无", "scale": "1 少量", "newhair": "4 明显", "sleep": "3 良好", )"
                           R"("stress": "0 无"}, "note": "\"洗\\头\"\n\t\b\f\r\u0001)"
                           "\x7f"
                           R"(/é", "submitted_at": "2024-05-17 10:00:00"})"));
}

// A blank before the digit is skipped; text without a digit and a null string both score 0.
TEST(PortalDiary, OptionScoreIsTheLeadingDigit) {
  EXPECT_EQ(option_score(QStringLiteral(" 3 较多")), 3);
  EXPECT_EQ(option_score(QStringLiteral("较多")), 0);
  EXPECT_EQ(option_score(QString()), 0);
}

TEST(PortalDiary, TableNewestFirstAndSeriesOnlyWhenEveryEntryHasThem) {
  const std::vector<DiaryEntry> entries = {
      {QStringLiteral("2024-05-10"),
       {{QStringLiteral("fall"), 2},
        {QStringLiteral("oil"), 1},
        {QStringLiteral("itch"), 0},
        {QStringLiteral("newhair"), 1}},
       QStringLiteral("a")},
      {QString(), {{QStringLiteral("fall"), 1.5}, {QStringLiteral("oil"), 1}, {QStringLiteral("itch"), 1}}, QString()},
  };
  const auto table = diary_table(entries);
  ASSERT_EQ(table.size(), 2u);
  // The columns are date, fall, oil, itch, newhair, index and note. The index is (1.5 + 1 + 1) / 3
  // = 1.17, shown as 1.2, and the absent newhair becomes a dash.
  EXPECT_EQ(table[0], (QStringList{QString(), QStringLiteral("1.5"), QStringLiteral("1.0"), QStringLiteral("1.0"),
                                   QStringLiteral("-"), QStringLiteral("1.2"), QString()}));
  EXPECT_EQ(table[1],
            (QStringList{QStringLiteral("2024-05-10"), QStringLiteral("2.0"), QStringLiteral("1.0"),
                         QStringLiteral("0.0"), QStringLiteral("1.0"), QStringLiteral("1.0"), QStringLiteral("a")}));
  const DiaryChart chart = diary_chart(entries);
  EXPECT_EQ(chart.labels, (QStringList{QStringLiteral("05-10"), QStringLiteral("-")}));
  QStringList names;
  for (const auto& s : chart.series) names << s.first;
  // No newhair in the second entry: that series goes, the others stay.
  EXPECT_EQ(names, (QStringList{QStringLiteral("掉发量"), QStringLiteral("头皮出油"), QStringLiteral("瘙痒/刺痛"),
                                QStringLiteral("症状指数")}));
  // The chart keeps the entries oldest first and two decimals: (2 + 1 + 0) / 3 = 1.0, then 1.17.
  EXPECT_EQ(chart.series.back().second, (std::vector<double>{1.0, 1.17}));
  EXPECT_TRUE(diary_chart({}).series.empty());
}
