// The portal's readers: check-in streaks and rates, treatment weeks, the
// conversation and the photos.
#include "portal_fixture.h"

// The streak walks back day by day from today and stops at the first date without a row. Day -2 is
// missing, so the count ends at 2 and the row for day -3 adds nothing.
TEST_F(PortalLogic, StreakCountsBackFromTodayAndNeedsToday) {
  for (int d : {0, -1, -3}) checkin(d, 0);  // all items 0 still count
  EXPECT_EQ(streak(pid), 2);
  // Yesterday's row is still there, yet the result falls to 0, because the walk has to start from
  // a row for today.
  store::execute(QStringLiteral("DELETE FROM adherence WHERE date=?"), {day(0)});
  EXPECT_EQ(streak(pid), 0);
  // Without a patient id the streak is 0 instead of an error.
  EXPECT_EQ(streak(std::nullopt), 0);
}

TEST_F(PortalLogic, RateCountsFromTheFirstCheckInAndShowsWholeNumberColours) {
  // First check-in 7 days ago: a span of 8 days; medication on 5 of them.
  for (int d = -7; d <= 0; ++d) checkin(d, d >= -4 ? 1 : 0);
  EXPECT_DOUBLE_EQ(med_rate(pid), 62.5);
  // A half goes to the even whole number: 62.5 shows as 62 here, and 87.5 shows as 88 below.
  // Rounding halves up would give 63 and break this line.
  EXPECT_EQ(tile(QStringLiteral("近30天")).value, QStringLiteral("62%"));
  EXPECT_EQ(tile(QStringLiteral("近30天")).tone, Tone::Warning);
  // A rate in the middle band brings no reminder. Praise appears at 87.5 below, and the warning is
  // tested with a rate of 0.
  EXPECT_FALSE(text_of(reminders(pid, diary_rows(pid))).contains(QStringLiteral("依从率")));

  // Days -6 to 0 now have medication, 7 of the 8 days in the span, which makes 87.5.
  store::execute(QStringLiteral("UPDATE adherence SET medication_done=1 WHERE date>=?"), {day(-6)});
  EXPECT_DOUBLE_EQ(med_rate(pid), 87.5);
  EXPECT_EQ(tile(QStringLiteral("近30天")).value, QStringLiteral("88%"));
  EXPECT_EQ(tile(QStringLiteral("近30天")).tone, Tone::Success);
  const Runs r = reminders(pid, diary_rows(pid));
  EXPECT_EQ(style_of(r, QStringLiteral("近 30 天用药依从率 88%，保持得很好。")), Style::Ok);
}

TEST_F(PortalLogic, DaysStillToComeAreNoCheckIns) {
  for (int d : {0, 1, 2}) checkin(d, 1);  // today, tomorrow and the day after
  // If the two future rows stretched the span or added to the medication days, the figures would
  // no longer rest on today alone, which is 1 of 1.
  EXPECT_DOUBLE_EQ(med_rate(pid), 100.0);
  EXPECT_EQ(tile(QStringLiteral("近30天")).value, QStringLiteral("100%"));
  // Yesterday becomes the first check-in, so the span grows to 2 days with medication on one of
  // them.
  checkin(-1, 0);
  EXPECT_DOUBLE_EQ(med_rate(pid), 50.0);
}

// With no first check-in there is no span to divide by. The rate is then 0, and the tile and the
// reminder treat it as a bad rate, not as an unknown one.
TEST_F(PortalLogic, NoAdherenceRowsAtAll) {
  EXPECT_DOUBLE_EQ(med_rate(pid), 0.0);
  EXPECT_EQ(tile(QStringLiteral("近30天")).value, QStringLiteral("0%"));
  EXPECT_EQ(tile(QStringLiteral("近30天")).tone, Tone::Danger);
  const Runs r = reminders(pid, diary_rows(pid));
  EXPECT_EQ(style_of(r, QStringLiteral("近 30 天用药依从率仅 0%，依从性不足会显著影响疗效。")), Style::Warn);
  EXPECT_EQ(style_of(r, QStringLiteral("今日尚未打卡，请在上方「今日待办」提交。")), Style::Warn);
}

// Medication is counted by date, not by row. Counting the two rows of yesterday separately would
// give 2 of 2 days, or 100, instead of 50.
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
  // One medication day in a span of 30 gives 3.33..., rounded to one decimal. The row for day -30
  // must add neither to the span nor to the medication days.
  EXPECT_DOUBLE_EQ(med_rate(pid), store::round_to(100.0 / 30, 1));
  // A window of n days includes today, so it starts at day 1 - n: the default of 30 reaches back
  // to day -29, and 31 is needed to reach day -30.
  ASSERT_EQ(adherence_rows(pid).size(), 1u);
  EXPECT_EQ(adherence_rows(pid, 31).size(), 2u);
}

TEST_F(PortalLogic, TreatmentWeekFromTheEarliestStart) {
  // The week is the number of whole 7-day blocks since the start, plus one: 13 days give 1 + 1 =
  // 2, 6 days give 0 + 1 = 1. A start in the future still counts as week 1, and no treatment at
  // all gives 0.
  const struct {
    std::optional<int> offset;
    int week;
  } cases[] = {{-13, 2}, {-6, 1}, {-7, 2}, {0, 1}, {10, 1}, {std::nullopt, 0}};
  for (const auto& c : cases) {
    // The earliest start wins, so a row left over from the previous case would decide this one.
    store::execute(QStringLiteral("DELETE FROM treatments"));
    if (c.offset) treatment(day(*c.offset));
    // 999 stands in for the case without a treatment in the failure message.
    EXPECT_EQ(week_number(pid), c.week) << c.offset.value_or(999);
  }
  store::execute(QStringLiteral("DELETE FROM treatments"));
  // 20 days since the earlier start give 20 / 7 + 1 = 3 in whole numbers. Counting from the later
  // plan would give week 1.
  treatment(day(-20));
  treatment(day(-1));  // the latest plan does not reset the count
  EXPECT_EQ(week_number(pid), 3);
  store::execute(QStringLiteral("DELETE FROM treatments"));
  // A start date that is text and not a date gives 0, the same as no treatment.
  treatment(QStringLiteral("去年"));
  EXPECT_EQ(week_number(pid), 0);
}

TEST_F(PortalLogic, MessagesAndUnreadReplies) {
  auto message = [this](const char* sender, const char* name, const char* content, int read) {
    store::execute(QStringLiteral("INSERT INTO patient_messages (patient_id, sender, sender_name, content, created_at, "
                                  "read_flag) VALUES (?,?,?,?,?,?)"),
                   {pid, QLatin1String(sender), QString::fromUtf8(name), QString::fromUtf8(content),
                    QStringLiteral("2024-05-17 09:00:00"), read});
  };
  // An empty conversation still yields a run, so front() has something to read.
  EXPECT_EQ(messages_text(pid).front().style, Style::Muted);
  message("patient", "", "我想问用药", 0);
  message("doctor", "李医生", "按时用药", 0);
  const Runs r = messages_text(pid);
  // Each message takes two runs, a header and then its text, so the doctor's header is r[2]. Both
  // rows have the same time and appear in the order they were inserted.
  EXPECT_EQ(r[0], (portal::Run{Style::Patient, QStringLiteral("我（患者）  2024-05-17 09:00:00\n")}));
  EXPECT_EQ(r[1], (portal::Run{Style::Plain, QStringLiteral("我想问用药\n\n")}));
  EXPECT_EQ(r[2], (portal::Run{Style::Doctor, QStringLiteral("医生 李医生  2024-05-17 09:00:00\n")}));
  // The patient's own message is also stored with read_flag 0, but it is not a reply and must not
  // be counted.
  EXPECT_EQ(unread_doctor_replies(pid), 1);
  EXPECT_EQ(style_of(reminders(pid, diary_rows(pid)), QStringLiteral("您有 1 条医生回复未读，见「联系医生」。")),
            Style::Plain);
}

TEST_F(PortalLogic, PhotosValidOnesAndTheirSpan) {
  // Opening a QFile for writing does not create its folder, so the folder has to exist before the
  // first image is written.
  QDir().mkpath(store::image_dir());
  auto image = [this](const QString& date, bool file) {
    const QString path = store::image_dir() + QStringLiteral("/p%1_%2.png").arg(pid).arg(date);
    // The row is inserted whether or not the file is written, which is how the test gets a photo
    // whose file is missing.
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
  // Opening for writing creates the file, so its row can only be dropped because of where the file
  // lies, not because it is missing.
  QFile(outside).open(QIODevice::WriteOnly);
  store::execute(QStringLiteral("INSERT INTO images (patient_id, visit_date, image_type, image_path) VALUES (?,?,?,?)"),
                 {pid, day(-5), QStringLiteral("皮肤镜"), outside});
  const store::Records valid = valid_photos(photo_rows(pid));
  ASSERT_EQ(valid.size(), 2u);
  EXPECT_EQ(*valid[0].integer(QStringLiteral("id")), first);
  EXPECT_EQ(*valid[1].integer(QStringLiteral("id")), last);
  EXPECT_EQ(photo_span(day(-30), day(0)), QStringLiteral("间隔 30 天"));
  // A time after the date does not affect the span, as the days are counted between dates.
  EXPECT_EQ(photo_span(day(0), day(0) + QStringLiteral(" 10:00")), QStringLiteral("间隔 0 天"));
  EXPECT_EQ(photo_span(QString(), day(0)), QStringLiteral("间隔未知"));
}
