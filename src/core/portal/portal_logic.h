#pragma once
#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "core/store/db.h"

// The patient portal without a display: the symptom scale, the education
// texts, the readers every section shares and the texts the sections show.
// Dates are date texts read only in their exact form; numbers are doubles,
// rounded half to even on the stored value, and thresholds are applied to
// the rounded values.
namespace portal {

using Pid = std::optional<qint64>;

// ---- Constants ----

struct Symptom {
  QString key;
  QString label;
  QStringList options;  // for the scores 0 to 4, each beginning with its digit
  bool negative;        // lower is better
};
extern const std::vector<Symptom> SYMPTOM_SCALE;
// The keys of the negative symptoms, in scale order.
extern const QStringList SYMPTOM_NEG;
// SYMPTOM_LABEL: the label of a symptom key (empty for an unknown key).
QString symptom_label(const QString& key);

inline const QString DIARY_TIER = QStringLiteral("居家自查");

using Topics = std::vector<std::pair<QString, QString>>;  // topic → text, in topic order
extern const QStringList EDU_TOPICS;
extern const std::vector<std::pair<QString, Topics>> PATIENT_EDU;
extern const Topics PATIENT_EDU_SCAR;
extern const QStringList GENERAL_EDU;

// ---- Numbers and dates ----

// v rounded to `decimals`, an exact half of the stored double going to the
// even neighbour; fixed() is its text with exactly that many decimals.
double round_to(double v, int decimals);
QString fixed(double v, int decimals);

// A date text in its exact form (2024-03-07); none for anything else.
std::optional<QDate> read_date(const QString& text);
QString date_text(const QDate& d);
// Days from today to the date in the first ten characters of `text`.
std::optional<qint64> days_from_today(const QString& text);

// ---- Readers and indices ----

// The patient's adherence rows dated from today − (days − 1) on, by date
// then id.
store::Records adherence_rows(Pid pid, int days = 30);
// Consecutive days with an adherence row, counted back from today (0 when
// today has none).
int streak(Pid pid);
// Per cent of the days since the first check-in of the window (at most
// `days`) with medication taken, to one decimal.
double med_rate(Pid pid, int days = 30);
// The patient's next visit: the first task still waiting (pending, or
// overdue after the follow-up panel's sweep) with a due date, by due date
// then id.
std::optional<store::Record> next_followup(Pid pid);

using Scores = QMap<QString, double>;
struct DiaryEntry {
  QString date;  // ten characters, or empty
  Scores scores;
  QString note;
};
// The symptom diary, oldest first: every diary row whose payload holds at
// least one numeric score.
std::vector<DiaryEntry> diary_rows(Pid pid);
// The mean of the negative symptoms present, to two decimals.
std::optional<double> neg_index(const Scores& scores);
// The week of treatment since the earliest start date (0 without one).
int week_number(Pid pid);
// The disease of the latest diagnosis, or empty.
QString disease(Pid pid);
// The patient's images by visit date text, then id.
store::Records photo_rows(Pid pid);

// ---- What the sections show ----

// A text in one of the named styles of the portal's text areas.
enum class Style { Plain, Heading, Warn, Ok, Topic, Muted, Patient, Doctor };
struct Run {
  Style style;
  QString text;
  bool operator==(const Run&) const = default;
};
using Runs = std::vector<Run>;

// The palette colour a value is shown in.
enum class Tone { Primary, Success, Warning, Danger, Accent, Muted };

struct Tile {
  QString label;
  QString value;
  Tone tone;
};
// The six summary tiles, in display order; empty without a patient.
// `diary` is the patient's diary_rows(), read once for all sections.
std::vector<Tile> tiles(Pid pid, const std::vector<DiaryEntry>& diary);
// The next-visit tile for a follow-up (or none).
Tile next_visit_tile(const std::optional<store::Record>& followup);
// The colour of a medication rate.
Tone rate_color(double rate);
// The symptom trend over the last two entries: text and colour.
std::pair<QString, Tone> trend(const std::vector<DiaryEntry>& entries);

// The day's check-in: the patient's adherence row of today with the lowest id.
std::optional<store::Record> todays_checkin(qint64 pid);
// "名 剂量" of the first three medications joined by "、", or "暂无用药医嘱".
QString medicines_text(qint64 pid);

// The home text and its reminders R-a to R-e.
Runs home_text(Pid pid, const std::vector<DiaryEntry>& diary);
Runs reminders(qint64 pid, const std::vector<DiaryEntry>& diary);

// The weekly report: its text and the 14-day bar chart.
struct WeeklyReport {
  Runs text;
  QStringList labels;  // empty without a patient (no chart)
  std::vector<double> values;
};
WeeklyReport weekly_report(Pid pid, const std::vector<DiaryEntry>& diary);

// The education text for a disease (empty: none diagnosed).
Runs education(const QString& disease);

// The conversation; does not mark anything read.
Runs messages_text(Pid pid);
int unread_doctor_replies(qint64 pid);

// ---- Symptom diary ----

// The score of a chosen option: its first character (after trimming) read as
// a digit, else 0.
int option_score(const QString& option);
// The diary payload of one submission: type, scores, labels, note, submitted_at.
nlohmann::ordered_json diary_payload(const std::vector<int>& scores, const QStringList& labels, const QString& note,
                                     const QString& submitted_at);
// The payload's stored text: one line, ", " and ": ", non-ASCII as itself.
QString diary_payload_text(const nlohmann::ordered_json& payload);

// The history table, newest first: date, 掉发, 出油, 瘙痒, 新生, 症状指数, 说明.
std::vector<QStringList> diary_table(const std::vector<DiaryEntry>& entries);
// The trend chart: x labels and the series that every entry can fill.
struct DiaryChart {
  QStringList labels;
  std::vector<std::pair<QString, std::vector<double>>> series;
};
DiaryChart diary_chart(const std::vector<DiaryEntry>& entries);

// ---- What the sections write ----

// The patient's check-in of today from the portal: today's first row is
// updated when there is one, else a row is added; either way its note says
// it came from the patient side. Each flag is 0 or 1.
void record_checkin(qint64 pid, int medication_done, int care_done, int sleep_diet_done);
// A diary submission at `at` (a time text), stored as a finished home check.
void add_diary(qint64 pid, const QString& payload_text, const QString& at);
// Marks the doctor's messages to the patient read.
void mark_doctor_replies_read(qint64 pid);
// A message from the patient, or from the doctor (`sender_name`, sent read).
void send_message(qint64 pid, bool as_doctor, const QString& sender_name, const QString& content);

// ---- Photos ----

// The rows whose image file exists inside the image folder, oldest first,
// each with that file as its image_path.
store::Records valid_photos(const store::Records& rows);
// "间隔 {d} 天" between two visit dates, or "间隔未知".
QString photo_span(const QString& first_date, const QString& last_date);

}  // namespace portal
