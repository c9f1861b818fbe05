// The symptom diary: which rows are entries, their index, the payload and
// how the history is shown.
#include "portal_fixture.h"

TEST_F(PortalLogic, DiaryRowsKeepOnlyNumericScores) {
  diary(-5, QStringLiteral("not json {"));
  diary(-4, QStringLiteral("[1, 2, 3]"));
  diary(-3, QStringLiteral(R"({"scores": {"fall": "x", "oil": null, "itch": true}})"));
  diary(-2, QStringLiteral(R"({"scores": [1, 2]})"));
  diary(-1, QStringLiteral(R"({"scores": {"fall": "2.5", "oil": 1, "itch": "bad"}, "note": "洗头后"})"));
  diary(0, QStringLiteral(R"({'scores': 'x'})"));  // a form literal has text values only
  const std::vector<DiaryEntry> entries = diary_rows(pid);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].date, day(-1));
  EXPECT_EQ(entries[0].scores, (Scores{{QStringLiteral("fall"), 2.5}, {QStringLiteral("oil"), 1.0}}));
  EXPECT_EQ(entries[0].note, QStringLiteral("洗头后"));
  EXPECT_EQ(neg_index(entries[0].scores), 1.75);
}

TEST_F(PortalLogic, ADiaryRowPastTheFormLimitIsLeftOutWhole) {
  const QString head = QStringLiteral(R"({"scores": {"fall": 4}, "note": ")");
  const qsizetype room = followup_form::MAX_FORM_BYTES - head.size() - 2;
  diary(-2, head + QString(room, QLatin1Char('n')) + QStringLiteral("\"}"));  // the longest form read
  diary(-1, head + QString(room + 1, QLatin1Char('n')) + QStringLiteral("\"}"));
  diary(0, head + QString(10'000'000, QLatin1Char('n')) + QStringLiteral("\"}"));  // a damaged row of 10 MB
  const std::vector<DiaryEntry> entries = diary_rows(pid);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].date, day(-2));
  EXPECT_EQ(entries[0].note.size(), room);
}

TEST_F(PortalLogic, DiaryEntriesOrderedByCompletionThenCreationThenDue) {
  store::execute(QStringLiteral("INSERT INTO followups (patient_id, tier, due_date, form_data) VALUES (?,?,?,?)"),
                 {pid, DIARY_TIER, day(-3), QStringLiteral(R"({"scores": {"fall": 3}})")});
  diary(-1, QStringLiteral(R"({"scores": {"fall": 1}})"));
  diary(-9, QStringLiteral(R"({"scores": {"fall": 2}})"));
  // Another patient's and a follow-up tier's rows are not the diary.
  followup(day(-2));
  const auto entries = diary_rows(pid);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].date, day(-9));
  EXPECT_EQ(entries[1].date, day(-3));
  EXPECT_EQ(entries[2].date, day(-1));
}

TEST(PortalIndex, NegativeIndexMeansTheNegativeSymptomsPresent) {
  const Scores all{{QStringLiteral("fall"), 4},  {QStringLiteral("oil"), 3},    {QStringLiteral("itch"), 2},
                   {QStringLiteral("scale"), 1}, {QStringLiteral("stress"), 0}, {QStringLiteral("newhair"), 4},
                   {QStringLiteral("sleep"), 0}};
  EXPECT_EQ(neg_index(all), 2.0);
  EXPECT_EQ(neg_index({{QStringLiteral("fall"), 1}, {QStringLiteral("oil"), 2}, {QStringLiteral("itch"), 2}}), 1.67);
  EXPECT_FALSE(neg_index({{QStringLiteral("newhair"), 1}, {QStringLiteral("sleep"), 4}}));
}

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
  EXPECT_EQ(chart.series.back().second, (std::vector<double>{1.0, 1.17}));
  EXPECT_TRUE(diary_chart({}).series.empty());
}
