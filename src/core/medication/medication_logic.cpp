/*
 * Reads and writes the medications, adherence and adverse_reactions tables through SQL with bound
 * values, and turns some of what it reads into display texts and tones. No result is kept between
 * calls, so each reader queries the database again. A voided row stays in its table, which is why
 * every SELECT here filters on voided_at. The inserts do not check their values; they pass them on
 * as given.
 */
#include "core/medication/medication_logic.h"

#include "core/store/clock.h"
#include "core/store/db.h"

namespace medication {

QString monthly_rate_text(qint64 patient_id, const QString& month) {
  // An aggregate without GROUP BY returns one row even when nothing matches, so at(0) is present.
  // The CASE is NULL for a row without medication and COUNT skips NULLs: rows on two dates,
  // medication done on one, give days 2 and med_days 1.
  const store::Record r =
      store::query(QStringLiteral("SELECT COUNT(DISTINCT date) AS days, "
                                  "COUNT(DISTINCT CASE WHEN medication_done != 0 THEN date END) AS med_days "
                                  "FROM adherence WHERE patient_id=? AND voided_at IS NULL AND substr(date, 1, 7)=? "
                                  "AND date <= ?"),
                   {patient_id, month, store::today()})
          .at(0);
  const qint64 days = r.integer(QStringLiteral("days")).value_or(0);
  // Also keeps the division below from dividing by zero.
  if (days == 0) return QStringLiteral("本月暂无打卡记录");
  const double rate =
      static_cast<double>(r.integer(QStringLiteral("med_days")).value_or(0)) / static_cast<double>(days) * 100;
  // Two medication days out of three print as 66.7.
  return QStringLiteral("本月打卡 %1 天，用药依从率 %2%").arg(days).arg(QString::asprintf("%.1f", rate));
}

Tone rate_tone(double rate) {
  // The bounds apply to the unrounded rate: 79.96 is a Warning although it reads 80.0 to one
  // decimal.
  if (rate >= 80) return Tone::Success;
  if (rate >= 60) return Tone::Warning;
  return Tone::Danger;
}

store::Records medications_of(qint64 patient_id) {
  // The id gives the order, so a medication entered late comes first whatever its start date.
  return store::query(
      QStringLiteral(
          "SELECT id, name, route, dose, stop_date FROM medications WHERE patient_id=? AND voided_at IS NULL "
          "ORDER BY id DESC"),
      {patient_id});
}

QString state_text(const QString& stop_date) {
  // A null QString counts as empty too.
  return stop_date.isEmpty() ? QStringLiteral("在用") : QStringLiteral("已停药 %1").arg(stop_date);
}

store::Records adverse_reactions_of(qint64 patient_id) {
  return store::query(QStringLiteral("SELECT id, symptom, severity, record_date FROM adverse_reactions "
                                     "WHERE patient_id=? AND voided_at IS NULL ORDER BY id DESC"),
                      {patient_id});
}

store::Records checkins_of(qint64 patient_id) {
  // Check-ins on one date come with the higher id first, and rows without a date end the list.
  return store::query(
      QStringLiteral("SELECT id, date, medication_done, care_done, sleep_diet_done, note FROM adherence "
                     "WHERE patient_id=? AND voided_at IS NULL ORDER BY date DESC NULLS LAST, id DESC"),
      {patient_id});
}

void add_medication(qint64 patient_id, const Medication& m) {
  // Values bind by position, so this list must follow the column list exactly.
  store::execute(QStringLiteral("INSERT INTO medications (patient_id, name, route, dose, course, "
                                "contraindication, note, start_date) VALUES (?,?,?,?,?,?,?,?)"),
                 {patient_id, m.name, m.route, m.dose, m.course, m.contraindication, m.note, m.start_date});
}

void add_adherence(qint64 patient_id, const QString& date, int medication_done, int care_done, int sleep_diet_done) {
  store::execute(QStringLiteral("INSERT INTO adherence (patient_id, date, medication_done, care_done, "
                                "sleep_diet_done, note) VALUES (?,?,?,?,?,'')"),
                 {patient_id, date, medication_done, care_done, sleep_diet_done});
}

void add_adverse_reaction(qint64 patient_id, const QString& symptom, const QString& severity, const QString& date,
                          const QString& note) {
  store::execute(QStringLiteral("INSERT INTO adverse_reactions (patient_id, medication_id, symptom, severity, "
                                "record_date, note) VALUES (?,NULL,?,?,?,?)"),
                 {patient_id, symptom, severity, date, note});
}

}  // namespace medication
