#pragma once
#include <QString>
#include <optional>

#include "core/portal/content.h"
#include "core/store/db.h"
#include "core/store/row_version.h"

// What the portal's sections read and write: check-ins, the next visit,
// treatment weeks, medications, photos and the conversation with the doctor.
// Dates are date texts read only in their exact form; numbers are rounded
// half to even on the stored value, and thresholds are applied to the
// rounded values.
namespace portal {

// Whether the row's column holds a number other than 0 (a check-in's flags).
bool is_set(const store::Record& r, const QString& column);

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
// The week of treatment since the earliest start date (0 without one).
int week_number(Pid pid);
// The disease of the latest diagnosis, or empty.
QString disease(Pid pid);
// The patient's images by visit date text, then id.
store::Records photo_rows(Pid pid);
// The patient's latest treatment plan, or none.
std::optional<store::Record> latest_treatment(qint64 pid);

// The day's check-in: the patient's adherence row of today with the lowest id.
std::optional<store::Record> todays_checkin(qint64 pid);
// The day's check-in as the to-do is filled from it, with the row's version
// read before the row, so that a change between the two reads refuses the
// check-in rather than letting it overwrite what was not shown.
struct DayCheckin {
  std::optional<store::Record> row;
  store::RowVersion version;
};
DayCheckin todays_checkin_shown(qint64 pid);
// The patient's medications in the order they were prescribed.
store::Records medication_rows(qint64 pid);
// "名 剂量" of the first three medications joined by "、", or "暂无用药医嘱".
QString medicines_text(qint64 pid);

// The conversation; does not mark anything read.
Runs messages_text(Pid pid);
int unread_doctor_replies(qint64 pid);

// The rows that have a picture to show (a file inside the image folder, or
// bytes on the server), in their order.
store::Records valid_photos(const store::Records& rows);
// "间隔 {d} 天" between two visit dates, or "间隔未知".
QString photo_span(const QString& first_date, const QString& last_date);

// The patient's check-in of today from the portal: today's first row is
// updated when there is one, else a row is added; either way its note says
// it came from the patient side. Each flag is 0 or 1. `shown` is what the
// to-do was filled from: when the day's check-in is no longer that one (one
// was added, or it was changed or voided, at another desk meanwhile) the
// check-in is refused with store::RecordChanged and nothing is written.
void record_checkin(qint64 pid, const DayCheckin& shown, int medication_done, int care_done, int sleep_diet_done);
// Marks the doctor's messages to the patient read.
void mark_doctor_replies_read(qint64 pid);
// A message from the patient, or from the doctor (`sender_name`, sent read).
void send_message(qint64 pid, bool as_doctor, const QString& sender_name, const QString& content);

}  // namespace portal
