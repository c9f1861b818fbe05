/*
 * Makes follow-up rows and reads them back by two separate routes: the writer goes through the
 * store layer, the reader opens the database file itself with the SQLite C API. The reader also
 * writes, as its sweep turns pending tasks overdue before the lists are read. Rows drawn by the
 * writer for the same day leave that sweep nothing to change.
 */
#include "followups.h"

#include <sqlite3.h>

#include <QRandomGenerator>
#include <QStringList>
#include <stdexcept>

#include "core/store/db.h"

namespace bench {

void write_followups(int patients, int count, const QDate& today) {
  // The fixed seed repeats the rows only while the draws keep their number and order; one more
  // draw shifts the rows after it.
  QRandomGenerator rng(12);
  const QStringList tiers{QStringLiteral("密集随访"), QStringLiteral("常规随访"), QStringLiteral("维持随访")};
  store::transaction([&](store::Connection& c) {
    for (int i = 0; i < count; ++i) {
      // -365 to 364 days, so no due date lies before the created_at written below, today minus
      // 365.
      const int offset = static_cast<int>(rng.bounded(730)) - 365;
      const QString due = today.addDays(offset).toString(QStringLiteral("yyyy-MM-dd"));
      // Out of 100: 0–59 done, 60–94 open, 95–99 lost. An open task with offset -1 is overdue,
      // with offset 0 still pending.
      const int roll = static_cast<int>(rng.bounded(100));
      const QString status = roll < 60   ? QStringLiteral("done")
                             : roll < 95 ? (offset < 0 ? QStringLiteral("overdue") : QStringLiteral("pending"))
                                         : QStringLiteral("lost");
      c.execute(QStringLiteral("INSERT INTO followups (patient_id, tier, due_date, status, created_at) "
                               "VALUES (?,?,?,?,?)"),
                {static_cast<int>(rng.bounded(patients)) + 1, tiers[static_cast<int>(rng.bounded(3))], due, status,
                 today.addDays(-365).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 09:00:00")});
    }
  });
}

size_t bare_followup_statements(const QString& db_file, const QDate& today) {
  sqlite3* db = nullptr;
  if (sqlite3_open(db_file.toUtf8().constData(), &db) != SQLITE_OK) {
    // SQLite can hand out a handle even when opening fails, and it has to be closed too.
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + db_file.toStdString());
  }
  sqlite3_stmt* st = nullptr;
  const QByteArray day = today.toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
  sqlite3_prepare_v2(db, "UPDATE followups SET status='overdue' WHERE status='pending' AND due_date < ?", -1, &st,
                     nullptr);
  sqlite3_bind_text(st, 1, day.constData(), int(day.size()), SQLITE_TRANSIENT);
  sqlite3_step(st);
  sqlite3_finalize(st);
  size_t bytes = 0;
  for (const char* statuses : {"'pending','overdue'", "'done'", "'lost'"}) {
    const QByteArray sql =
        QByteArray(
            "SELECT f.id, f.patient_id, p.name, p.patient_no, f.tier, f.due_date, f.status "
            "FROM followups f JOIN patients p ON p.id = f.patient_id WHERE f.voided_at IS NULL AND f.status IN (") +
        statuses + ") ORDER BY f.due_date ASC NULLS FIRST, f.patient_id, f.tier NULLS FIRST, f.id";
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    // The 1 marks a value that is not NULL: a status of "done" adds 4 + 1 = 5, a NULL adds 0.
    while (sqlite3_step(st) == SQLITE_ROW)
      for (int i = 0; i < 7; ++i)
        bytes += static_cast<size_t>(sqlite3_column_bytes(st, i)) + (sqlite3_column_text(st, i) != nullptr);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return bytes;
}

}  // namespace bench
