#pragma once
#include <QDate>
#include <QString>

// Follow-up tasks for the benchmarks, and the follow-up panel's statements
// on bare SQLite: the floor any reader of those rows pays.
namespace bench {

// Inserts `count` tasks over two years around `today` for the patients with
// the ids 1 .. `patients` (made already), in one transaction: most done,
// some pending or overdue, a few lost; the same rows every run.
void write_followups(int patients, int count, const QDate& today);

// The panel's refresh on SQLite itself, on the database file `db_file`: the
// overdue sweep as of `today`, then the three lists' statements as the
// panel runs them (every task not voided, of each list's statuses, in the
// order shown), every value read as text and dropped. Returns the bytes read.
size_t bare_followup_statements(const QString& db_file, const QDate& today);

}  // namespace bench
