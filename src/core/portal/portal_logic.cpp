/*
 * Reads a patient's check-ins, follow-ups, diary forms, photos and messages from the store, turns
 * them into tiles, styled text and chart data, and writes check-ins, diary entries and messages
 * back. The readers run SQL and return records or derived numbers; the text builders combine and
 * format them. diary_rows() delivers the diary entries oldest first, and the functions that
 * compare or plot them rely on that order. Dates travel as yyyy-MM-dd text, so they can be
 * compared and looked up as strings. The shared constant tables are initialized in source order,
 * as later ones read earlier ones.
 */
#include "core/portal/portal_logic.h"

#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/detection/detection_logic.h"
#include "core/followup/followup_form.h"
#include "core/reference/reference_tables.h"
#include "core/report/report.h"
#include "core/store/clock.h"
#include "core/store/paths.h"
#include "core/store/text_rules.h"

namespace portal {

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

QStringList options(std::initializer_list<const char*> texts) {
  QStringList out;
  for (const char* t : texts) out << S(t);
  return out;
}

QDate today_date() { return *read_date(store::today()); }

bool nonzero(const store::Record& r, const QString& column) { return r.integer(column).value_or(0) != 0; }

}  // namespace

// An item's position links it to the score and label lists that diary_payload() receives, and its
// key is what stored forms are read by, so renaming a key cuts it off from older entries. Each
// option starts with its score as one digit, which option_score() reads back. The last field is
// true where a higher score is worse: 4 for hair fall is bad while 4 for sleep is good, so sleep
// and newhair stay out of the index.
const std::vector<Symptom> SYMPTOM_SCALE = {
    {S("fall"), S("掉发量"), options({"0 几乎不掉", "1 轻微", "2 中等", "3 较多", "4 大量"}), true},
    {S("oil"), S("头皮出油"), options({"0 清爽", "1 轻微", "2 中等", "3 较油", "4 严重"}), true},
    {S("itch"), S("瘙痒/刺痛"), options({"0 无", "1 轻微", "2 中等", "3 明显", "4 难忍"}), true},
    {S("scale"), S("头皮脱屑"), options({"0 无", "1 少量", "2 中等", "3 较多", "4 大量"}), true},
    {S("newhair"), S("新生毛发"), options({"0 未见", "1 极少", "2 少量", "3 较多", "4 明显"}), false},
    {S("sleep"), S("睡眠质量"), options({"0 很差", "1 较差", "2 一般", "3 良好", "4 很好"}), false},
    {S("stress"), S("精神压力"), options({"0 无", "1 轻微", "2 中等", "3 较大", "4 很大"}), true},
};

// Built from SYMPTOM_SCALE during static initialization, so it must stay below it. The result is
// fall, oil, itch, scale and stress, the items neg_index() averages.
const QStringList SYMPTOM_NEG = [] {
  QStringList keys;
  for (const Symptom& s : SYMPTOM_SCALE)
    if (s.negative) keys << s.key;
  return keys;
}();

QString symptom_label(const QString& key) {
  for (const Symptom& s : SYMPTOM_SCALE)
    if (s.key == key) return s.label;
  return {};
}

const QStringList EDU_TOPICS = options({"疾病认知", "用药要点", "生活方式", "常见误区"});

namespace {

Topics topics(std::initializer_list<const char*> texts) {
  Topics out;
  int i = 0;
  for (const char* t : texts) out.emplace_back(EDU_TOPICS[i++], S(t));
  return out;
}

}  // namespace

const std::vector<std::pair<QString, Topics>> PATIENT_EDU = {
    {S("雄激素性脱发"),
     topics({"遗传与雄激素共同作用导致毛囊逐渐微小化，属慢性进展性疾病，需长期管理而非短期治愈。",
             "外用米诺地尔需每日 2 次、持续 3 个月以上才可判断疗效；口服非那雄胺（男性）需连续服用，擅自停药 6-12 "
             "个月内多会回退。",
             "保证 23 点前入睡；控制高糖高脂饮食；避免频繁烫染与过度牵拉；戒烟。",
             "用药初期 2-8 周可能出现「脱落期」增多，属正常现象，不要因此停药；洗头掉发不等于病情加重。"})},
    {S("斑秃"), topics({"自身免疫相关的非瘢痕性脱发，毛囊未被破坏，具有可逆性；情绪与压力是常见诱因。",
                        "以局部外用/局部注射糖皮质激素为主，遵医嘱按疗程使用，勿自行加量。",
                        "规律作息、减压（运动/正念）、避免抓挠与反复牵拉。",
                        "活动期（可见感叹号发、黑点发）应及时复诊，不要等到面积扩大；偏方生姜擦拭可能加重炎症。"})},
    {S("休止期脱发"), topics({"由产后、发热、手术、快速减重、缺铁等诱因触发，多在诱因去除后 3-6 个月自行恢复。",
                              "以去除诱因、纠正营养（铁、蛋白、维生素 D）为主，一般无需强效药物。",
                              "保证蛋白质摄入、避免极端节食、规律作息。",
                              "掉发高峰往往滞后于诱因 2-3 个月，不必过度焦虑；反复更换洗发水无益。"})},
    {S("脂溢性皮炎伴脱发"), topics({"头皮油脂分泌旺盛合并真菌定植与炎症，控炎控油后掉发多可改善。",
                                    "含酮康唑/二硫化硒洗剂按医嘱频次使用，炎症明显时短期配合外用抗炎药。",
                                    "清淡饮食、减少高糖油腻与辛辣；水温不宜过高；不抓挠。",
                                    "过度频繁洗头或强力去油会破坏屏障，反而加重出油。"})},
};

const Topics PATIENT_EDU_SCAR =
    topics({"瘢痕性脱发（如盘状红斑狼疮、毛发扁平苔藓等）会造成毛囊开口永久破坏，治疗目标是尽早控制炎症、阻止扩展，"
            "已瘢痕区域难以再生。",
            "务必按医嘱足疗程使用抗炎/免疫调节药物，定期复诊评估活动性。", "严格防晒（尤其 DLE）、避免局部外伤与刺激。",
            "此类脱发不可依赖生发产品，延误抗炎治疗会造成不可逆损失。"});

const QStringList GENERAL_EDU = options({
    "复诊节奏：进展期建议 1-3 个月复查皮肤镜，稳定期 3-6 个月，便于客观对比毛囊密度与毛发直径。",
    "疗效判断：毛发生长周期决定至少需 3 个月才能评价疗效，6-12 个月为观察窗口。",
    "记录习惯：坚持症状日记与固定光照/角度的头皮照片，是医生调整方案的重要依据。",
    "不良反应：出现明显头皮红肿、心慌、性功能变化等，请及时通过「联系医生」反馈并复诊。",
});

// ---- Numbers and dates ----

QString fixed(double v, int decimals) {
  // printf rounds the exact binary value, an exact half to even.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  QString s = QString::fromLatin1(buf);
  if (s.startsWith(QLatin1Char('-')) && s.toDouble() == 0.0) s.remove(0, 1);  // "-0.0" reads as "0.0"
  return s;
}

// Rounds by way of the printed text, so the number equals what fixed() shows: 7 / 3 to two
// decimals becomes "2.33" and then 2.33.
double round_to(double v, int decimals) { return fixed(v, decimals).toDouble(); }

std::optional<QDate> read_date(const QString& text) { return store::date_from_text(text); }

QString date_text(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

// Positive for a date ahead, negative for one past, 0 for today. Only the first ten characters are
// read, so a time of day after the date doesn't matter; no value means the text isn't a readable
// date.
std::optional<qint64> days_from_today(const QString& text) {
  const auto d = read_date(text.left(10));
  if (!d) return std::nullopt;
  return today_date().daysTo(*d);
}

// ---- Readers and indices ----

store::Records adherence_rows(Pid pid, int days) {
  if (!pid) return {};
  // The window includes today, hence days - 1: for 14 days it starts 13 days ago. The text
  // comparison in the query works because yyyy-MM-dd sorts by time.
  const QString from = date_text(today_date().addDays(-(days - 1)));
  return store::query(QStringLiteral("SELECT * FROM adherence WHERE patient_id=? AND voided_at IS NULL AND date>=? "
                                     "ORDER BY date, id"),
                      {*pid, from});
}

// Counts back from today to the first date without a check-in. A row counts whatever its flags
// say, and without one for today the result is 0 even after a long run. With rows for today,
// yesterday and three days ago it is 2.
int streak(Pid pid) {
  if (!pid) return 0;
  QSet<QString> dates;
  for (const store::Record& r : store::query(
           QStringLiteral("SELECT DISTINCT date FROM adherence WHERE patient_id=? AND voided_at IS NULL AND date<>''"),
           {*pid}))
    dates.insert(r.text(QStringLiteral("date")));
  int n = 0;
  for (QDate d = today_date(); dates.contains(date_text(d)); d = d.addDays(-1)) ++n;
  return n;
}

// Percentage of days with medication done. The divisor is the number of days from the first
// check-in in the window through today, clamped to 1..days, so someone who started late isn't
// measured over the days before that. With days = 30, a first row 9 days ago and 8 different dates
// done, the span is 10 and the result 80.0. Without rows it is 0.0, which the callers show as a
// low rate.
double med_rate(Pid pid, int days) {
  const store::Records rows = adherence_rows(pid, days);
  if (rows.empty()) return 0.0;
  QSet<QString> done;
  QString first;
  for (const store::Record& r : rows) {
    const QString date = r.text(QStringLiteral("date"));
    if (nonzero(r, QStringLiteral("medication_done"))) done.insert(date);
    if (!date.isEmpty() && (first.isEmpty() || date < first)) first = date;
  }
  qint64 span = days;
  if (const auto d = read_date(first)) span = d->daysTo(today_date()) + 1;
  span = std::clamp<qint64>(span, 1, days);
  return round_to(static_cast<double>(done.size()) * 100.0 / static_cast<double>(span), 1);
}

// Gives the open follow-up with the earliest due date, the lower id winning a tie. Overdue ones
// qualify, so a missed visit stays in this place ahead of later ones until its status changes or
// it is voided. Diary entries are saved as done and so don't appear here.
std::optional<store::Record> next_followup(Pid pid) {
  if (!pid) return std::nullopt;
  const store::Records rows = store::query(
      QStringLiteral(
          "SELECT * FROM followups WHERE patient_id=? AND status IN ('pending','overdue') AND voided_at IS NULL "
          "AND due_date IS NOT NULL AND due_date<>'' ORDER BY due_date, id LIMIT 1"),
      {*pid});
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

namespace {

// Takes finite numbers and strings that parse as a number. Booleans, nulls, arrays and objects
// give no value, so the caller drops that key instead of counting it as 0.
std::optional<double> score_number(const nlohmann::ordered_json& v) {
  if (v.is_number()) {
    const double d = v.get<double>();
    if (std::isfinite(d)) return d;
    return std::nullopt;
  }
  if (v.is_string()) return detection::parse_decimal(QString::fromStdString(v.get<std::string>()));
  return std::nullopt;
}

}  // namespace

// Entries come out oldest first, so the last element is the latest; trend(), the tiles and the
// table depend on that. A form is skipped if it has no scores object or none of its scores can be
// read, so there may be fewer entries than rows. A returned entry has at least one score, but not
// necessarily the whole scale.
std::vector<DiaryEntry> diary_rows(Pid pid) {
  std::vector<DiaryEntry> out;
  if (!pid) return out;
  // A form longer than the reader takes is refused by it whole; one
  // character past the limit is enough to tell, and a damaged row of many
  // megabytes is then never copied out of the database.
  const store::Records rows = store::query(
      QStringLiteral("SELECT due_date, created_at, completed_at, substr(form_data, 1, ?) AS form_data FROM followups "
                     "WHERE patient_id=? AND tier=? AND voided_at IS NULL ORDER BY COALESCE(completed_at, created_at, "
                     "due_date) NULLS FIRST, id"),
      {followup_form::MAX_FORM_BYTES + 1, *pid, DIARY_TIER});
  for (const store::Record& r : rows) {
    const nlohmann::ordered_json form = followup_form::parse_form(r.text(QStringLiteral("form_data")));
    const auto it = form.find("scores");
    if (it == form.end() || !it->is_object()) continue;
    DiaryEntry e;
    for (auto s = it->begin(); s != it->end(); ++s)
      if (const auto v = score_number(s.value())) e.scores.insert(QString::fromStdString(s.key()), *v);
    if (e.scores.isEmpty()) continue;
    // The date comes from the same columns, in the same order, as the sort, with empty text passed
    // over. If all three are empty the date stays empty, and the chart labels the entry with a
    // dash.
    for (const char* column : {"completed_at", "created_at", "due_date"}) {
      const QString t = r.text(QLatin1String(column));
      if (!t.isEmpty()) {
        e.date = t.left(10);
        break;
      }
    }
    const auto note = form.find("note");
    if (note != form.end() && note->is_string())
      e.note = QString::fromStdString(note->get<std::string>());
    else if (note != form.end() && !note->is_null())
      e.note = detection::to_json_text(*note);
    out.push_back(std::move(e));
  }
  return out;
}

// Mean of the scores present among SYMPTOM_NEG, where higher is worse. A missing score is left out
// of both sum and count rather than taken as 0: with fall 3, oil 2 and itch 2 alone, the index is
// 7 / 3 = 2.33. No value means none of these items was scored, as in an entry that has only sleep.
std::optional<double> neg_index(const Scores& scores) {
  double sum = 0;
  int n = 0;
  for (const QString& key : SYMPTOM_NEG) {
    const auto it = scores.constFind(key);
    if (it == scores.constEnd()) continue;
    sum += *it;
    ++n;
  }
  if (n == 0) return std::nullopt;
  return round_to(sum / n, 2);
}

// Counts from the earliest treatment start, with the first seven days as week 1: 6 days on gives 0
// + 1 = 1, and 13 days on gives 1 + 1 = 2. 0 stands for no patient, no start date or one that
// can't be read.
int week_number(Pid pid) {
  if (!pid) return 0;
  const store::Records rows = store::query(
      QStringLiteral(
          "SELECT start_date FROM treatments WHERE patient_id=? AND voided_at IS NULL AND start_date IS NOT NULL "
          "AND start_date<>'' ORDER BY start_date, id LIMIT 1"),
      {*pid});
  if (rows.empty()) return 0;
  const auto start = read_date(rows.front().text(QStringLiteral("start_date")).left(10));
  if (!start) return 0;
  const qint64 days = start->daysTo(today_date());
  // Floor division, so a start in the future gives week 1 as well.
  const qint64 weeks = days >= 0 ? days / 7 : -((-days + 6) / 7);
  // 3 days before the start, weeks is -((3 + 6) / 7) = -1, the sum is 0 and max() lifts it to 1.
  return static_cast<int>(std::max<qint64>(weeks + 1, 1));
}

QString disease(Pid pid) { return pid ? detection::latest_disease(*pid) : QString(); }

store::Records photo_rows(Pid pid) {
  if (!pid) return {};
  return store::query(QStringLiteral("SELECT * FROM images WHERE patient_id=? ORDER BY visit_date NULLS FIRST, id"),
                      {*pid});
}

// ---- Tiles ----

Tone rate_color(double rate) {
  // Both limits belong to the better band: 80 is Success and 60 is Warning. reminders() uses the
  // same two limits.
  if (rate >= 80) return Tone::Success;
  if (rate >= 60) return Tone::Warning;
  return Tone::Danger;
}

Tile next_visit_tile(const std::optional<store::Record>& followup) {
  Tile t{S("距下次复诊"), S("无"), Tone::Muted};
  if (!followup) return t;
  const auto left = days_from_today(followup->text(QStringLiteral("due_date")));
  if (!left) {
    t.value = S("-");
    return t;
  }
  if (*left < 0)
    t.value = S("逾期%1天").arg(-*left);
  else if (*left == 0)
    t.value = S("今天");
  else
    t.value = S("%1天").arg(*left);
  t.tone = *left < 3 ? Tone::Danger : Tone::Primary;
  return t;
}

namespace {

// The indices of the last two entries when both have one.
std::optional<std::pair<double, double>> last_two(const std::vector<DiaryEntry>& entries) {
  if (entries.size() < 2) return std::nullopt;
  const auto a = neg_index(entries[entries.size() - 2].scores);
  const auto b = neg_index(entries.back().scores);
  if (!a || !b) return std::nullopt;
  return std::make_pair(*a, *b);
}

std::optional<store::Record> latest_diagnosis(qint64 pid) {
  const store::Records rows =
      store::query(QStringLiteral("SELECT * FROM diagnosis WHERE patient_id=? ORDER BY id DESC LIMIT 1"), {pid});
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

QString or_dash(const QString& s) { return s.isEmpty() ? S("-") : s; }

}  // namespace

// The index rises as symptoms worsen, so a fall is the improvement, and a difference of up to
// about 0.05 either way counts as level: 2.40 to 2.00 gives 改善, 2.00 to 2.03 gives 持平.
std::pair<QString, Tone> trend(const std::vector<DiaryEntry>& entries) {
  const auto ab = last_two(entries);
  if (!ab) return {S("无趋势"), Tone::Muted};
  const auto [a, b] = *ab;
  if (b < a - 0.05) return {S("改善↓"), Tone::Success};
  if (b > a + 0.05) return {S("加重↑"), Tone::Danger};
  return {S("持平"), Tone::Muted};
}

std::vector<Tile> tiles(Pid pid, const std::vector<DiaryEntry>& entries) {
  if (!pid) return {};
  std::vector<Tile> out;
  const auto dx = latest_diagnosis(*pid);
  out.push_back({S("病情分级"), dx ? or_dash(dx->text(QStringLiteral("grade"))) : S("未诊断"), Tone::Primary});
  out.push_back({S("治疗周数"), S("第%1周").arg(week_number(pid)), Tone::Primary});
  const double rate = med_rate(pid);
  out.push_back({S("近30天用药依从率"), fixed(rate, 0) + S("%"), rate_color(rate)});
  out.push_back({S("连续打卡"), S("%1天").arg(streak(pid)), Tone::Accent});
  out.push_back(next_visit_tile(next_followup(pid)));
  const auto [trend_text, trend_tone] = trend(entries);
  // back() needs a non-empty vector, hence the test. This value can be present when trend() has
  // none, as one entry is enough here and two are needed there.
  const auto last = entries.empty() ? std::nullopt : neg_index(entries.back().scores);
  out.push_back({S("症状指数(%1)").arg(trend_text), last ? fixed(*last, 1) : S("—"), trend_tone});
  return out;
}

// ---- To-do and home text ----

std::optional<store::Record> todays_checkin(qint64 pid) {
  // The lowest id wins if today has several rows, so record_checkin() keeps updating the same one.
  // A voided row doesn't count, so after voiding the day is open for a new check-in.
  const store::Records rows = store::query(
      QStringLiteral("SELECT * FROM adherence WHERE patient_id=? AND date=? AND voided_at IS NULL ORDER BY id LIMIT 1"),
      {pid, store::today()});
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

namespace {

store::Records medications(qint64 pid) {
  return store::query(QStringLiteral("SELECT * FROM medications WHERE patient_id=? AND voided_at IS NULL ORDER BY id"),
                      {pid});
}

}  // namespace

// Lists at most three current medicines. Stopped ones are skipped before they take a place, so
// with two stopped among five the other three are shown. If all are stopped, the text is the same
// as for none.
QString medicines_text(qint64 pid) {
  QStringList parts;
  for (const store::Record& m : medications(pid)) {
    if (parts.size() == 3) break;
    if (!m.text(QStringLiteral("stop_date")).isEmpty()) continue;
    const QString dose = m.text(QStringLiteral("dose"));
    parts << (dose.isEmpty() ? m.text(QStringLiteral("name")) : m.text(QStringLiteral("name")) + S(" ") + dose);
  }
  return parts.isEmpty() ? S("暂无用药医嘱") : parts.join(S("、"));
}

// Each of the five parts adds at most one line, in a fixed order. The worsening warning needs a
// rise above 0.5, far more than the 0.05 that changes trend(): from 1.2 to 1.8 warns, from 1.2 to
// 1.6 doesn't.
Runs reminders(qint64 pid, const std::vector<DiaryEntry>& diary) {
  Runs out;
  auto add = [&out](Style s, const QString& text) { out.push_back({s, S("· ") + text + S("\n")}); };
  // R-a: the next visit.
  if (const auto f = next_followup(pid)) {
    const QString due = f->text(QStringLiteral("due_date"));
    const QString tier = f->text(QStringLiteral("tier")).isEmpty() ? S("随访") : f->text(QStringLiteral("tier"));
    if (const auto left = days_from_today(due)) {
      if (*left < 0)
        add(Style::Warn, S("复诊已逾期 %1 天（%2，%3），请尽快联系门诊改约。").arg(-*left).arg(due, tier));
      else if (*left <= 3)
        add(Style::Warn, S("复诊临近：%1（%2），还有 %3 天，请提前预约。").arg(due, tier).arg(*left));
      else
        add(Style::Plain, S("下次复诊：%1（%2），还有 %3 天。").arg(due, tier).arg(*left));
    }
  } else {
    add(Style::Plain, S("暂无待办随访计划，如症状变化请主动复诊。"));
  }
  // R-b: the medication rate.
  const double rate = med_rate(pid);
  if (rate < 60)
    add(Style::Warn, S("近 30 天用药依从率仅 %1%，依从性不足会显著影响疗效。").arg(fixed(rate, 0)));
  else if (rate >= 80)
    add(Style::Ok, S("近 30 天用药依从率 %1%，保持得很好。").arg(fixed(rate, 0)));
  // R-c: today's check-in.
  if (!todays_checkin(pid)) add(Style::Warn, S("今日尚未打卡，请在上方「今日待办」提交。"));
  // R-d: a clear worsening.
  if (const auto ab = last_two(diary); ab && ab->second > ab->first + 0.5)
    add(Style::Warn,
        S("最近一次症状自评较上次明显加重（%1→%2），建议提前复诊。").arg(fixed(ab->first, 1), fixed(ab->second, 1)));
  // R-e: unread doctor replies.
  if (const int n = unread_doctor_replies(pid); n > 0)
    add(Style::Plain, S("您有 %1 条医生回复未读，见「联系医生」。").arg(n));
  return out;
}

Runs home_text(Pid pid, const std::vector<DiaryEntry>& diary) {
  if (!pid) return {{Style::Plain, S("请先在「建档」模块选择患者，本页将模拟该患者的移动端视图。")}};
  Runs out;
  auto plain = [&out](const QString& t) { out.push_back({Style::Plain, t}); };
  out.push_back({Style::Heading, S("我的档案\n")});
  const store::Records p = store::query(QStringLiteral("SELECT * FROM patients WHERE id=?"), {*pid});
  const store::Record patient = p.empty() ? store::Record() : p.front();
  plain(S("姓名：%1    病案号：%2    性别：%3\n")
            .arg(patient.text(QStringLiteral("name")), patient.text(QStringLiteral("patient_no")),
                 or_dash(patient.text(QStringLiteral("gender")))));
  if (const auto dx = latest_diagnosis(*pid))
    plain(S("当前分型：%1    分级：%2    分期：%3\n")
              .arg(dx->text(QStringLiteral("disease_type")), dx->text(QStringLiteral("grade")),
                   dx->text(QStringLiteral("stage"))));
  else
    plain(S("当前分型：未诊断    分级：-    分期：-\n"));
  const QString family = patient.text(QStringLiteral("family_history"));
  plain(S("家族脱发史：%1\n").arg(family.isEmpty() ? S("无") : family));

  out.push_back({Style::Heading, S("\n我的治疗方案\n")});
  const store::Records t = store::query(
      QStringLiteral("SELECT * FROM treatments WHERE patient_id=? AND voided_at IS NULL ORDER BY id DESC LIMIT 1"),
      {*pid});
  if (t.empty()) {
    plain(S("暂无方案，请遵医嘱就诊。\n"));
  } else {
    plain(S("%1（%2 起）\n%3\n")
              .arg(or_dash(t.front().text(QStringLiteral("plan_name"))),
                   or_dash(t.front().text(QStringLiteral("start_date"))),
                   t.front().text(QStringLiteral("plan_details"))));
  }

  out.push_back({Style::Heading, S("\n我的用药\n")});
  const store::Records meds = medications(*pid);
  if (meds.empty()) plain(S("暂无用药医嘱\n"));
  for (const store::Record& m : meds) {
    const QString stopped = m.text(QStringLiteral("stop_date"));
    plain(S("· %1  %2  %3  %4%5\n")
              .arg(m.text(QStringLiteral("name")), m.text(QStringLiteral("route")), m.text(QStringLiteral("dose")),
                   m.text(QStringLiteral("course")), stopped.isEmpty() ? QString() : S("  已停药（%1）").arg(stopped)));
  }

  out.push_back({Style::Heading, S("\n提醒事项\n")});
  for (Run& r : reminders(*pid, diary)) out.push_back(std::move(r));
  return out;
}

// ---- Weekly report ----

namespace {

// A week's average symptom index: the mean of the entries' indices that
// exist, to two decimals.
std::optional<double> week_average(const std::vector<DiaryEntry>& entries, const QSet<QString>& week) {
  // An entry without an index counts in neither sum nor number: 2.4, 1.6 and one without give
  // 2.00. Two entries on the same day both count.
  double sum = 0;
  int n = 0;
  for (const DiaryEntry& e : entries) {
    if (!week.contains(e.date)) continue;
    if (const auto i = neg_index(e.scores)) {
      sum += *i;
      ++n;
    }
  }
  if (n == 0) return std::nullopt;
  return round_to(sum / n, 2);
}

}  // namespace

// Compares the seven days ending today with the seven before, and builds both the text and a
// 14-day chart. Check-ins are first gathered into a map by date, so the counts and the chart use
// the same row for a day. Symptoms come from the entries passed in, photos and the follow-up from
// their own readers. Without a patient there is one line of text and no chart data.
WeeklyReport weekly_report(Pid pid, const std::vector<DiaryEntry>& entries) {
  WeeklyReport out;
  if (!pid) {
    out.text.push_back({Style::Plain, S("请先选择患者。")});
    return out;
  }
  auto plain = [&out](const QString& t) { out.text.push_back({Style::Plain, t}); };
  const QDate today = today_date();
  QStringList this_week, last_week;
  QSet<QString> this_set, last_set;
  // With i going from 6 to 0, this_week runs from 6 days ago to today and last_week from 13 to 7
  // days ago, oldest first. front() and back() in the heading depend on that order.
  for (int i = 6; i >= 0; --i) {
    this_week << date_text(today.addDays(-i));
    last_week << date_text(today.addDays(-7 - i));
  }
  this_set = QSet<QString>(this_week.begin(), this_week.end());
  last_set = QSet<QString>(last_week.begin(), last_week.end());

  // One row per date: the one with the highest id (rows come in id order).
  QMap<QString, store::Record> day;
  for (const store::Record& r : adherence_rows(pid, 14)) day.insert(r.text(QStringLiteral("date")), r);
  // Counts dates, not rows. With medication false the presence of a row is enough; with true its
  // medication_done must be nonzero as well.
  auto count = [&day](const QStringList& week, bool medication) {
    int n = 0;
    for (const QString& d : week) {
      const auto it = day.constFind(d);
      if (it != day.constEnd() && (!medication || nonzero(*it, QStringLiteral("medication_done")))) ++n;
    }
    return n;
  };
  const int c = count(this_week, false), m = count(this_week, true);
  const int p = count(last_week, false), q = count(last_week, true);

  const auto A = week_average(entries, this_set);
  const auto B = week_average(entries, last_set);
  int new_images = 0;
  for (const store::Record& r : photo_rows(pid))
    if (this_set.contains(r.text(QStringLiteral("visit_date")).left(10))) ++new_images;

  out.text.push_back({Style::Heading, S("健康周报（%1 ~ %2）\n").arg(this_week.front(), this_week.back())});
  const QString trend_word = c > p ? S("上升") : c < p ? S("下降") : S("持平");
  plain(S("打卡：本周 %1/7 天，上周 %2/7 天（%3）\n").arg(c).arg(p).arg(trend_word));
  plain(S("用药：本周 %1/7 天，上周 %2/7 天\n").arg(m).arg(q));
  plain(S("连续打卡：%1 天\n").arg(streak(pid)));
  if (A)
    plain(S("症状指数：本周均值 %1%2\n").arg(fixed(*A, 2), B ? S("，上周 %1").arg(fixed(*B, 2)) : QString()));
  else
    plain(S("症状指数：本周暂无自评记录\n"));
  plain(S("本周新增影像：%1 张\n").arg(new_images));
  out.text.push_back({Style::Heading, S("\n评估与建议\n")});

  auto advice = [&out](Style s, const QString& text) { out.text.push_back({s, S("· ") + text + S("\n")}); };
  if (m >= 6)
    advice(Style::Ok, S("用药依从性良好，请继续按疗程坚持，疗效通常在 3 个月后显现。"));
  else if (m >= 4)
    advice(Style::Plain, S("用药有漏服（本周 %1/7），可设置固定时间提醒，避免疗效打折。").arg(m));
  else
    advice(Style::Warn, S("本周用药仅 %1/7 天，依从性明显不足，是疗效不佳的首要原因。").arg(m));

  // A weekly average must move by more than 0.3 to count as a change: from 2.40 to 2.00 is an
  // improvement, from 2.40 to 2.20 is steady. With an average for this week alone there is nothing
  // to compare, and no line is added.
  if (A && B) {
    const QString change = S("%1→%2").arg(fixed(*B, 2), fixed(*A, 2));
    if (*A < *B - 0.3)
      advice(Style::Ok, S("症状较上周改善（%1），当前方案方向正确。").arg(change));
    else if (*A > *B + 0.3)
      advice(Style::Warn, S("症状较上周加重（%1），建议提前复诊评估是否调整方案。").arg(change));
    else
      advice(Style::Plain, S("症状基本平稳，继续观察并保持记录。"));
  } else if (!A) {
    advice(Style::Plain, S("本周未提交症状日记，建议每周 1-2 次自评，便于绘制趋势。"));
  }

  if (const auto f = next_followup(pid)) {
    const QString due = f->text(QStringLiteral("due_date"));
    if (const auto left = days_from_today(due)) {
      if (*left < 0)
        advice(Style::Warn, S("随访已逾期 %1 天，请尽快改约。").arg(-*left));
      else if (*left <= 7)
        advice(Style::Plain, S("本周期内需复诊（%1），请提前预约。").arg(due));
    }
  }
  if (new_images == 0) advice(Style::Plain, S("本周无新增影像，复诊时可请医生补拍皮肤镜/头皮全景，用于客观对比。"));
  plain(S("\n说明：本周报由系统按本地数据自动汇总，不替代医生诊断。\n"));

  // Gives 14 points, oldest first, with labels cut to MM-dd. A value is 0 to 3, the number of
  // tasks done; a day without a check-in is 0, the same as one with nothing done.
  for (int i = 13; i >= 0; --i) {
    const QString d = date_text(today.addDays(-i));
    out.labels << d.mid(5);
    const auto it = day.constFind(d);
    int done = 0;
    if (it != day.constEnd())
      for (const char* col : {"medication_done", "care_done", "sleep_diet_done"})
        if (nonzero(*it, QLatin1String(col))) ++done;
    out.values.push_back(done);
  }
  return out;
}

// ---- Education ----

Runs education(const QString& disease) {
  Runs out;
  const QString category = disease.isEmpty() ? QString() : reference::category_of(disease);
  if (!disease.isEmpty()) {
    out.push_back({Style::Heading,
                   S("为您定制：%1%2\n").arg(disease, category.isEmpty() ? QString() : S("（%1脱发）").arg(category))});
  } else {
    out.push_back({Style::Heading, S("分型精准科普\n")});
    out.push_back({Style::Muted, S("尚未录入诊断，以下为通用内容。确诊后本页将自动匹配您的分型。\n\n")});
  }
  const Topics* block = nullptr;
  for (const auto& [name, t] : PATIENT_EDU)
    if (!disease.isEmpty() && name == disease) block = &t;
  if (!block && category == S("瘢痕性")) block = &PATIENT_EDU_SCAR;
  if (block) {
    for (const QString& topic : EDU_TOPICS)
      for (const auto& [name, text] : *block)
        if (name == topic) {
          out.push_back({Style::Topic, S("\n%1\n").arg(topic)});
          out.push_back({Style::Plain, text + S("\n")});
        }
  } else {
    // Without a block, each disease in the table is shown with just its first text, 疾病认知. This
    // covers an undiagnosed patient as well as a disease that has no text of its own.
    for (const auto& [name, t] : PATIENT_EDU) {
      out.push_back({Style::Topic, S("\n%1\n").arg(name)});
      out.push_back({Style::Plain, t.front().second + S("\n")});
    }
  }
  out.push_back({Style::Topic, S("\n通用管理要点\n")});
  for (const QString& line : GENERAL_EDU) out.push_back({Style::Plain, S("· %1\n").arg(line)});
  out.push_back({Style::Muted, S("\n以上内容用于健康教育，具体用药与疗程请遵主诊医师意见。\n")});
  return out;
}

// ---- Messages ----

Runs messages_text(Pid pid) {
  if (!pid) return {{Style::Plain, S("请先选择患者。")}};
  const store::Records rows = store::query(
      QStringLiteral("SELECT sender, sender_name, content, created_at FROM patient_messages WHERE patient_id=? "
                     "ORDER BY id"),
      {*pid});
  if (rows.empty())
    return {{Style::Muted, S("暂无消息。可在下方输入用药疑问、不适症状或复诊需求，医生端可见并回复。\n")}};
  Runs out;
  out.reserve(rows.size() * 2);
  for (const store::Record& r : rows) {
    const bool patient = r.text(QStringLiteral("sender")) == S("patient");
    const QString who = patient ? S("我（患者）") : S("医生 ") + r.text(QStringLiteral("sender_name"));
    out.push_back(
        {patient ? Style::Patient : Style::Doctor, S("%1  %2\n").arg(who, r.text(QStringLiteral("created_at")))});
    out.push_back({Style::Plain, r.text(QStringLiteral("content")) + S("\n\n")});
  }
  return out;
}

int unread_doctor_replies(qint64 pid) {
  const store::Records rows = store::query(
      QStringLiteral(
          "SELECT COUNT(*) AS n FROM patient_messages WHERE patient_id=? AND sender='doctor' AND read_flag=0"),
      {pid});
  return rows.empty() ? 0 : static_cast<int>(rows.front().integer(QStringLiteral("n")).value_or(0));
}

// ---- Symptom diary ----

int option_score(const QString& option) {
  const QString t = option.trimmed();
  if (t.isEmpty()) return 0;
  const int d = t.front().digitValue();
  return d < 0 ? 0 : d;
}

// Values belong to symptoms by position, so both lists must follow the order of SYMPTOM_SCALE;
// extra values are ignored. ordered_json keeps the order of insertion, so the stored text has its
// keys in scale order.
nlohmann::ordered_json diary_payload(const std::vector<int>& scores, const QStringList& labels, const QString& note,
                                     const QString& submitted_at) {
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["type"] = "symptom_diary";
  nlohmann::ordered_json s = nlohmann::ordered_json::object(), l = nlohmann::ordered_json::object();
  for (size_t i = 0; i < SYMPTOM_SCALE.size(); ++i) {
    const std::string key = SYMPTOM_SCALE[i].key.toStdString();
    s[key] = i < scores.size() ? scores[i] : 0;
    l[key] = i < static_cast<size_t>(labels.size()) ? labels[static_cast<qsizetype>(i)].toStdString() : std::string();
  }
  payload["scores"] = std::move(s);
  payload["labels"] = std::move(l);
  payload["note"] = note.trimmed().toStdString();
  payload["submitted_at"] = submitted_at.toStdString();
  return payload;
}

QString diary_payload_text(const nlohmann::ordered_json& payload) { return detection::to_json_text(payload); }

std::vector<QStringList> diary_table(const std::vector<DiaryEntry>& entries) {
  std::vector<QStringList> out;
  out.reserve(entries.size());
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    QStringList cells{it->date};
    for (const char* key : {"fall", "oil", "itch", "newhair"}) {
      const auto v = it->scores.constFind(QLatin1String(key));
      cells << (v == it->scores.constEnd() ? S("-") : report::number_text(*v));
    }
    const auto idx = neg_index(it->scores);
    cells << (idx ? fixed(*idx, 1) : S("-")) << it->note;
    out.push_back(std::move(cells));
  }
  return out;
}

// A series is included only if every entry has its value, so each one has as many points as there
// are labels. If one of three entries lacks itch, that series is left out while fall and oil are
// still drawn when complete.
DiaryChart diary_chart(const std::vector<DiaryEntry>& entries) {
  DiaryChart out;
  for (const DiaryEntry& e : entries) out.labels << (e.date.isEmpty() ? S("-") : e.date.mid(5));
  if (entries.empty()) return out;
  for (const char* key : {"fall", "oil", "itch", "newhair"}) {
    std::vector<double> values;
    for (const DiaryEntry& e : entries) {
      const auto v = e.scores.constFind(QLatin1String(key));
      if (v == e.scores.constEnd()) break;
      values.push_back(*v);
    }
    if (values.size() == entries.size()) out.series.emplace_back(symptom_label(QLatin1String(key)), std::move(values));
  }
  std::vector<double> index;
  for (const DiaryEntry& e : entries) {
    const auto v = neg_index(e.scores);
    if (!v) break;
    index.push_back(*v);
  }
  if (index.size() == entries.size()) out.series.emplace_back(S("症状指数"), std::move(index));
  return out;
}

// ---- Photos ----

store::Records valid_photos(const store::Records& rows) {
  // Keeps the order but may drop rows, so a position in the result need not match the one in the
  // input. The path is replaced on a copy; the rows passed in stay unchanged.
  store::Records out;
  for (const store::Record& r : rows) {
    // Only a file inside the image folder is ever opened; the row carries
    // that file from here on.
    const QString file =
        store::image_file(r.text(QStringLiteral("image_path")), r.integer(QStringLiteral("patient_id")).value_or(-1));
    if (file.isEmpty() || !QFileInfo(file).isFile()) continue;
    store::Record kept = r;
    kept.set(QStringLiteral("image_path"), file);
    out.push_back(std::move(kept));
  }
  return out;
}

QString photo_span(const QString& first_date, const QString& last_date) {
  const auto a = read_date(first_date.left(10));
  const auto b = read_date(last_date.left(10));
  if (!a || !b) return S("间隔未知");
  // Counts from the first date to the last, so the older one belongs first; the same day gives 0.
  return S("间隔 %1 天").arg(a->daysTo(*b));
}

// Updates today's row if there is one and inserts it otherwise, so repeated check-ins don't add
// rows. An update writes all three flags, so the caller passes the full state of the day, not just
// what changed; a flag passed as 0 clears an earlier 1.
void record_checkin(qint64 pid, int medication_done, int care_done, int sleep_diet_done) {
  if (const auto today = todays_checkin(pid))
    store::execute(QStringLiteral("UPDATE adherence SET medication_done=?, care_done=?, sleep_diet_done=?, note=? "
                                  "WHERE id=?"),
                   {medication_done, care_done, sleep_diet_done, QStringLiteral("患者端打卡"),
                    *today->integer(QStringLiteral("id"))});
  else
    store::execute(QStringLiteral("INSERT INTO adherence (patient_id, date, medication_done, care_done, "
                                  "sleep_diet_done, note) VALUES (?,?,?,?,?,?)"),
                   {pid, store::today(), medication_done, care_done, sleep_diet_done, QStringLiteral("患者端打卡")});
}

// Stored as done, so it stays out of next_followup(). diary_rows() finds it again by DIARY_TIER
// and reads the payload; the text isn't checked here, and a form without readable scores is left
// out there. at has to begin with the date, as its first ten characters become due_date.
void add_diary(qint64 pid, const QString& payload_text, const QString& at) {
  store::execute(QStringLiteral("INSERT INTO followups (patient_id, tier, due_date, status, form_data, created_at, "
                                "completed_at) VALUES (?,?,?,?,?,?,?)"),
                 {pid, DIARY_TIER, at.left(10), QStringLiteral("done"), payload_text, at, at});
}

// IS DISTINCT FROM also matches NULL, which <> wouldn't, and rows already set to 1 aren't written
// again.
void mark_doctor_replies_read(qint64 pid) {
  store::execute(QStringLiteral("UPDATE patient_messages SET read_flag=1 WHERE patient_id=? AND sender='doctor' "
                                "AND read_flag IS DISTINCT FROM 1"),
                 {pid});
}

// The content is stored as given, without trimming. The two sender words are the ones
// messages_text() and the queries on doctor replies compare with, so they have to change together.
void send_message(qint64 pid, bool as_doctor, const QString& sender_name, const QString& content) {
  const QString sender = as_doctor ? QStringLiteral("doctor") : QStringLiteral("patient");
  store::execute(QStringLiteral("INSERT INTO patient_messages (patient_id, sender, sender_name, content, created_at, "
                                "read_flag) VALUES (?,?,?,?,?,?)"),
                 {pid, sender, sender_name, content, store::now(), as_doctor ? 1 : 0});
}

}  // namespace portal
