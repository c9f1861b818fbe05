#pragma once
#include <QString>

// Medication and adherence rules without a display.
namespace medication {

// The adherence of the patient in one month ("2024-03"): the check-in days
// are the distinct dates of that month with any check-in, and a day counts
// as a medication day when any of its check-ins has the medication done, so
// pressing the check-in twice, or checking in on the doctor side and the
// patient side on one date, still makes one day.
// "本月暂无打卡记录" without check-ins; otherwise
// "本月打卡 {n} 天，用药依从率 {rate}%" with the rate to one decimal.
QString monthly_rate_text(qint64 patient_id, const QString& month);

}  // namespace medication
