#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "core/store/db.h"
#include "core/store/row_version.h"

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

// What a list shows of the tasks of its statuses, and in which order.
struct ListFilter {
  std::optional<QString> due_from, due_to;  // due-date texts, both ends included
  std::optional<qint64> patient_id;         // one patient's tasks only
  bool latest_due_first = false;            // otherwise the earliest due date first
};

// The choices of the lists' filter bar.
enum class ListChoice { All, DueToday, ThisWeek, CurrentPatient };

// The filter of a choice on `today`: due today; due from this week's Monday
// to its Sunday; the tasks of `patient` (of nobody when there is none).
ListFilter list_filter(ListChoice choice, const QString& today, std::optional<qint64> patient);

// One row of a list, as it is read. Texts that repeat (a patient's name,
// number and id on each of their tasks; a due date, tier or status equal to
// the row before) share one storage, so a long list costs little beyond its
// statement.
struct ListRow {
  qint64 id = 0;
  qint64 patient_id = 0;
  QString patient_id_text, name, patient_no, tier, due_date, status;
};

// Hands each task whose status is one of `statuses`, of every patient that
// still exists, that passes `filter`, to `fn` as it is read, by due-date text
// (a missing one first when ascending, last when descending), then patient,
// tier and id. The row is valid only during the call.
void each_list_row(const QStringList& statuses, const ListFilter& filter,
                   const std::function<void(const ListRow&)>& fn);

// One task with its patient, as the form window and the read-back show it.
struct TaskRecord {
  qint64 id = 0;
  qint64 patient_id = 0;
  QString patient_name, patient_no, tier, due_date, status, completed_at, form_data;
  bool relapse = false;
  QString relapse_cause, relapse_plan;
};

// The task, or none when it or its patient no longer exists, or it is void.
std::optional<TaskRecord> task_record(qint64 followup_id);

// A patient's tasks, the latest due date first (a missing one last).
std::vector<TaskRecord> patient_tasks(qint64 patient_id);

// What a completed task recorded, one line each: the five answers of the
// standard form under their labels ("—" for an empty one), or the members of
// a diary entry; then "复发记录：有" or "复发记录：无", and with a relapse
// "复发诱因：…" and "复发干预方案：…".
QStringList readback_lines(const TaskRecord& task);

// One line for a history table: the relapse ("复发：{cause}" or "无复发")
// and the answers that are not empty, "；" between them; the empty text for
// a task not yet done.
QString result_summary(const TaskRecord& task);

// A new pending task; returns its id.
qint64 create_task(qint64 patient_id, const QString& tier, const QString& due_date, const QString& created_at);

// What a submitted form records.
struct Completion {
  QString form_data;  // the form literal
  bool relapse = false;
  QString relapse_cause, relapse_plan;
  QString completed_at;
};

// Marks the task done with its form, unless the task changed since the
// form was opened at version `seen` (store::RecordChanged, nothing written:
// another desk completed, rescheduled or cancelled it meanwhile). Changes
// nothing when the task no longer exists, or it is done or void, or its
// patient is gone. Returns whether the task was completed.
bool complete_task(qint64 followup_id, const store::RowVersion& seen, const Completion& c);

// Puts a lost task back on the overdue list; a task that is no longer lost
// stays as it is. Returns whether it was changed.
bool call_back(qint64 followup_id);

}  // namespace followup
