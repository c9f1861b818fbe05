/*
 * Keeps the follow-up tasks in the database: it computes due dates, lists tasks by filter, renders
 * their answers as text and moves them between states. A task is created as pending, becomes
 * overdue through sweep_overdue() and done through complete_task(), while call_back() returns a
 * lost one to overdue. Dates are handled as yyyy-MM-dd text, whose alphabetical order is also the
 * order in time, so the SQL compares them directly. Single tasks and a patient's tasks share one
 * column list and task_of(), and both text views build on answers().
 */
#include "core/followup/followup_logic.h"

#include <QAnyStringView>
#include <QDate>
#include <QHash>

#include "core/followup/followup_form.h"

namespace followup {

std::optional<QString> due_date(const QString& today, qint64 days) {
  const QDate start = QDate::fromString(today, QStringLiteral("yyyy-MM-dd"));
  // Beyond a few thousand years there is no four-digit date to land on.
  constexpr qint64 span = 4000LL * 366;
  // The span is tested before any arithmetic, so an extreme number of days never reaches
  // addDays().
  if (!start.isValid() || days > span || days < -span) return std::nullopt;
  const QDate due = start.addDays(days);
  // Years outside 1 to 9999 are refused because due dates are compared as text, which orders them
  // rightly only while each year has four digits.
  if (due.year() < 1 || due.year() > 9999) return std::nullopt;
  return due.toString(QStringLiteral("yyyy-MM-dd"));
}

// The comparison is strict: a task due today stays pending until the day is over. One without a
// due date is left alone, since comparing NULL is never true in SQL.
void sweep_overdue(const QString& today) {
  store::execute(QStringLiteral("UPDATE followups SET status='overdue' WHERE status='pending' AND due_date < ?"),
                 {today});
}

ListFilter list_filter(ListChoice choice, const QString& today, std::optional<qint64> patient) {
  ListFilter f;
  switch (choice) {
    case ListChoice::All:
      break;
    case ListChoice::DueToday:
      // Both bounds are inclusive in each_list_row(), so setting them to the same day selects just
      // that day.
      f.due_from = f.due_to = today;
      break;
    case ListChoice::ThisWeek: {
      const QDate d = QDate::fromString(today, QStringLiteral("yyyy-MM-dd"));
      // dayOfWeek() runs from 1 for Monday to 7 for Sunday. A Wednesday gives 1 - 3 = -2 days; a
      // Sunday gives -6 and so belongs to the week that began six days earlier.
      const QDate monday = d.addDays(1 - d.dayOfWeek());
      f.due_from = monday.toString(QStringLiteral("yyyy-MM-dd"));
      f.due_to = monday.addDays(6).toString(QStringLiteral("yyyy-MM-dd"));
      break;
    }
    case ListChoice::CurrentPatient:
      f.patient_id = patient.value_or(0);  // no patient has the id 0
      break;
  }
  return f;
}

namespace {

// `text` in `slot`, keeping the storage already there when it is equal.
void assign_shared(QString& slot, QUtf8StringView text) {
  // Compares the UTF-8 view with the stored text without converting it. Neighbouring rows often
  // repeat a tier, date or status, and an equal value then costs no new string; rows copied by the
  // callback share the same storage.
  if (!QAnyStringView::equal(text, slot)) slot = text.toString();
}

}  // namespace

void each_list_row(const QStringList& statuses, const ListFilter& filter,
                   const std::function<void(const ListRow&)>& fn) {
  QStringList marks;
  // Values are bound by position, so each one must be appended in the same order as its
  // placeholder: statuses, lower bound, upper bound, patient. Two statuses with the DueToday
  // filter give "IN (?,?)" and two date conditions, hence four values.
  store::Params params;
  for (const QString& s : statuses) {
    marks << QStringLiteral("?");
    params << s;
  }
  // Only placeholders and fixed words are put into the statement; the values are bound.
  QString where = QStringLiteral("f.voided_at IS NULL AND f.status IN (%1)").arg(marks.join(QLatin1Char(',')));
  // With either date bound set, tasks without a due date drop out, because NULL satisfies neither
  // comparison.
  if (filter.due_from) {
    where += QStringLiteral(" AND f.due_date >= ?");
    params << *filter.due_from;
  }
  if (filter.due_to) {
    where += QStringLiteral(" AND f.due_date <= ?");
    params << *filter.due_to;
  }
  if (filter.patient_id) {
    where += QStringLiteral(" AND f.patient_id = ?");
    params << *filter.patient_id;
  }
  const QString order = filter.latest_due_first ? QStringLiteral("f.due_date DESC NULLS LAST")
                                                : QStringLiteral("f.due_date ASC NULLS FIRST");
  struct Patient {
    QString id_text, name, number;
  };
  // Holds each patient's texts after the first row that needs them, so later rows of that patient
  // share the strings instead of converting them again.
  QHash<qint64, Patient> patients;
  // One row object serves the whole walk and is overwritten for each result; a callback that wants
  // to keep a row must copy it, not hold the reference.
  ListRow row;
  // The id comes last in the ordering, which fixes the place of tasks that agree in date, patient
  // and tier. The selected columns are read by number below, so the two must change together.
  store::each_row(QStringLiteral("SELECT f.id, f.patient_id, p.name, p.patient_no, f.tier, f.due_date, f.status "
                                 "FROM followups f JOIN patients p ON p.id = f.patient_id "
                                 "WHERE %1 ORDER BY %2, f.patient_id, f.tier NULLS FIRST, f.id")
                      .arg(where, order),
                  params, [&](const store::RowView& r) {
                    row.id = r.integer(0);
                    row.patient_id = r.integer(1);
                    auto it = patients.find(row.patient_id);
                    if (it == patients.end())
                      it = patients.insert(row.patient_id, {QString::number(row.patient_id), r.text(2).toString(),
                                                            r.text(3).toString()});
                    row.patient_id_text = it->id_text;
                    row.name = it->name;
                    row.patient_no = it->number;
                    assign_shared(row.tier, r.text(4));
                    assign_shared(row.due_date, r.text(5));
                    assign_shared(row.status, r.text(6));
                    fn(row);
                  });
}

namespace {

// task_of() reads these columns by position, from 0 for f.id to 11 for f.relapse_plan; a column
// put in the middle shifts all that follow. The trailing blank lets a WHERE clause be appended
// directly.
const QString TASK_COLUMNS = QStringLiteral(
    "SELECT f.id, f.patient_id, p.name, p.patient_no, f.tier, f.due_date, f.status, f.completed_at, f.form_data, "
    "f.relapse_recorded, f.relapse_cause, f.relapse_plan FROM followups f JOIN patients p ON p.id = f.patient_id ");

TaskRecord task_of(const store::Record& r) {
  const QVariantList& v = r.values();
  return {v[0].toLongLong(), v[1].toLongLong(),      v[2].toString(),  v[3].toString(),
          v[4].toString(),   v[5].toString(),        v[6].toString(),  v[7].toString(),
          v[8].toString(),   v[9].toLongLong() != 0, v[10].toString(), v[11].toString()};
}

// The form's answers, or a diary entry's members, as (label, value).
std::vector<std::pair<QString, QString>> answers(const TaskRecord& task) {
  const nlohmann::ordered_json form = followup_form::parse_form(task.form_data);
  std::vector<std::pair<QString, QString>> out;
  const auto text_of = [](const nlohmann::ordered_json& v) {
    // Values that are not strings are shown as their JSON text, so the number 3 becomes "3".
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
  };
  // One known key is enough to treat the data as the standard form; with none, it is read as a
  // diary entry.
  bool standard = false;
  for (const auto& [key, label] : followup_form::FOLLOWUP_FORM_FIELDS)
    if (form.contains(key.toStdString())) standard = true;
  if (standard) {
    // Goes by the field table rather than by the stored data, so the order is fixed and an
    // unanswered field still appears with an empty value. Other keys stored in a standard form are
    // not shown.
    for (const auto& [key, label] : followup_form::FOLLOWUP_FORM_FIELDS) {
      const auto it = form.find(key.toStdString());
      out.emplace_back(label, it == form.end() ? QString() : text_of(*it));
    }
  } else {
    for (auto it = form.begin(); it != form.end(); ++it)
      out.emplace_back(QString::fromStdString(it.key()), text_of(it.value()));
  }
  return out;
}

}  // namespace

std::optional<TaskRecord> task_record(qint64 followup_id) {
  const store::Records rows =
      store::query(TASK_COLUMNS + QStringLiteral("WHERE f.id = ? AND f.voided_at IS NULL"), {followup_id});
  // Empty for an unknown id, a voided task, or one whose patient row is gone, since the join then
  // finds no match.
  if (rows.empty()) return std::nullopt;
  return task_of(rows.front());
}

std::vector<TaskRecord> patient_tasks(qint64 patient_id) {
  std::vector<TaskRecord> out;
  for (const store::Record& r : store::query(
           TASK_COLUMNS +
               QStringLiteral(
                   "WHERE f.patient_id = ? AND f.voided_at IS NULL ORDER BY f.due_date DESC NULLS LAST, f.id DESC"),
           {patient_id}))
    out.push_back(task_of(r));
  return out;
}

// Gives the full account whatever the task's status, with a dash for each empty value;
// result_summary() leaves empty answers out.
QStringList readback_lines(const TaskRecord& task) {
  QStringList lines;
  for (const auto& [label, value] : answers(task))
    lines << QStringLiteral("%1：%2").arg(label, value.isEmpty() ? QStringLiteral("—") : value);
  lines << (task.relapse ? QStringLiteral("复发记录：有") : QStringLiteral("复发记录：无"));
  if (task.relapse) {
    lines << QStringLiteral("复发诱因：") + (task.relapse_cause.isEmpty() ? QStringLiteral("—") : task.relapse_cause);
    lines << QStringLiteral("复发干预方案：") + (task.relapse_plan.isEmpty() ? QStringLiteral("—") : task.relapse_plan);
  }
  return lines;
}

QString result_summary(const TaskRecord& task) {
  // An open task has no result, so its summary is empty. For a finished one the relapse part comes
  // first, as in "无复发；头皮状态：正常".
  if (task.status != QLatin1String("done")) return {};
  QStringList parts;
  parts << (task.relapse
                ? QStringLiteral("复发：") + (task.relapse_cause.isEmpty() ? QStringLiteral("—") : task.relapse_cause)
                : QStringLiteral("无复发"));
  for (const auto& [label, value] : answers(task))
    if (!value.isEmpty()) parts << QStringLiteral("%1：%2").arg(label, value);
  return parts.join(QStringLiteral("；"));
}

// The status "pending" and the relapse flag 0 are fixed here, so a new task is open both to
// sweep_overdue() and to complete_task().
qint64 create_task(qint64 patient_id, const QString& tier, const QString& due_date, const QString& created_at) {
  return store::execute(QStringLiteral("INSERT INTO followups (patient_id, tier, due_date, status, created_at, "
                                       "relapse_recorded) VALUES (?,?,?,'pending',?,0)"),
                        {patient_id, tier, due_date, created_at});
}

bool complete_task(qint64 followup_id, const store::RowVersion& seen, const Completion& c) {
  // Stays false when the function leaves the transaction early, so the caller learns that nothing
  // was completed.
  bool completed = false;
  store::transaction([&](store::Connection& conn) {
    // A task gone with its patient is no change of it: there is nothing to complete.
    if (store::row_version(conn, QStringLiteral("followups"), followup_id).isEmpty()) return;
    // Checked inside the same transaction as the update, so that answers are not saved over a task
    // that differs from the one the caller saw.
    store::expect_unchanged(conn, QStringLiteral("followups"), followup_id, seen);
    // RETURNING gives a row only if the update took place, so a result that is not empty means
    // success. IS DISTINCT FROM also lets a task with a NULL status be completed, which a plain <>
    // would pass over.
    completed =
        !conn.query(QStringLiteral("UPDATE followups SET status='done', form_data=?, completed_at=?, "
                                   "relapse_recorded=?, relapse_cause=?, relapse_plan=? "
                                   "WHERE id=? AND status IS DISTINCT FROM 'done' AND voided_at IS NULL "
                                   "AND EXISTS (SELECT 1 FROM patients p WHERE p.id = followups.patient_id) "
                                   "RETURNING id"),
                    {c.form_data, c.completed_at, c.relapse ? 1 : 0, c.relapse_cause, c.relapse_plan, followup_id})
             .empty();
  });
  return completed;
}

// The status test is part of the update, so only a lost task changes; a second call finds it
// overdue and returns false.
bool call_back(qint64 followup_id) {
  return !store::query(
              QStringLiteral("UPDATE followups SET status='overdue' WHERE id=? AND status='lost' AND voided_at IS NULL "
                             "RETURNING id"),
              {followup_id})
              .empty();
}

}  // namespace followup
