/*
 * Builds what a patient's home page shows: six summary tiles, a profile text and the reminders
 * that close it. tiles() and home_text() fetch the latest records through the archive and reader
 * functions, while the diary entries are handed in already read, oldest first. trend() and
 * reminders() both compare the last two entries through last_two(), with different margins.
 * tiles() and home_text() accept an empty pid and return before it is dereferenced; reminders()
 * needs an actual id.
 */
#include "core/portal/home.h"

#include "core/archive/patient_records.h"
#include "core/medication/medication_logic.h"
#include "core/portal/readers.h"
#include "core/store/text_rules.h"

namespace portal {

// A dash means the due date can't be read, 无 means there is no follow-up; both stay Muted.
Tile next_visit_tile(const std::optional<store::Record>& followup) {
  Tile t{QStringLiteral("距下次复诊"), QStringLiteral("无"), Tone::Muted};
  if (!followup) return t;
  const auto left = store::days_from_today(followup->text(QStringLiteral("due_date")));
  if (!left) {
    t.value = QStringLiteral("-");
    return t;
  }
  if (*left < 0)
    t.value = QStringLiteral("逾期%1天").arg(-*left);
  else if (*left == 0)
    t.value = QStringLiteral("今天");
  else
    t.value = QStringLiteral("%1天").arg(*left);
  // Overdue and 0 to 2 days ahead give Danger, 3 or more give Primary.
  t.tone = *left < 3 ? Tone::Danger : Tone::Primary;
  return t;
}

namespace {

// The indices of the last two entries when both have one.
std::optional<std::pair<double, double>> last_two(const std::vector<DiaryEntry>& entries) {
  // If either of the last two entries lacks an index there is no comparison; earlier entries
  // aren't searched for one.
  if (entries.size() < 2) return std::nullopt;
  const auto a = neg_index(entries[entries.size() - 2].scores);
  const auto b = neg_index(entries.back().scores);
  if (!a || !b) return std::nullopt;
  return std::make_pair(*a, *b);
}

QString or_dash(const QString& s) { return s.isEmpty() ? QStringLiteral("-") : s; }

}  // namespace

std::pair<QString, Tone> trend(const std::vector<DiaryEntry>& entries) {
  const auto ab = last_two(entries);
  if (!ab) return {QStringLiteral("无趋势"), Tone::Muted};
  const auto [a, b] = *ab;
  // a is the older index and b the newer, and lower is better; a change within 0.05 counts as
  // level.
  if (b < a - 0.05) return {QStringLiteral("改善↓"), Tone::Success};
  if (b > a + 0.05) return {QStringLiteral("加重↑"), Tone::Danger};
  return {QStringLiteral("持平"), Tone::Muted};
}

std::vector<Tile> tiles(Pid pid, const std::vector<DiaryEntry>& entries) {
  if (!pid) return {};
  std::vector<Tile> out;
  const auto dx = archive::latest_diagnosis(*pid);
  out.push_back({QStringLiteral("病情分级"), dx ? or_dash(dx->text(QStringLiteral("grade"))) : QStringLiteral("未诊断"),
                 Tone::Primary});
  out.push_back({QStringLiteral("治疗周数"), QStringLiteral("第%1周").arg(week_number(pid)), Tone::Primary});
  const double rate = med_rate(pid);
  out.push_back(
      {QStringLiteral("近30天用药依从率"), store::fixed(rate, 0) + QStringLiteral("%"), medication::rate_tone(rate)});
  out.push_back({QStringLiteral("连续打卡"), QStringLiteral("%1天").arg(streak(pid)), Tone::Accent});
  out.push_back(next_visit_tile(next_followup(pid)));
  const auto [trend_text, trend_tone] = trend(entries);
  // back() is undefined on an empty vector, hence the test. A single entry is enough for a value
  // here, though trend() needs two.
  const auto last = entries.empty() ? std::nullopt : neg_index(entries.back().scores);
  out.push_back({QStringLiteral("症状指数(%1)").arg(trend_text), last ? store::fixed(*last, 1) : QStringLiteral("—"),
                 trend_tone});
  return out;
}

Runs reminders(qint64 pid, const std::vector<DiaryEntry>& diary) {
  Runs out;
  auto add = [&out](Style s, const QString& text) {
    out.push_back({s, QStringLiteral("· ") + text + QStringLiteral("\n")});
  };
  // The next visit.
  if (const auto f = next_followup(pid)) {
    const QString due = f->text(QStringLiteral("due_date"));
    const QString tier =
        f->text(QStringLiteral("tier")).isEmpty() ? QStringLiteral("随访") : f->text(QStringLiteral("tier"));
    // An unreadable due date adds no line; the text in the else branch is for a missing follow-up.
    if (const auto left = store::days_from_today(due)) {
      // For an overdue visit the days fill %1 first, then the two-argument arg() fills the lowest
      // markers left, %2 and %3. In the other two cases the order is turned round: due and tier
      // take %1 and %2, the days %3.
      if (*left < 0)
        add(Style::Warn, QStringLiteral("复诊已逾期 %1 天（%2，%3），请尽快联系门诊改约。").arg(-*left).arg(due, tier));
      else if (*left <= 3)
        add(Style::Warn, QStringLiteral("复诊临近：%1（%2），还有 %3 天，请提前预约。").arg(due, tier).arg(*left));
      else
        add(Style::Plain, QStringLiteral("下次复诊：%1（%2），还有 %3 天。").arg(due, tier).arg(*left));
    }
  } else {
    add(Style::Plain, QStringLiteral("暂无待办随访计划，如症状变化请主动复诊。"));
  }
  // The medication rate.
  const double rate = med_rate(pid);
  // From 60 up to but not including 80 nothing is said. The second % in %1% is plain text and
  // stays in the output as the percent sign.
  if (rate < 60)
    add(Style::Warn, QStringLiteral("近 30 天用药依从率仅 %1%，依从性不足会显著影响疗效。").arg(store::fixed(rate, 0)));
  else if (rate >= 80)
    add(Style::Ok, QStringLiteral("近 30 天用药依从率 %1%，保持得很好。").arg(store::fixed(rate, 0)));
  // Today's check-in.
  if (!todays_checkin(pid)) add(Style::Warn, QStringLiteral("今日尚未打卡，请在上方「今日待办」提交。"));
  // A clear worsening.
  if (const auto ab = last_two(diary); ab && ab->second > ab->first + 0.5)
    add(Style::Warn, QStringLiteral("最近一次症状自评较上次明显加重（%1→%2），建议提前复诊。")
                         .arg(store::fixed(ab->first, 1), store::fixed(ab->second, 1)));
  // Unread doctor replies.
  if (const int n = unread_doctor_replies(pid); n > 0)
    add(Style::Plain, QStringLiteral("您有 %1 条医生回复未读，见「联系医生」。").arg(n));
  return out;
}

Runs home_text(Pid pid, const std::vector<DiaryEntry>& diary) {
  if (!pid) return {{Style::Plain, QStringLiteral("请先在「建档」模块选择患者，本页将模拟该患者的移动端视图。")}};
  Runs out;
  auto plain = [&out](const QString& t) { out.push_back({Style::Plain, t}); };
  out.push_back({Style::Heading, QStringLiteral("我的档案\n")});
  // An unknown id gives an empty record, so the sections below are still written.
  const store::Record patient = archive::read_patient(*pid).value_or(store::Record());
  // One arg() call with several values replaces the markers in a single pass, so a %2 inside a
  // name isn't taken for a marker.
  plain(QStringLiteral("姓名：%1    病案号：%2    性别：%3\n")
            .arg(patient.text(QStringLiteral("name")), patient.text(QStringLiteral("patient_no")),
                 or_dash(patient.text(QStringLiteral("gender")))));
  if (const auto dx = archive::latest_diagnosis(*pid))
    plain(QStringLiteral("当前分型：%1    分级：%2    分期：%3\n")
              .arg(dx->text(QStringLiteral("disease_type")), dx->text(QStringLiteral("grade")),
                   dx->text(QStringLiteral("stage"))));
  else
    plain(QStringLiteral("当前分型：未诊断    分级：-    分期：-\n"));
  const QString family = patient.text(QStringLiteral("family_history"));
  plain(QStringLiteral("家族脱发史：%1\n").arg(family.isEmpty() ? QStringLiteral("无") : family));

  out.push_back({Style::Heading, QStringLiteral("\n我的治疗方案\n")});
  if (const std::optional<store::Record> t = latest_treatment(*pid)) {
    plain(QStringLiteral("%1（%2 起）\n%3\n")
              .arg(or_dash(t->text(QStringLiteral("plan_name"))), or_dash(t->text(QStringLiteral("start_date"))),
                   t->text(QStringLiteral("plan_details"))));
  } else {
    plain(QStringLiteral("暂无方案，请遵医嘱就诊。\n"));
  }

  out.push_back({Style::Heading, QStringLiteral("\n我的用药\n")});
  const store::Records meds = medication_rows(*pid);
  if (meds.empty()) plain(QStringLiteral("暂无用药医嘱\n"));
  for (const store::Record& m : meds) {
    const QString stopped = m.text(QStringLiteral("stop_date"));
    plain(QStringLiteral("· %1  %2  %3  %4%5\n")
              .arg(m.text(QStringLiteral("name")), m.text(QStringLiteral("route")), m.text(QStringLiteral("dose")),
                   m.text(QStringLiteral("course")),
                   stopped.isEmpty() ? QString() : QStringLiteral("  已停药（%1）").arg(stopped)));
  }

  out.push_back({Style::Heading, QStringLiteral("\n提醒事项\n")});
  // The loop keeps the returned vector alive, so its runs can be moved out.
  for (Run& r : reminders(*pid, diary)) out.push_back(std::move(r));
  return out;
}

}  // namespace portal
