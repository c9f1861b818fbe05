#pragma once
#include <QDate>
#include <QString>
#include <optional>
#include <vector>

// One patient's whole course of care as dated records, read once for the
// treatment-response timeline, and the spans and weekly figures the
// timeline draws. No display. A record whose date is not an exact date text
// (2024-03-07, or a time stamp beginning with one) has no place on a time
// axis and is left out.
namespace timeline {

struct Detection {
  qint64 id = 0;
  QDate date;
  std::optional<double> density;   // follicles per cm²
  std::optional<double> diameter;  // hair diameter, μm
  QString grade;
  QString risk;  // "无", "低", "中", "高" or empty
  // The consensus assessment: the one kept at save time, or for a row saved
  // before assessments were kept, today's under the current diagnosis.
  bool opinion_kept = false;
  QString suggestion{};   // "斑秃 80%", or empty when no profile matched
  QString risk_reason{};  // what set the assessment's risk, e.g. "斑秃活动期（中）"
};

struct Photo {
  qint64 id = 0;
  QDate date;
  QString stored_path;  // as stored; opened only through store::image_file
  QString type;
  QString note;
};

struct Plan {
  QDate start;
  QString name;
  QString stage;
  bool custom = false;  // a personalised plan
  QString reason;       // why it was adjusted
};

struct Medication {
  qint64 id = 0;
  QDate start;
  QString name;
  QString dose;
  QString route;
  QString course;
  QDate stop;  // invalid while the medication is current
};

struct Reaction {
  QDate date;
  QString symptom;
  QString severity;
  QString note;
  QString medication;  // the name of the medication it was recorded for, or empty
};

struct Checkin {
  QDate date;
  bool medication = false;  // medication taken that day
};

struct DiaryPoint {
  QDate date;
  double neg_index = 0;  // mean of the negative symptom scores
};

struct Evaluation {
  QDate date;
  std::optional<double> satisfaction;  // 0 to 10
  QString period;
  QString conclusion;
};

struct Followup {
  QDate due;
  QString tier;
  QString status;  // "pending", "overdue", "done" or "lost"
  bool relapse = false;
  QString relapse_cause;
};

// Every list is ordered by date, then by the order of saving.
struct Records {
  std::vector<Detection> detections;
  std::vector<Photo> photos;
  std::vector<Plan> plans;
  std::vector<Medication> medications;
  std::vector<Reaction> reactions;
  std::vector<Checkin> checkins;
  std::vector<DiaryPoint> diary;
  std::vector<Evaluation> evaluations;
  std::vector<Followup> followups;  // the follow-up tasks; the home diary is not among them

  bool empty() const;
};

// Reads the patient's records from the database.
Records read_records(qint64 patient_id);

// Empties the lists a role may not see: each list belongs to the work module
// that keeps it (plans to "plan", evaluations to "efficacy", ...), and a role
// without that module sees none of it.
void keep_permitted(Records& records, const QString& role);

// The day a date text begins with (an exact date text), or none.
std::optional<QDate> date_of(const QString& text);

// The days the time axis covers, both included: from the earliest record
// to today, or to the latest record when one lies after today (a follow-up
// due later), but never more than a year ahead, so that a mistyped year
// cannot squeeze the whole course into a sliver; always at least 30 days,
// which an early end adds before the start.
struct Span {
  QDate first;
  QDate last;
  qint64 days() const { return first.daysTo(last) + 1; }
};
inline constexpr int MIN_SPAN_DAYS = 30;
inline constexpr int MAX_DAYS_AHEAD = 366;
Span axis_span(const Records& records, const QDate& today);

// A plan's time on the axis: from its start to the next plan's start, the
// newest plan to today (or to its own start when that lies after today).
struct PlanBar {
  const Plan* plan = nullptr;
  QDate from;
  QDate to;
};
std::vector<PlanBar> plan_bars(const std::vector<Plan>& plans, const QDate& today);

// The medication check-ins by week (Monday to Sunday), from the week of
// the first check-in to this week. As on the patient side, a day counts
// once however many check-ins it has, and the rate is over the days of
// the week from the first check-in to today.
struct Week {
  QDate monday;
  int days_taken = 0;
  int days = 0;     // days of the week counted
  double rate = 0;  // per cent, to one decimal
};
std::vector<Week> weekly_adherence(const std::vector<Checkin>& checkins, const QDate& today);

// The Chinese name of a follow-up status ("待随访", "逾期", "已完成", "失访").
QString status_label(const QString& status);

}  // namespace timeline
