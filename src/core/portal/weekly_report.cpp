/*
 * Compares a patient's last seven days with the seven before, as styled text and a chart of
 * fourteen daily values. The check-ins of both weeks are read once and reduced to one row per
 * date; that map feeds the day counts as well as the bars, so the two agree. Symptom means come
 * from the diary entries passed in, while photos, the streak and the next visit are read
 * separately. The figures are written first, then advice chosen from them by thresholds.
 */
#include "core/portal/weekly_report.h"

#include <QMap>
#include <QSet>

#include "core/portal/readers.h"
#include "core/store/text_rules.h"

namespace portal {

namespace {

// A week's average symptom index: the mean of the entries' indices that
// exist, to two decimals.
std::optional<double> week_average(const std::vector<DiaryEntry>& entries, const QSet<QString>& week) {
  double sum = 0;
  int n = 0;
  for (const DiaryEntry& e : entries) {
    if (!week.contains(e.date)) continue;
    // An entry without an index adds to neither the sum nor the count: indices 1.5, none and 2
    // average to 1.75. Two entries on one date both weigh in.
    if (const auto i = neg_index(e.scores)) {
      sum += *i;
      ++n;
    }
  }
  // No usable entry gives no value, which avoids dividing by zero and stays distinct from a real
  // mean of 0.
  if (n == 0) return std::nullopt;
  return store::round_to(sum / n, 2);
}

}  // namespace

WeeklyReport weekly_report(Pid pid, const std::vector<DiaryEntry>& entries) {
  WeeklyReport out;
  if (!pid) {
    out.text.push_back({Style::Plain, QStringLiteral("请先选择患者。")});
    return out;
  }
  auto plain = [&out](const QString& t) { out.text.push_back({Style::Plain, t}); };
  const QDate today = store::today_date();
  QStringList this_week, last_week;
  QSet<QString> this_set, last_set;
  // The weeks are rolling, not calendar weeks: this one runs from six days ago to today, the last
  // from 13 to 7 days ago. Oldest first, so front() and back() are the ends shown in the heading.
  for (int i = 6; i >= 0; --i) {
    this_week << store::date_text(today.addDays(-i));
    last_week << store::date_text(today.addDays(-7 - i));
  }
  this_set = QSet<QString>(this_week.begin(), this_week.end());
  last_set = QSet<QString>(last_week.begin(), last_week.end());

  // One row per date: the one with the highest id (rows come in id order).
  QMap<QString, store::Record> day;
  // Fourteen days reach back to today − 13, exactly the first day of last week; a shorter window
  // would undercount it. insert() replaces an earlier row of the same date.
  for (const store::Record& r : adherence_rows(pid, 14)) day.insert(r.text(QStringLiteral("date")), r);
  auto count = [&day](const QStringList& week, bool medication) {
    int n = 0;
    // Counting goes by the week's dates rather than by rows, so the result stays within 0 to 7.
    for (const QString& d : week) {
      const auto it = day.constFind(d);
      if (it != day.constEnd() && (!medication || is_set(*it, QStringLiteral("medication_done")))) ++n;
    }
    return n;
  };
  // Days of each week with a check-in, and with the medication taken.
  const int checkin_days = count(this_week, false), medication_days = count(this_week, true);
  const int checkin_days_last_week = count(last_week, false), medication_days_last_week = count(last_week, true);

  // Each week's mean symptom index.
  const auto symptom_average = week_average(entries, this_set);
  const auto symptom_average_last_week = week_average(entries, last_set);
  int new_images = 0;
  for (const store::Record& r : photo_rows(pid))
    if (this_set.contains(r.text(QStringLiteral("visit_date")).left(10))) ++new_images;

  out.text.push_back(
      {Style::Heading, QStringLiteral("健康周报（%1 ~ %2）\n").arg(this_week.front(), this_week.back())});
  const QString trend_word = checkin_days > checkin_days_last_week   ? QStringLiteral("上升")
                             : checkin_days < checkin_days_last_week ? QStringLiteral("下降")
                                                                     : QStringLiteral("持平");
  plain(QStringLiteral("打卡：本周 %1/7 天，上周 %2/7 天（%3）\n")
            .arg(checkin_days)
            .arg(checkin_days_last_week)
            .arg(trend_word));
  plain(QStringLiteral("用药：本周 %1/7 天，上周 %2/7 天\n").arg(medication_days).arg(medication_days_last_week));
  // The streak is 0 when today has no row yet, even if the week's count above is 6/7.
  plain(QStringLiteral("连续打卡：%1 天\n").arg(streak(pid)));
  if (symptom_average)
    plain(QStringLiteral("症状指数：本周均值 %1%2\n")
              .arg(store::fixed(*symptom_average, 2),
                   symptom_average_last_week
                       ? QStringLiteral("，上周 %1").arg(store::fixed(*symptom_average_last_week, 2))
                       : QString()));
  else
    plain(QStringLiteral("症状指数：本周暂无自评记录\n"));
  plain(QStringLiteral("本周新增影像：%1 张\n").arg(new_images));
  out.text.push_back({Style::Heading, QStringLiteral("\n评估与建议\n")});

  auto advice = [&out](Style s, const QString& text) {
    out.text.push_back({s, QStringLiteral("· ") + text + QStringLiteral("\n")});
  };
  // Today is part of the week, so 6 of 7 still counts as good before today's check-in; 4 or 5 is
  // partial and 0 to 3 a warning.
  if (medication_days >= 6)
    advice(Style::Ok, QStringLiteral("用药依从性良好，请继续按疗程坚持，疗效通常在 3 个月后显现。"));
  else if (medication_days >= 4)
    advice(Style::Plain,
           QStringLiteral("用药有漏服（本周 %1/7），可设置固定时间提醒，避免疗效打折。").arg(medication_days));
  else
    advice(Style::Warn,
           QStringLiteral("本周用药仅 %1/7 天，依从性明显不足，是疗效不佳的首要原因。").arg(medication_days));

  // A lower index is better, and a change within about 0.3 counts as steady: 2.00→1.60 is an
  // improvement, 2.00→1.85 is not.
  if (symptom_average && symptom_average_last_week) {
    const QString change =
        QStringLiteral("%1→%2").arg(store::fixed(*symptom_average_last_week, 2), store::fixed(*symptom_average, 2));
    if (*symptom_average < *symptom_average_last_week - 0.3)
      advice(Style::Ok, QStringLiteral("症状较上周改善（%1），当前方案方向正确。").arg(change));
    else if (*symptom_average > *symptom_average_last_week + 0.3)
      advice(Style::Warn, QStringLiteral("症状较上周加重（%1），建议提前复诊评估是否调整方案。").arg(change));
    else
      advice(Style::Plain, QStringLiteral("症状基本平稳，继续观察并保持记录。"));
  } else if (!symptom_average) {
    // When only last week's mean is missing, neither branch runs: there is nothing to compare, yet
    // the patient did keep the diary.
    advice(Style::Plain, QStringLiteral("本周未提交症状日记，建议每周 1-2 次自评，便于绘制趋势。"));
  }

  if (const auto f = next_followup(pid)) {
    const QString due = f->text(QStringLiteral("due_date"));
    // A due date that cannot be read as a date gives no advice. −3 is reported as 3 days overdue,
    // 0 to 7 asks for a booking, and anything later is left out.
    if (const auto left = store::days_from_today(due)) {
      if (*left < 0)
        advice(Style::Warn, QStringLiteral("随访已逾期 %1 天，请尽快改约。").arg(-*left));
      else if (*left <= 7)
        advice(Style::Plain, QStringLiteral("本周期内需复诊（%1），请提前预约。").arg(due));
    }
  }
  if (new_images == 0)
    advice(Style::Plain, QStringLiteral("本周无新增影像，复诊时可请医生补拍皮肤镜/头皮全景，用于客观对比。"));
  plain(QStringLiteral("\n说明：本周报由系统按本地数据自动汇总，不替代医生诊断。\n"));

  // Labels and values are added in pairs, oldest day first. A bar is the number of flags set, 0 to
  // 3; a day without a row and a row with no flag set both give 0.
  for (int i = 13; i >= 0; --i) {
    const QString d = store::date_text(today.addDays(-i));
    out.labels << d.mid(5);
    const auto it = day.constFind(d);
    int done = 0;
    if (it != day.constEnd())
      for (const char* col : {"medication_done", "care_done", "sleep_diet_done"})
        if (is_set(*it, QLatin1String(col))) ++done;
    out.values.push_back(done);
  }
  return out;
}

}  // namespace portal
