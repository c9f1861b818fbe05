#pragma once
#include <QString>
#include <QStringList>
#include <optional>

#include "core/store/db.h"

// The follow-up tasks in the database: scheduling, the overdue sweep, the
// three status lists, completion and the manual call-back. No display.
namespace followup {

// The due date of a task created on `today` with a cycle of `days` (zero is
// today, a negative cycle lies in the past), or none when that date has no
// four-digit year.
std::optional<QString> due_date(const QString& today, qint64 days);

// Every pending task of any patient whose due-date text is less than
// `today`'s (plain text comparison, so an empty due date is swept and a
// missing one never) becomes overdue.
void sweep_overdue(const QString& today);

// The tasks whose status is one of `statuses`, of every patient that still
// exists, by due-date text, then patient, tier and id (the order of the
// lists' index): columns id, patient_id, name, tier, due_date, status.
store::Records list_rows(const QStringList& statuses);

// A new pending task; returns its id.
qint64 create_task(qint64 patient_id, const QString& tier, const QString& due_date, const QString& created_at);

// What a submitted form records.
struct Completion {
  QString form_data;  // the form literal
  bool relapse = false;
  QString relapse_cause, relapse_plan;
  QString completed_at;
};

// Marks the task done with its form, in one statement that changes nothing
// when the task is already done or no longer exists (nor its patient).
// Returns whether the task was completed.
bool complete_task(qint64 followup_id, const Completion& c);

// Puts a lost task back on the overdue list; a task that is no longer lost
// stays as it is. Returns whether it was changed.
bool call_back(qint64 followup_id);

}  // namespace followup
