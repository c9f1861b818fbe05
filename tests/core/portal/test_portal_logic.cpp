// The patient portal's readers, indices and texts, without a window: each
// case puts rows in a fresh database and reads them back as the portal does.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/dictionary/dictionary_edit.h"
#include "core/followup/followup_form.h"
#include "core/portal/portal_logic.h"
#include "core/reference/reference_tables.h"
#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "support/temp_home.h"

using namespace portal;

namespace {

// Day 0 of the tests. SetUp pins the store's clock to the same date, so offsets agree with what
// the portal takes as today.
const QDate TODAY(2024, 5, 17);

// Negative offsets lie in the past: day(-7) is 2024-05-10. Such texts sort like the calendar,
// which the SQL comparison on date relies on.
QString day(int offset) { return date_text(TODAY.addDays(offset)); }

QString text_of(const Runs& runs) {
  QString out;
  for (const Run& r : runs) out += r.text;
  return out;
}

// The style of the run that contains `part`, or none.
std::optional<Style> style_of(const Runs& runs, const QString& part) {
  // The first match wins, and a phrase split over two runs is not found. Comparing the empty
  // result with a Style fails, so a check on the style also proves that the text is there.
  for (const Run& r : runs)
    if (r.text.contains(part)) return r.style;
  return std::nullopt;
}

}  // namespace

// Fixture with one patient and a fixed clock. The helpers write rows straight into the tables
// under pid, and the tests then read them through the portal's functions. Nothing is cached here,
// so a test may change rows between two readings.
class PortalLogic : public SeededHome {
 protected:
  void SetUp() override {
    SeededHome::SetUp();
    store::set_fixed_time(QDateTime(TODAY, QTime(10, 0, 0)));
    pid = store::execute(QStringLiteral("INSERT INTO patients (patient_no, name, gender) VALUES (?,?,?)"),
                         {QStringLiteral("M20240517100000"), QStringLiteral("张三"), QStringLiteral("男")});
  }
  // Adds a row without looking for an earlier one, so two calls for the same day leave two rows.
  // By default just the medication item is done.
  void checkin(int offset, int med = 1, int care = 0, int sleep = 0) {
    store::execute(QStringLiteral("INSERT INTO adherence (patient_id, date, medication_done, care_done, "
                                  "sleep_diet_done) VALUES (?,?,?,?,?)"),
                   {pid, day(offset), med, care, sleep});
  }
  void followup(const QString& due, const QString& status = QStringLiteral("pending"),
                const QString& tier = QStringLiteral("常规随访")) {
    store::execute(QStringLiteral("INSERT INTO followups (patient_id, tier, due_date, status) VALUES (?,?,?,?)"),
                   {pid, tier, due, status});
  }
  // A diary entry is a followups row of tier DIARY_TIER that is already done, so clearing
  // followups clears the diary too. Both times are 08:00 on the offset day, which puts entries in
  // the order of their offsets.
  void diary(int offset, const QString& form_data) {
    const QString at = day(offset) + QStringLiteral(" 08:00:00");
    store::execute(QStringLiteral("INSERT INTO followups (patient_id, tier, due_date, status, form_data, "
                                  "created_at, completed_at) VALUES (?,?,?,?,?,?,?)"),
                   {pid, DIARY_TIER, day(offset), QStringLiteral("done"), form_data, at, at});
  }
  // A diary entry whose five negative scores all equal `index`.
  void diary_index(int offset, double index) {
    // arg puts the number in at each %1 at once. The fixed newhair and sleep scores do not enter
    // the index, so the mean of the five others is the index itself.
    const QString v = QString::number(index);
    diary(offset, QStringLiteral(R"({"type": "symptom_diary", "scores": {"fall": %1, "oil": %1, "itch": %1, )"
                                 R"("scale": %1, "newhair": 1, "sleep": 2, "stress": %1}, "note": ""})")
                      .arg(v));
  }
  void treatment(const QString& start) {
    store::execute(QStringLiteral("INSERT INTO treatments (patient_id, plan_name, start_date) VALUES (?,?,?)"),
                   {pid, QStringLiteral("方案"), start});
  }
  void diagnosis(const QString& disease, const QString& grade = {}) {
    store::execute(QStringLiteral("INSERT INTO diagnosis (patient_id, disease_type, grade) VALUES (?,?,?)"),
                   {pid, disease, grade});
  }
  // Builds the tiles anew at each call, so rows written since the last call count. The label is
  // matched by its start because the trend tile adds its direction in brackets. A missing tile
  // records a failure and returns an empty Tile.
  Tile tile(const QString& label_start) {
    for (const Tile& t : tiles(pid, diary_rows(pid)))
      if (t.label.startsWith(label_start)) return t;
    ADD_FAILURE() << label_start.toStdString();
    return {};
  }
  QString report_text() { return text_of(weekly_report(pid, diary_rows(pid)).text); }
  qint64 pid = 0;
};

// Ties go to the even digit, but just where the double holds the tie exactly. 1.25 does, and
// becomes 1.2; 2.675 is stored slightly below and becomes 2.67; 1.35 is stored slightly above and
// becomes 1.4. A small negative such as -0.04 must print without a minus sign.
TEST(PortalNumbers, RoundingGoesHalfToEvenOnTheStoredValue) {
  const struct {
    double v;
    int decimals;
    const char* text;
  } cases[] = {{62.5, 0, "62"},  {87.5, 0, "88"},  {0.125, 2, "0.12"}, {2.675, 2, "2.67"},
               {1.25, 1, "1.2"}, {1.35, 1, "1.4"}, {-0.04, 1, "0.0"},  {0.0, 1, "0.0"}};
  for (const auto& c : cases) {
    EXPECT_EQ(fixed(c.v, c.decimals), QLatin1String(c.text)) << c.v;
    EXPECT_EQ(round_to(c.v, c.decimals), QString::fromLatin1(c.text).toDouble()) << c.v;
  }
}

// The form is strict: two-digit month and day, dashes, no blanks and nothing after the day. A
// well-formed date that the calendar lacks is refused as well.
TEST(PortalNumbers, OnlyExactCalendarDatesRead) {
  EXPECT_EQ(read_date(QStringLiteral("2024-02-29")), QDate(2024, 2, 29));
  for (const char* bad : {"2024-2-29", "2023-02-29", "2024-02-30", "20240229", " 2024-02-29", "", "2024-02-29 08"})
    EXPECT_FALSE(read_date(QLatin1String(bad))) << bad;
}

TEST_F(PortalLogic, StreakCountsBackFromTodayAndNeedsToday) {
  // Day -2 has no row, so the run is today and yesterday, and the row at -3 does not count.
  for (int d : {0, -1, -3}) checkin(d, 0);  // all items 0 still count
  EXPECT_EQ(streak(pid), 2);
  // Yesterday's row remains, but without one for today the streak is 0.
  store::execute(QStringLiteral("DELETE FROM adherence WHERE date=?"), {day(0)});
  EXPECT_EQ(streak(pid), 0);
  EXPECT_EQ(streak(std::nullopt), 0);
}

TEST_F(PortalLogic, RateCountsFromTheFirstCheckInAndShowsWholeNumberColours) {
  // First check-in 7 days ago: a span of 8 days; medication on 5 of them.
  for (int d = -7; d <= 0; ++d) checkin(d, d >= -4 ? 1 : 0);
  // 5 / 8 = 62.5 is a tie and goes to the even 62 on the tile. At this level the tile warns, yet
  // the reminders say nothing about the rate.
  EXPECT_DOUBLE_EQ(med_rate(pid), 62.5);
  EXPECT_EQ(tile(QStringLiteral("近30天")).value, QStringLiteral("62%"));
  EXPECT_EQ(tile(QStringLiteral("近30天")).tone, Tone::Warning);
  EXPECT_FALSE(text_of(reminders(pid, diary_rows(pid))).contains(QStringLiteral("依从率")));

  // Days -6 to 0 now have medication and day -7 still has none: 7 / 8 = 87.5, shown as 88.
  store::execute(QStringLiteral("UPDATE adherence SET medication_done=1 WHERE date>=?"), {day(-6)});
  EXPECT_DOUBLE_EQ(med_rate(pid), 87.5);
  EXPECT_EQ(tile(QStringLiteral("近30天")).value, QStringLiteral("88%"));
  EXPECT_EQ(tile(QStringLiteral("近30天")).tone, Tone::Success);
  const Runs r = reminders(pid, diary_rows(pid));
  EXPECT_EQ(style_of(r, QStringLiteral("近 30 天用药依从率 88%，保持得很好。")), Style::Ok);
}

// Without a check-in there is no first day to count from. The rate is then 0, and both the low
// rate and the missing check-in today are pointed out.
TEST_F(PortalLogic, NoAdherenceRowsAtAll) {
  EXPECT_DOUBLE_EQ(med_rate(pid), 0.0);
  EXPECT_EQ(tile(QStringLiteral("近30天")).value, QStringLiteral("0%"));
  EXPECT_EQ(tile(QStringLiteral("近30天")).tone, Tone::Danger);
  const Runs r = reminders(pid, diary_rows(pid));
  EXPECT_EQ(style_of(r, QStringLiteral("近 30 天用药依从率仅 0%，依从性不足会显著影响疗效。")), Style::Warn);
  EXPECT_EQ(style_of(r, QStringLiteral("今日尚未打卡，请在上方「今日待办」提交。")), Style::Warn);
}

// Three rows cover two dates, so the rate is 1 / 2 and not 2 / 3.
TEST_F(PortalLogic, ADateCheckedInTwiceCountsOnce) {
  checkin(-1);
  checkin(-1);
  checkin(0, 0);
  // Span 2 days, medication on one date.
  EXPECT_DOUBLE_EQ(med_rate(pid), 50.0);
}

TEST_F(PortalLogic, RowsOutsideTheWindowAndBadDatesFollowTheirRules) {
  checkin(-30, 1);  // outside the 30-day window
  checkin(-29, 1);  // first day of the window: span 30
  // One day with medication in 30 gives 3.3. Asking for 31 days below brings the older row back
  // in.
  EXPECT_DOUBLE_EQ(med_rate(pid), round_to(100.0 / 30, 1));
  ASSERT_EQ(adherence_rows(pid).size(), 1u);
  EXPECT_EQ(adherence_rows(pid, 31).size(), 2u);
}

// The tile is Primary at 3 days and Danger at 2, and the reminder is a warning at 3 days but plain
// at 9. An overdue visit counts the days since its date.
TEST_F(PortalLogic, NextVisitTileAndReminderByDaysLeft) {
  const struct {
    int offset;
    const char* status;
    const char* value;
    Tone tone;
    const char* reminder;
    Style style;
  } cases[] = {
      {3, "pending", "3天", Tone::Primary, "复诊临近：{due}（常规随访），还有 3 天，请提前预约。", Style::Warn},
      {2, "pending", "2天", Tone::Danger, "复诊临近：{due}（常规随访），还有 2 天，请提前预约。", Style::Warn},
      {0, "pending", "今天", Tone::Danger, "复诊临近：{due}（常规随访），还有 0 天，请提前预约。", Style::Warn},
      {9, "pending", "9天", Tone::Primary, "下次复诊：{due}（常规随访），还有 9 天。", Style::Plain},
      // Overdue stays the next visit whether or not the sweep has marked it.
      {-2, "pending", "逾期2天", Tone::Danger, "复诊已逾期 2 天（{due}，常规随访），请尽快联系门诊改约。", Style::Warn},
      {-2, "overdue", "逾期2天", Tone::Danger, "复诊已逾期 2 天（{due}，常规随访），请尽快联系门诊改约。", Style::Warn},
  };
  for (const auto& c : cases) {
    store::execute(QStringLiteral("DELETE FROM followups"));
    followup(day(c.offset), QLatin1String(c.status));
    followup(day(c.offset + 5));  // a later task is not the next one
    const Tile t = tile(QStringLiteral("距下次复诊"));
    EXPECT_EQ(t.value, QString::fromUtf8(c.value)) << c.offset << c.status;
    EXPECT_EQ(t.tone, c.tone) << c.offset;
    const QString want = QString::fromUtf8(c.reminder).replace(QStringLiteral("{due}"), day(c.offset));
    EXPECT_EQ(style_of(reminders(pid, diary_rows(pid)), want), c.style) << want.toStdString();
  }
}

TEST_F(PortalLogic, NoNextVisitDoneOrLostOrUnreadableDate) {
  followup(day(3), QStringLiteral("done"));
  followup(day(4), QStringLiteral("lost"));
  EXPECT_EQ(tile(QStringLiteral("距下次复诊")).value, QStringLiteral("无"));
  EXPECT_EQ(tile(QStringLiteral("距下次复诊")).tone, Tone::Muted);
  EXPECT_TRUE(
      text_of(reminders(pid, diary_rows(pid))).contains(QStringLiteral("暂无待办随访计划，如症状变化请主动复诊。")));
  // An open task with an unreadable date is still the next visit. No days can be worked out from
  // it, so the tile shows a dash, and the reminders and the report leave the visit out.
  followup(QStringLiteral("下周"));
  EXPECT_EQ(tile(QStringLiteral("距下次复诊")).value, QStringLiteral("-"));
  EXPECT_FALSE(text_of(reminders(pid, diary_rows(pid))).contains(QStringLiteral("复诊")));
  EXPECT_FALSE(report_text().contains(QStringLiteral("复诊（")));
}

TEST_F(PortalLogic, TrendAndWorseningReminder) {
  diary_index(-2, 1.2);
  // 1.2 to 1.4 is worse, so the tile is Danger, but a rise of 0.2 does not bring the reminder.
  diary_index(-1, 1.4);
  Tile t = tile(QStringLiteral("症状指数"));
  EXPECT_EQ(t.label, QStringLiteral("症状指数(加重↑)"));
  EXPECT_EQ(t.value, QStringLiteral("1.4"));
  EXPECT_EQ(t.tone, Tone::Danger);
  EXPECT_FALSE(text_of(reminders(pid, diary_rows(pid))).contains(QStringLiteral("明显加重")));

  // The diary lives in followups, so this starts it afresh; the new pair rises by 0.6, enough for
  // the reminder.
  store::execute(QStringLiteral("DELETE FROM followups"));
  diary_index(-2, 1.2);
  diary_index(-1, 1.8);
  EXPECT_EQ(style_of(reminders(pid, diary_rows(pid)),
                     QStringLiteral("最近一次症状自评较上次明显加重（1.2→1.8），建议提前复诊。")),
            Style::Warn);

  diary_index(0, 1.76);  // 1.8 → 1.76 is level
  t = tile(QStringLiteral("症状指数"));
  // The drop of 0.04 counts as no change, and 1.76 is shown with one decimal as 1.8.
  EXPECT_EQ(t.label, QStringLiteral("症状指数(持平)"));
  EXPECT_EQ(t.value, QStringLiteral("1.8"));
  diary_index(1, 1.2);  // tomorrow's entry sorts last
  EXPECT_EQ(tile(QStringLiteral("症状指数")).label, QStringLiteral("症状指数(改善↓)"));
  EXPECT_EQ(tile(QStringLiteral("症状指数")).tone, Tone::Success);
}

TEST_F(PortalLogic, TrendNeedsTwoEntriesWithAnIndex) {
  EXPECT_EQ(tile(QStringLiteral("症状指数")).label, QStringLiteral("症状指数(无趋势)"));
  EXPECT_EQ(tile(QStringLiteral("症状指数")).value, QStringLiteral("—"));
  diary_index(-1, 1.0);
  diary(0, QStringLiteral(R"({"scores": {"newhair": 3}})"));  // no negative symptom
  EXPECT_EQ(tile(QStringLiteral("症状指数")).label, QStringLiteral("症状指数(无趋势)"));
  // Yesterday's index of 1.0 is not shown by itself: with fewer than two indices there is neither
  // trend nor value.
  EXPECT_EQ(tile(QStringLiteral("症状指数")).value, QStringLiteral("—"));
}

// The week is the whole weeks since the start plus one: 13 days give 13 / 7 + 1 = 2, 6 days give 1
// and 7 days give 2. A start in the future counts as week 1, and 0 means no treatment.
TEST_F(PortalLogic, TreatmentWeekFromTheEarliestStart) {
  const struct {
    std::optional<int> offset;
    int week;
  } cases[] = {{-13, 2}, {-6, 1}, {-7, 2}, {0, 1}, {10, 1}, {std::nullopt, 0}};
  for (const auto& c : cases) {
    store::execute(QStringLiteral("DELETE FROM treatments"));
    if (c.offset) treatment(day(*c.offset));
    EXPECT_EQ(week_number(pid), c.week) << c.offset.value_or(999);
  }
  store::execute(QStringLiteral("DELETE FROM treatments"));
  treatment(day(-20));
  treatment(day(-1));  // the latest plan does not reset the count
  // Counted from the earlier start: 20 / 7 + 1 = 3, where the later plan would give 1.
  EXPECT_EQ(week_number(pid), 3);
  store::execute(QStringLiteral("DELETE FROM treatments"));
  // A start that is not a date counts like no treatment.
  treatment(QStringLiteral("去年"));
  EXPECT_EQ(week_number(pid), 0);
}

// A row becomes an entry when its form is an object whose scores object holds at least one number.
// Broken text, an array, scores given as an array, and scores of text, null or true are left out
// without an error.
TEST_F(PortalLogic, DiaryRowsKeepOnlyNumericScores) {
  diary(-5, QStringLiteral("not json {"));
  diary(-4, QStringLiteral("[1, 2, 3]"));
  diary(-3, QStringLiteral(R"({"scores": {"fall": "x", "oil": null, "itch": true}})"));
  diary(-2, QStringLiteral(R"({"scores": [1, 2]})"));
  // Numbers written as text are read, so "2.5" counts, while "bad" is dropped and the rest of the
  // entry kept. The index is then (2.5 + 1) / 2 = 1.75.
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
  // The 2 stands for the closing quote and brace added below. The form is plain ASCII, so
  // characters and bytes are equal in number and the first row is exactly MAX_FORM_BYTES long.
  const qsizetype room = followup_form::MAX_FORM_BYTES - head.size() - 2;
  diary(-2, head + QString(room, QLatin1Char('n')) + QStringLiteral("\"}"));  // the longest form read
  // One byte more and the row is gone, although its score stands at the front: an overlong form is
  // not read in part.
  diary(-1, head + QString(room + 1, QLatin1Char('n')) + QStringLiteral("\"}"));
  diary(0, head + QString(10'000'000, QLatin1Char('n')) + QStringLiteral("\"}"));  // a damaged row of 10 MB
  const std::vector<DiaryEntry> entries = diary_rows(pid);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].date, day(-2));
  EXPECT_EQ(entries[0].note.size(), room);
}

TEST_F(PortalLogic, DiaryEntriesOrderedByCompletionThenCreationThenDue) {
  // No creation or completion time is given, so this row is placed by its due date.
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

// Fall, oil, itch, scale and stress enter the mean; newhair and sleep do not, even when they are
// given. A score of 0 is present and counts: (4 + 3 + 2 + 1 + 0) / 5 = 2.0.
TEST(PortalIndex, NegativeIndexMeansTheNegativeSymptomsPresent) {
  const Scores all{{QStringLiteral("fall"), 4},  {QStringLiteral("oil"), 3},    {QStringLiteral("itch"), 2},
                   {QStringLiteral("scale"), 1}, {QStringLiteral("stress"), 0}, {QStringLiteral("newhair"), 4},
                   {QStringLiteral("sleep"), 0}};
  EXPECT_EQ(neg_index(all), 2.0);
  // Absent symptoms are not taken as 0: 5 / 3 is rounded to 1.67.
  EXPECT_EQ(neg_index({{QStringLiteral("fall"), 1}, {QStringLiteral("oil"), 2}, {QStringLiteral("itch"), 2}}), 1.67);
  EXPECT_FALSE(neg_index({{QStringLiteral("newhair"), 1}, {QStringLiteral("sleep"), 4}}));
}

// The labels go through option_score, and their order decides which key gets which score: 2 for
// fall, 4 for newhair, 3 for sleep. The expected text also fixes the blanks after colons and
// commas.
TEST(PortalDiary, PayloadIsOneLineInMemberOrderWithTheListedEscapes) {
  const QStringList labels = {QStringLiteral("2 中等"), QStringLiteral("0 清爽"), QStringLiteral("0 无"),
                              QStringLiteral("1 少量"), QStringLiteral("4 明显"), QStringLiteral("3 良好"),
                              QStringLiteral("0 无")};
  std::vector<int> scores;
  for (const QString& l : labels) scores.push_back(option_score(l));
  // The blanks at both ends are dropped. The raw strings below hold the escapes as written, so the
  // unescaped \x7f needs an ordinary literal of its own.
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
  // An absent score is a dash and an absent date stays empty. The index 3.5 / 3 = 1.17 has one
  // decimal here, as the scores do, and two in the chart.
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

// This week is days -6 to 0 and last week days -13 to -7. Five rows in this week fall on four
// dates, and four dates are reported.
TEST_F(PortalLogic, WeeklyCheckInsMedicationAndTheRowWithTheHigherId) {
  for (int d : {0, -2, -4, -6}) checkin(d, 0);              // this week: 4 days
  for (int d : {-7, -8, -9, -10, -11, -12}) checkin(d, 1);  // last week: 6 days
  // A second row for today: the higher id decides medication and the bar.
  checkin(0, 1, 1, 0);
  const WeeklyReport r = weekly_report(pid, diary_rows(pid));
  const QString text = text_of(r.text);
  EXPECT_TRUE(text.startsWith(QStringLiteral("健康周报（%1 ~ %2）\n").arg(day(-6), day(0))));
  EXPECT_TRUE(text.contains(QStringLiteral("打卡：本周 4/7 天，上周 6/7 天（下降）\n")));
  // The earlier row for today has no medication; the later one does, which makes the 1 in 1/7.
  EXPECT_TRUE(text.contains(QStringLiteral("用药：本周 1/7 天，上周 6/7 天\n")));
  EXPECT_EQ(style_of(r.text, QStringLiteral("本周用药仅 1/7 天，依从性明显不足，是疗效不佳的首要原因。")), Style::Warn);
  EXPECT_TRUE(text.contains(QStringLiteral("连续打卡：1 天\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("症状指数：本周暂无自评记录\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("本周未提交症状日记")));
  EXPECT_TRUE(text.endsWith(QStringLiteral("\n说明：本周报由系统按本地数据自动汇总，不替代医生诊断。\n")));
  ASSERT_EQ(r.labels.size(), 14);
  EXPECT_EQ(r.labels.front(), day(-13).mid(5));
  EXPECT_EQ(r.labels.back(), QStringLiteral("05-17"));
  // One bar a day from day -13 on, as high as the number of items done. Days -6, -4 and -2 are 0
  // although checked in, because nothing was done, and today is 2 for medication and care.
  EXPECT_EQ(r.values, (std::vector<double>{0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 2}));
}

// The limits lie between 5 and 6 days and between 3 and 4: six is praised, five and four get a
// neutral hint, three is a warning.
TEST_F(PortalLogic, MedicationAdviceByDays) {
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
    for (int d = 0; d < c.days; ++d) checkin(-d);
    EXPECT_EQ(style_of(weekly_report(pid, diary_rows(pid)).text, QString::fromUtf8(c.text)), c.style) << c.days;
  }
}

TEST_F(PortalLogic, SymptomAdviceComparesRoundedWeekAverages) {
  diary_index(-8, 1.0);
  diary_index(-2, 0.7);
  QString text = report_text();
  // A fall of 0.30 between the averages still counts as steady; the fall of 0.40 below is an
  // improvement.
  EXPECT_TRUE(text.contains(QStringLiteral("症状指数：本周均值 0.70，上周 1.00\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("症状基本平稳，继续观察并保持记录。")));
  diary_index(-1, 0.5);  // this week's mean 0.60
  const Runs r = weekly_report(pid, diary_rows(pid)).text;
  EXPECT_EQ(style_of(r, QStringLiteral("症状较上周改善（1.00→0.60），当前方案方向正确。")), Style::Ok);
  diary_index(0, 3.0);
  EXPECT_EQ(style_of(weekly_report(pid, diary_rows(pid)).text,
                     QStringLiteral("症状较上周加重（1.00→1.40），建议提前复诊评估是否调整方案。")),
            Style::Warn);
  // With this week's entries but none last week, no symptom advice at all.
  store::execute(QStringLiteral("DELETE FROM followups WHERE due_date=?"), {day(-8)});
  // With last week's entry gone there is nothing to compare, so the report gives this week's mean
  // alone.
  text = report_text();
  EXPECT_TRUE(text.contains(QStringLiteral("症状指数：本周均值 1.40\n")));
  EXPECT_FALSE(text.contains(QStringLiteral("症状较上周")));
  EXPECT_FALSE(text.contains(QStringLiteral("症状基本平稳")));
  EXPECT_FALSE(text.contains(QStringLiteral("本周未提交症状日记")));
}

// Seven days ahead is still inside the period and eight is outside. A visit three days overdue
// gets advice of its own, as a warning.
TEST_F(PortalLogic, VisitAdviceWithinSevenDaysOrOverdue) {
  followup(day(7));
  EXPECT_TRUE(report_text().contains(QStringLiteral("· 本周期内需复诊（%1），请提前预约。\n").arg(day(7))));
  store::execute(QStringLiteral("UPDATE followups SET due_date=?"), {day(8)});
  EXPECT_FALSE(report_text().contains(QStringLiteral("复诊（")));
  store::execute(QStringLiteral("UPDATE followups SET due_date=?, status='overdue'"), {day(-3)});
  EXPECT_EQ(style_of(weekly_report(pid, diary_rows(pid)).text, QStringLiteral("随访已逾期 3 天，请尽快改约。")),
            Style::Warn);
}

TEST_F(PortalLogic, NewImagesThisWeekCountEvenWhenTheFileIsMissing) {
  // The path points to no file, yet the row must count: the report goes by visit_date and does not
  // need the picture.
  auto image = [this](const QString& date) {
    store::execute(
        QStringLiteral("INSERT INTO images (patient_id, visit_date, image_type, image_path) VALUES (?,?,?,?)"),
        {pid, date, QStringLiteral("皮肤镜"), QStringLiteral("/nowhere/p.jpg")});
  };
  image(day(-7));
  EXPECT_TRUE(report_text().contains(QStringLiteral("本周新增影像：0 张\n")));
  EXPECT_TRUE(report_text().contains(QStringLiteral("本周无新增影像")));
  image(day(0));
  EXPECT_TRUE(report_text().contains(QStringLiteral("本周新增影像：1 张\n")));
  EXPECT_FALSE(report_text().contains(QStringLiteral("本周无新增影像")));
}

TEST_F(PortalLogic, NoPatientPlaceholders) {
  EXPECT_TRUE(tiles(std::nullopt, {}).empty());
  EXPECT_EQ(text_of(weekly_report(std::nullopt, {}).text), QStringLiteral("请先选择患者。"));
  EXPECT_TRUE(weekly_report(std::nullopt, {}).labels.isEmpty());
  EXPECT_EQ(text_of(messages_text(std::nullopt)), QStringLiteral("请先选择患者。"));
  EXPECT_EQ(text_of(home_text(std::nullopt, {})),
            QStringLiteral("请先在「建档」模块选择患者，本页将模拟该患者的移动端视图。"));
  EXPECT_TRUE(diary_rows(std::nullopt).empty());
  EXPECT_FALSE(next_followup(std::nullopt));
}

TEST_F(PortalLogic, EducationByDiseaseAndCategory) {
  const Runs andro = education(QStringLiteral("雄激素性脱发"));
  // Run needs its namespace here, because the test class inherits a member named Run from
  // testing::Test.
  EXPECT_EQ(andro.front(), (portal::Run{Style::Heading, QStringLiteral("为您定制：雄激素性脱发（非瘢痕性脱发）\n")}));
  for (const QString& topic : EDU_TOPICS) EXPECT_EQ(style_of(andro, QStringLiteral("\n%1\n").arg(topic)), Style::Topic);
  EXPECT_TRUE(text_of(andro).contains(PATIENT_EDU[0].second[1].second));

  const Runs lpp = education(QStringLiteral("毛发扁平苔藓"));
  EXPECT_EQ(lpp.front().text, QStringLiteral("为您定制：毛发扁平苔藓（瘢痕性脱发）\n"));
  EXPECT_TRUE(text_of(lpp).contains(PATIENT_EDU_SCAR[3].second));

  const Runs tinea = education(QStringLiteral("头癣"));
  EXPECT_EQ(tinea.front().text, QStringLiteral("为您定制：头癣（感染相关脱发）\n"));
  // For this infection disease the page goes through the entries of PATIENT_EDU and shows the
  // first topic of each; the second topic's text must be absent.
  for (const auto& [name, topics] : PATIENT_EDU) {
    EXPECT_EQ(style_of(tinea, QStringLiteral("\n%1\n").arg(name)), Style::Topic);
    EXPECT_TRUE(text_of(tinea).contains(topics[0].second + QStringLiteral("\n")));
    EXPECT_FALSE(text_of(tinea).contains(topics[1].second));
  }

  const Runs none = education(QString());
  EXPECT_EQ(none[0], (portal::Run{Style::Heading, QStringLiteral("分型精准科普\n")}));
  EXPECT_EQ(none[1].style, Style::Muted);
  EXPECT_TRUE(text_of(none).contains(QStringLiteral("\n通用管理要点\n· %1\n").arg(GENERAL_EDU[0])));
  EXPECT_EQ(none.back(),
            (portal::Run{Style::Muted, QStringLiteral("\n以上内容用于健康教育，具体用药与疗程请遵主诊医师意见。\n")}));
}

TEST_F(PortalLogic, EducationFollowsADictionaryEditAtOnce) {
  diagnosis(QStringLiteral("头癣"));
  // Kept as a copy, because the edit below replaces the value in tables that other tests also
  // read.
  const QString before = reference::category_of(QStringLiteral("头癣"));
  dictionary::edit_tables().disease_category.insert_or_assign(QStringLiteral("头癣"), QStringLiteral("瘢痕性"));
  const Runs scar = education(disease(pid));
  dictionary::edit_tables().disease_category.insert_or_assign(QStringLiteral("头癣"), before);
  EXPECT_EQ(scar.front().text, QStringLiteral("为您定制：头癣（瘢痕性脱发）\n"));
  // The category is looked up at each call, so the texts change along with the heading.
  EXPECT_TRUE(text_of(scar).contains(PATIENT_EDU_SCAR[0].second));
}

TEST_F(PortalLogic, HomeTextFromTheLatestRows) {
  diagnosis(QStringLiteral("斑秃"), QStringLiteral("轻度"));
  diagnosis(QStringLiteral("雄激素性脱发"), QStringLiteral("中度"));
  treatment(day(-3));
  for (const char* name : {"米诺地尔", "非那雄胺", "螺内酯", "维生素D"})
    store::execute(
        QStringLiteral("INSERT INTO medications (patient_id, name, route, dose, course) VALUES (?,?,?,?,?)"),
        {pid, QString::fromUtf8(name), QStringLiteral("外用"), QStringLiteral("1ml"), QStringLiteral("3月")});
  store::execute(QStringLiteral("UPDATE medications SET dose='' WHERE name='螺内酯'"));
  const QString text = text_of(home_text(pid, diary_rows(pid)));
  // No stage or family history was stored: the stage stays blank after its label, the family
  // history reads as none.
  EXPECT_TRUE(
      text.startsWith(QStringLiteral("我的档案\n姓名：张三    病案号：M20240517100000    性别：男\n"
                                     "当前分型：雄激素性脱发    分级：中度    分期：\n家族脱发史：无\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("\n我的治疗方案\n方案（%1 起）\n\n").arg(day(-3))));
  EXPECT_TRUE(text.contains(QStringLiteral("· 维生素D  外用  1ml  3月\n")));
  // The short list stops after three medicines, while the home text above also shows the fourth.
  EXPECT_EQ(medicines_text(pid), QStringLiteral("米诺地尔 1ml、非那雄胺 1ml、螺内酯"));
  EXPECT_EQ(tile(QStringLiteral("病情分级")).value, QStringLiteral("中度"));
  EXPECT_EQ(tile(QStringLiteral("治疗周数")).value, QStringLiteral("第1周"));
}

TEST_F(PortalLogic, MessagesAndUnreadReplies) {
  auto message = [this](const char* sender, const char* name, const char* content, int read) {
    store::execute(QStringLiteral("INSERT INTO patient_messages (patient_id, sender, sender_name, content, created_at, "
                                  "read_flag) VALUES (?,?,?,?,?,?)"),
                   {pid, QLatin1String(sender), QString::fromUtf8(name), QString::fromUtf8(content),
                    QStringLiteral("2024-05-17 09:00:00"), read});
  };
  EXPECT_EQ(messages_text(pid).front().style, Style::Muted);
  // Both messages are unread and share a time. They appear in the order they were written, each as
  // a header and a body, and the doctor's alone counts as an unread reply.
  message("patient", "", "我想问用药", 0);
  message("doctor", "李医生", "按时用药", 0);
  const Runs r = messages_text(pid);
  EXPECT_EQ(r[0], (portal::Run{Style::Patient, QStringLiteral("我（患者）  2024-05-17 09:00:00\n")}));
  EXPECT_EQ(r[1], (portal::Run{Style::Plain, QStringLiteral("我想问用药\n\n")}));
  EXPECT_EQ(r[2], (portal::Run{Style::Doctor, QStringLiteral("医生 李医生  2024-05-17 09:00:00\n")}));
  EXPECT_EQ(unread_doctor_replies(pid), 1);
  EXPECT_EQ(style_of(reminders(pid, diary_rows(pid)), QStringLiteral("您有 1 条医生回复未读，见「联系医生」。")),
            Style::Plain);
}

TEST_F(PortalLogic, PhotosValidOnesAndTheirSpan) {
  QDir().mkpath(store::image_dir());
  auto image = [this](const QString& date, bool file) {
    const QString path = store::image_dir() + QStringLiteral("/p%1_%2.png").arg(pid).arg(date);
    if (file) {
      QFile f(path);
      EXPECT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("x");
    }
    return store::execute(
        QStringLiteral("INSERT INTO images (patient_id, visit_date, image_type, image_path) VALUES (?,?,?,?)"),
        {pid, date, QStringLiteral("皮肤镜"), path});
  };
  const qint64 first = image(day(-30), true);
  image(day(-10), false);  // the middle file is missing
  const qint64 last = image(day(0), true);
  // A stored path to a file outside the image folder is never opened.
  QTemporaryDir elsewhere;
  const QString outside = QDir(elsewhere.path()).filePath(QStringLiteral("outside.png"));
  // Opening creates the file and the temporary closes it again, so this photo is refused for where
  // it lies and not because it is missing.
  QFile(outside).open(QIODevice::WriteOnly);
  store::execute(QStringLiteral("INSERT INTO images (patient_id, visit_date, image_type, image_path) VALUES (?,?,?,?)"),
                 {pid, day(-5), QStringLiteral("皮肤镜"), outside});
  const store::Records valid = valid_photos(photo_rows(pid));
  ASSERT_EQ(valid.size(), 2u);
  EXPECT_EQ(*valid[0].integer(QStringLiteral("id")), first);
  EXPECT_EQ(*valid[1].integer(QStringLiteral("id")), last);
  EXPECT_EQ(photo_span(day(-30), day(0)), QStringLiteral("间隔 30 天"));
  // A time after the date is ignored, and a missing date gives the text for an unknown span, not 0
  // days.
  EXPECT_EQ(photo_span(day(0), day(0) + QStringLiteral(" 10:00")), QStringLiteral("间隔 0 天"));
  EXPECT_EQ(photo_span(QString(), day(0)), QStringLiteral("间隔未知"));
}
