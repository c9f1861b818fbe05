/*
 * Reads the portal's sections from the store and writes the patient's check-ins and messages back.
 * Readers that take an optional patient id answer an absent one without a query, with an empty
 * result, 0 or a prompt. Voided rows are left out of adherence, follow-ups, treatments and
 * medications, while the image and message queries have no such filter. A check-in takes two
 * steps: todays_checkin_shown hands out today's row with its version, and record_checkin takes
 * both back and writes only if that row is still the current one.
 */
#include "core/portal/readers.h"

#include <QFileInfo>
#include <QSet>
#include <algorithm>

#include "core/detection/detection_logic.h"
#include "core/store/clock.h"
#include "core/store/paths.h"
#include "core/store/picture_store.h"
#include "core/store/text_rules.h"

namespace portal {

// A column without an integer value counts as not set; any non-zero integer counts as set.
bool is_set(const store::Record& r, const QString& column) { return r.integer(column).value_or(0) != 0; }

store::Records adherence_rows(Pid pid, int days) {
  if (!pid) return {};
  // Today is one of the days, hence the minus one: on 2024-03-30 a window of 30 starts at
  // 2024-03-01. The query has no upper bound, so rows dated after today are returned too.
  const QString from = store::date_text(store::today_date().addDays(-(days - 1)));
  return store::query(
      QStringLiteral("SELECT * FROM adherence WHERE patient_id=? AND voided_at IS NULL AND date>=? ORDER BY date, id"),
      {*pid, from});
}

// Any row that is not void keeps the streak going, whichever tasks it has ticked. Rows for today,
// yesterday and three days ago give 2, because the walk back stops at the first missing day.
int streak(Pid pid) {
  if (!pid) return 0;
  QSet<QString> dates;
  for (const store::Record& r : store::query(
           QStringLiteral("SELECT DISTINCT date FROM adherence WHERE patient_id=? AND voided_at IS NULL AND date<>''"),
           {*pid}))
    dates.insert(r.text(QStringLiteral("date")));
  int n = 0;
  for (QDate d = store::today_date(); dates.contains(store::date_text(d)); d = d.addDays(-1)) ++n;
  return n;
}

// Counts distinct days, so two rows of one day count once. With a first check-in nine days ago and
// medication taken on seven days, the span is 10 and the rate 70.0.
double med_rate(Pid pid, int days) {
  const store::Records rows = adherence_rows(pid, days);
  if (rows.empty()) return 0.0;
  QSet<QString> done;
  QString first;
  const QString today = store::today();
  for (const store::Record& r : rows) {
    const QString date = r.text(QStringLiteral("date"));
    if (date > today) continue;  // a day still to come is no check-in yet
    if (is_set(r, QStringLiteral("medication_done"))) done.insert(date);
    if (!date.isEmpty() && (first.isEmpty() || date < first)) first = date;
  }
  // The whole window stays the divisor when no first date can be read, for example when every row
  // lies in the future.
  qint64 span = days;
  if (const auto d = store::date_from_text(first)) span = d->daysTo(store::today_date()) + 1;
  span = std::clamp<qint64>(span, 1, days);
  return store::round_to(static_cast<double>(done.size()) * 100.0 / static_cast<double>(span), 1);
}

// The status is taken as stored; nothing here turns a pending visit into an overdue one. Due dates
// sort as text, so an overdue visit comes before a pending one with a later date.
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

// Days 0 to 6 after the start are week 1 and day 7 opens week 2. Only the earliest start date is
// tried: if it cannot be read, the result is 0.
int week_number(Pid pid) {
  if (!pid) return 0;
  const store::Records rows = store::query(
      QStringLiteral(
          "SELECT start_date FROM treatments WHERE patient_id=? AND voided_at IS NULL AND start_date IS NOT NULL "
          "AND start_date<>'' ORDER BY start_date, id LIMIT 1"),
      {*pid});
  if (rows.empty()) return 0;
  const auto start = store::date_from_text(rows.front().text(QStringLiteral("start_date")).left(10));
  if (!start) return 0;
  const qint64 days = start->daysTo(store::today_date());
  // Floor division, so a start in the future gives week 1 as well.
  const qint64 weeks = days >= 0 ? days / 7 : -((-days + 6) / 7);
  // A start three days ahead gives -1 weeks, so the sum is 0 and is raised to 1.
  return static_cast<int>(std::max<qint64>(weeks + 1, 1));
}

QString disease(Pid pid) { return pid ? detection::latest_disease(*pid) : QString(); }

// Images without a visit date come first. Only the column list is put into the SQL text; the
// patient id is bound.
store::Records photo_rows(Pid pid) {
  if (!pid) return {};
  return store::query(QStringLiteral("SELECT %1 FROM images WHERE patient_id=? ORDER BY visit_date NULLS FIRST, id")
                          .arg(QLatin1String(store::IMAGE_COLUMNS)),
                      {*pid});
}

// Latest means the highest id, not the latest start date; week_number goes by the earliest start
// date instead.
std::optional<store::Record> latest_treatment(qint64 pid) {
  const store::Records t = store::query(
      QStringLiteral("SELECT * FROM treatments WHERE patient_id=? AND voided_at IS NULL ORDER BY id DESC LIMIT 1"),
      {pid});
  if (t.empty()) return std::nullopt;
  return t.front();
}

namespace {

// The day's first check-in not void, for a patient and today's date.
const QString TODAYS_CHECKIN =
    QStringLiteral("FROM adherence WHERE patient_id=? AND date=? AND voided_at IS NULL ORDER BY id LIMIT 1");

// Runs on the caller's connection, so that record_checkin can look the row up inside its own
// transaction.
std::optional<qint64> todays_checkin_id(store::Connection& c, qint64 pid) {
  const std::vector<qint64> ids =
      c.query_integers(QStringLiteral("SELECT id ") + TODAYS_CHECKIN, {pid, store::today()});
  if (ids.empty()) return std::nullopt;
  return ids.front();
}

std::optional<store::Record> checkin_row(store::Connection& c, qint64 id) {
  const store::Records rows = c.query(QStringLiteral("SELECT * FROM adherence WHERE id=? AND voided_at IS NULL"), {id});
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

}  // namespace

std::optional<store::Record> todays_checkin(qint64 pid) {
  const store::Records rows = store::query(QStringLiteral("SELECT * ") + TODAYS_CHECKIN, {pid, store::today()});
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

DayCheckin todays_checkin_shown(qint64 pid) {
  store::Connection c = store::get_conn();
  const std::optional<qint64> id = todays_checkin_id(c, pid);
  if (!id) return {};
  DayCheckin shown;
  // The version is read before the row. If the row changes between the two reads, an older version
  // goes with newer content, and the check in record_checkin then meets an outdated version
  // instead of accepting content the version does not cover.
  shown.version = store::row_version(c, QStringLiteral("adherence"), *id);
  shown.row = checkin_row(c, *id);
  // The row was voided between the two reads, so the result is the same as for a day without a
  // check-in.
  if (!shown.row) shown.version.clear();
  return shown;
}

store::Records medication_rows(qint64 pid) {
  return store::query(QStringLiteral("SELECT * FROM medications WHERE patient_id=? AND voided_at IS NULL ORDER BY id"),
                      {pid});
}

QString medicines_text(qint64 pid) {
  QStringList parts;
  for (const store::Record& m : medication_rows(pid)) {
    // The limit counts the medications kept, so stopped ones do not use up one of the three
    // places.
    if (parts.size() == 3) break;
    if (!m.text(QStringLiteral("stop_date")).isEmpty()) continue;
    const QString dose = m.text(QStringLiteral("dose"));
    parts << (dose.isEmpty() ? m.text(QStringLiteral("name"))
                             : m.text(QStringLiteral("name")) + QStringLiteral(" ") + dose);
  }
  return parts.isEmpty() ? QStringLiteral("暂无用药医嘱") : parts.join(QStringLiteral("、"));
}

// Each message becomes two runs, a styled line with sender and time and then the plain content.
// Any sender other than "patient" is shown as the doctor.
Runs messages_text(Pid pid) {
  if (!pid) return {{Style::Plain, QStringLiteral("请先选择患者。")}};
  const store::Records rows = store::query(
      QStringLiteral("SELECT sender, sender_name, content, created_at FROM patient_messages WHERE patient_id=? "
                     "ORDER BY id"),
      {*pid});
  if (rows.empty())
    return {{Style::Muted, QStringLiteral("暂无消息。可在下方输入用药疑问、不适症状或复诊需求，医生端可见并回复。\n")}};
  Runs out;
  out.reserve(rows.size() * 2);
  for (const store::Record& r : rows) {
    const bool patient = r.text(QStringLiteral("sender")) == QStringLiteral("patient");
    const QString who =
        patient ? QStringLiteral("我（患者）") : QStringLiteral("医生 ") + r.text(QStringLiteral("sender_name"));
    out.push_back({patient ? Style::Patient : Style::Doctor,
                   QStringLiteral("%1  %2\n").arg(who, r.text(QStringLiteral("created_at")))});
    out.push_back({Style::Plain, r.text(QStringLiteral("content")) + QStringLiteral("\n\n")});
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

// The presence answers are matched to the rows by position, so the pictures must be built one per
// row and in the same order.
store::Records valid_photos(const store::Records& rows) {
  std::vector<store::PictureRow> pictures;
  pictures.reserve(rows.size());
  for (const store::Record& r : rows) pictures.push_back(store::picture_row(store::PictureTable::Images, r));
  const std::vector<bool> present = store::pictures_present(pictures);
  store::Records out;
  for (size_t i = 0; i < rows.size(); ++i)
    if (present[i]) out.push_back(rows[i]);
  return out;
}

// From 2024-03-01 to 2024-03-15 gives 14; the number is negative when the last date lies before
// the first.
QString photo_span(const QString& first_date, const QString& last_date) {
  const auto a = store::date_from_text(first_date.left(10));
  const auto b = store::date_from_text(last_date.left(10));
  if (!a || !b) return QStringLiteral("间隔未知");
  return QStringLiteral("间隔 %1 天").arg(a->daysTo(*b));
}

void record_checkin(qint64 pid, const DayCheckin& shown, int medication_done, int care_done, int sleep_diet_done) {
  const QString mark = QStringLiteral("患者端打卡");
  // Lookup, check and write share one transaction, so they stand or fall together.
  store::transaction([&](store::Connection& c) {
    const std::optional<qint64> id = todays_checkin_id(c, pid);
    const std::optional<qint64> shown_id =
        shown.row ? shown.row->integer(QStringLiteral("id")) : std::optional<qint64>();
    // Two absent ids are equal and go on to the insert. A row added, voided or replaced since it
    // was shown stops the write, as does a row shown before midnight and submitted after it.
    if (id != shown_id) throw store::RecordChanged();
    if (!id) {
      c.execute(QStringLiteral("INSERT INTO adherence (patient_id, date, medication_done, care_done, "
                               "sleep_diet_done, note) VALUES (?,?,?,?,?,?)"),
                {pid, store::today(), medication_done, care_done, sleep_diet_done, mark});
      return;
    }
    // The id matches, but the content may have changed. This must come before the update, which
    // merges with the shown row and does not read it again.
    store::expect_unchanged(c, QStringLiteral("adherence"), *id, shown.version);
    const store::Record today = *shown.row;
    // The patient's own row of the day takes the new ticks; a row the clinic
    // recorded is joined: a task already done stays done, and the note keeps
    // both texts.
    const QString note = today.text(QStringLiteral("note"));
    const bool own = note == mark;
    // On a clinic row with medication 1 and care 0, ticks of 0 and 1 give 1 and 1; on the
    // patient's own row they give 0 and 1.
    const auto joined = [&](const char* column, int patient_says) {
      return (!own && is_set(today, QString::fromLatin1(column))) || patient_says != 0 ? 1 : 0;
    };
    // A clinic note gets the mark appended after "；" once; a later check-in finds the mark in it
    // and keeps the note as it is.
    c.execute(QStringLiteral("UPDATE adherence SET medication_done=?, care_done=?, sleep_diet_done=?, note=? "
                             "WHERE id=?"),
              {joined("medication_done", medication_done), joined("care_done", care_done),
               joined("sleep_diet_done", sleep_diet_done),
               note.isEmpty() || own ? mark
               : note.contains(mark) ? note
                                     : note + QStringLiteral("；") + mark,
               *id});
  });
}

// IS DISTINCT FROM also matches a null flag, which a plain <> would skip. Messages already read
// are not written again.
void mark_doctor_replies_read(qint64 pid) {
  store::execute(QStringLiteral("UPDATE patient_messages SET read_flag=1 WHERE patient_id=? AND sender='doctor' "
                                "AND read_flag IS DISTINCT FROM 1"),
                 {pid});
}

// A doctor's message is stored as read, so one sent here does not raise unread_doctor_replies. The
// sender name is stored for both sides, but messages_text shows it only for the doctor.
void send_message(qint64 pid, bool as_doctor, const QString& sender_name, const QString& content) {
  const QString sender = as_doctor ? QStringLiteral("doctor") : QStringLiteral("patient");
  store::execute(QStringLiteral("INSERT INTO patient_messages (patient_id, sender, sender_name, content, created_at, "
                                "read_flag) VALUES (?,?,?,?,?,?)"),
                 {pid, sender, sender_name, content, store::now(), as_doctor ? 1 : 0});
}

}  // namespace portal
