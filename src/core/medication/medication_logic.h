#pragma once
#include <QString>

#include "core/store/db.h"
#include "core/util/tone.h"

// Medication and adherence rules without a display.
namespace medication {

// The adherence of the patient in one month ("2024-03"): the check-in days
// are the distinct dates of that month with any check-in, and a day counts
// as a medication day when any of its check-ins has the medication done, so
// pressing the check-in twice, or checking in on the doctor side and the
// patient side on one date, still makes one day.
// "本月暂无打卡记录" without check-ins; otherwise
// "本月打卡 {n} 天，用药依从率 {rate}%" with the rate to one decimal, over
// the days of the month up to today (a row dated later is no check-in yet).
QString monthly_rate_text(qint64 patient_id, const QString& month);

// The colour of a medication rate in per cent: from 80 success, from 60 a
// warning, below that danger.
Tone rate_tone(double rate);

// Id, name, route, dose and stop date of the patient's medications that are
// not void, newest first.
store::Records medications_of(qint64 patient_id);

// "在用" for a medication without a stop date, else "已停药 {date}".
QString state_text(const QString& stop_date);

// Id, symptom, severity and date of the patient's adverse reactions, newest first.
store::Records adverse_reactions_of(qint64 patient_id);
// Id, date, the three flags and the note of the patient's check-ins (the
// portal's too) that are not void, newest date first.
store::Records checkins_of(qint64 patient_id);

struct Medication {
  QString name, route, dose, course, contraindication, note, start_date;
};
void add_medication(qint64 patient_id, const Medication& m);

// A check-in from the doctor's side, without a note; each flag is 0 or 1.
void add_adherence(qint64 patient_id, const QString& date, int medication_done, int care_done, int sleep_diet_done);

// An adverse reaction tied to no particular medication.
void add_adverse_reaction(qint64 patient_id, const QString& symptom, const QString& severity, const QString& date,
                          const QString& note);

}  // namespace medication
