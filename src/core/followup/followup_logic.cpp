#include "core/followup/followup_logic.h"

#include <QDate>

namespace followup {

std::optional<QString> due_date(const QString& today, qint64 days) {
  const QDate start = QDate::fromString(today, QStringLiteral("yyyy-MM-dd"));
  // Beyond a few thousand years there is no four-digit date to land on.
  constexpr qint64 span = 4000LL * 366;
  if (!start.isValid() || days > span || days < -span) return std::nullopt;
  const QDate due = start.addDays(days);
  if (due.year() < 1 || due.year() > 9999) return std::nullopt;
  return due.toString(QStringLiteral("yyyy-MM-dd"));
}

void sweep_overdue(const QString& today) {
  store::execute(QStringLiteral("UPDATE followups SET status='overdue' WHERE status='pending' AND due_date < ?"),
                 {today});
}

store::Records list_rows(const QStringList& statuses) {
  QStringList marks;
  store::Params params;
  for (const QString& s : statuses) {
    marks << QStringLiteral("?");
    params << s;
  }
  // Only placeholders are put into the statement; the words are bound.
  return store::query(
      QStringLiteral("SELECT f.id, f.patient_id, p.name, f.tier, f.due_date, f.status "
                     "FROM followups f JOIN patients p ON p.id = f.patient_id "
                     "WHERE f.status IN (%1) ORDER BY f.due_date NULLS FIRST, f.patient_id, f.tier NULLS FIRST, f.id")
          .arg(marks.join(QLatin1Char(','))),
      params);
}

qint64 create_task(qint64 patient_id, const QString& tier, const QString& due_date, const QString& created_at) {
  return store::execute(QStringLiteral("INSERT INTO followups (patient_id, tier, due_date, status, created_at, "
                                       "relapse_recorded) VALUES (?,?,?,'pending',?,0)"),
                        {patient_id, tier, due_date, created_at});
}

bool complete_task(qint64 followup_id, const Completion& c) {
  return !store::query(QStringLiteral("UPDATE followups SET status='done', form_data=?, completed_at=?, "
                                      "relapse_recorded=?, relapse_cause=?, relapse_plan=? "
                                      "WHERE id=? AND status IS DISTINCT FROM 'done' "
                                      "AND EXISTS (SELECT 1 FROM patients p WHERE p.id = followups.patient_id) "
                                      "RETURNING id"),
                       {c.form_data, c.completed_at, c.relapse ? 1 : 0, c.relapse_cause, c.relapse_plan, followup_id})
              .empty();
}

bool call_back(qint64 followup_id) {
  return !store::query(
              QStringLiteral("UPDATE followups SET status='overdue' WHERE id=? AND status='lost' RETURNING id"),
              {followup_id})
              .empty();
}

}  // namespace followup
