// The portal's home: the tiles, the trend and the reminders of the home text.
#include "portal_fixture.h"

// The tile turns Danger from two days left down through overdue, while three days is still
// Primary. The reminder already warns at three days and is plain at nine.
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
    // Rows left by the previous case would compete for the next visit, so each case starts with an
    // empty table.
    store::execute(QStringLiteral("DELETE FROM followups"));
    followup(day(c.offset), QLatin1String(c.status));
    followup(day(c.offset + 5));  // a later task is not the next one
    const Tile t = tile(QStringLiteral("距下次复诊"));
    EXPECT_EQ(t.value, QString::fromUtf8(c.value)) << c.offset << c.status;
    EXPECT_EQ(t.tone, c.tone) << c.offset;
    const QString want = QString::fromUtf8(c.reminder).replace(QStringLiteral("{due}"), day(c.offset));
    // The whole sentence is looked up, so changed wording gives no style and fails just as a wrong
    // style does.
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
  // This is now the one open task, so it is picked as the next visit, but its days cannot be
  // counted: the tile shows a dash, and neither the reminders nor the report mention a visit.
  followup(QStringLiteral("下周"));
  EXPECT_EQ(tile(QStringLiteral("距下次复诊")).value, QStringLiteral("-"));
  EXPECT_FALSE(text_of(reminders(pid, diary_rows(pid))).contains(QStringLiteral("复诊")));
  EXPECT_FALSE(report_text().contains(QStringLiteral("复诊（")));
}

TEST_F(PortalLogic, TrendAndWorseningReminder) {
  // A rise of 0.2 colours the tile Danger but is too small for the reminder; the rise of 0.6 from
  // 1.2 to 1.8 further down brings it.
  diary_index(-2, 1.2);
  diary_index(-1, 1.4);
  Tile t = tile(QStringLiteral("症状指数"));
  EXPECT_EQ(t.label, QStringLiteral("症状指数(加重↑)"));
  EXPECT_EQ(t.value, QStringLiteral("1.4"));
  EXPECT_EQ(t.tone, Tone::Danger);
  EXPECT_FALSE(text_of(reminders(pid, diary_rows(pid))).contains(QStringLiteral("明显加重")));

  // Diary entries are followups rows too, so this also clears the diary.
  store::execute(QStringLiteral("DELETE FROM followups"));
  diary_index(-2, 1.2);
  diary_index(-1, 1.8);
  EXPECT_EQ(style_of(reminders(pid, diary_rows(pid)),
                     QStringLiteral("最近一次症状自评较上次明显加重（1.2→1.8），建议提前复诊。")),
            Style::Warn);

  diary_index(0, 1.76);  // 1.8 → 1.76 is level
  t = tile(QStringLiteral("症状指数"));
  EXPECT_EQ(t.label, QStringLiteral("症状指数(持平)"));
  // The tile rounds 1.76 to one decimal, so it reads the same as 1.8.
  EXPECT_EQ(t.value, QStringLiteral("1.8"));
  diary_index(1, 1.2);  // tomorrow's entry sorts last
  EXPECT_EQ(tile(QStringLiteral("症状指数")).label, QStringLiteral("症状指数(改善↓)"));
  EXPECT_EQ(tile(QStringLiteral("症状指数")).tone, Tone::Success);
}

TEST_F(PortalLogic, TrendNeedsTwoEntriesWithAnIndex) {
  EXPECT_EQ(tile(QStringLiteral("症状指数")).label, QStringLiteral("症状指数(无趋势)"));
  EXPECT_EQ(tile(QStringLiteral("症状指数")).value, QStringLiteral("—"));
  diary_index(-1, 1.0);
  // Two entries exist but one has an index, so there is nothing to compare and the value stays a
  // dash as well.
  diary(0, QStringLiteral(R"({"scores": {"newhair": 3}})"));  // no negative symptom
  EXPECT_EQ(tile(QStringLiteral("症状指数")).label, QStringLiteral("症状指数(无趋势)"));
  EXPECT_EQ(tile(QStringLiteral("症状指数")).value, QStringLiteral("—"));
}

// Without a patient id the readers return nothing and the texts are a prompt to choose a patient.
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

TEST_F(PortalLogic, HomeTextFromTheLatestRows) {
  diagnosis(QStringLiteral("斑秃"), QStringLiteral("轻度"));
  // The diagnosis inserted last supplies disease and grade. No stage was given, so its label stays
  // with nothing after it.
  diagnosis(QStringLiteral("雄激素性脱发"), QStringLiteral("中度"));
  treatment(day(-3));
  for (const char* name : {"米诺地尔", "非那雄胺", "螺内酯", "维生素D"})
    store::execute(
        QStringLiteral("INSERT INTO medications (patient_id, name, route, dose, course) VALUES (?,?,?,?,?)"),
        {pid, QString::fromUtf8(name), QStringLiteral("外用"), QStringLiteral("1ml"), QStringLiteral("3月")});
  store::execute(QStringLiteral("UPDATE medications SET dose='' WHERE name='螺内酯'"));
  const QString text = text_of(home_text(pid, diary_rows(pid)));
  EXPECT_TRUE(
      text.startsWith(QStringLiteral("我的档案\n姓名：张三    病案号：M20240517100000    性别：男\n"
                                     "当前分型：雄激素性脱发    分级：中度    分期：\n家族脱发史：无\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("\n我的治疗方案\n方案（%1 起）\n\n").arg(day(-3))));
  EXPECT_TRUE(text.contains(QStringLiteral("· 维生素D  外用  1ml  3月\n")));
  // Three of the four medicines are listed, and the emptied dose leaves the bare name without a
  // trailing blank.
  EXPECT_EQ(medicines_text(pid), QStringLiteral("米诺地尔 1ml、非那雄胺 1ml、螺内酯"));
  EXPECT_EQ(tile(QStringLiteral("病情分级")).value, QStringLiteral("中度"));
  // Three days after the start is still week 1.
  EXPECT_EQ(tile(QStringLiteral("治疗周数")).value, QStringLiteral("第1周"));
}
