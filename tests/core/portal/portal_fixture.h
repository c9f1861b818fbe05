/*
 * Gives the portal tests one patient, a clock fixed at TODAY and short helpers that insert rows
 * for that patient. Dates are mostly given as day offsets from TODAY, so the rows and the portal's
 * own idea of today agree. SetUp has to run first, because the helpers write under the `pid` it
 * stores. Results are then read through the portal's functions, with text_of and style_of
 * flattening or searching the styled runs.
 */
#pragma once
// The portal's cases without a window: each puts rows in a fresh database and
// reads them back as the portal does.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/followup/followup_form.h"
#include "core/portal/content.h"
#include "core/portal/diary.h"
#include "core/portal/home.h"
#include "core/portal/readers.h"
#include "core/portal/weekly_report.h"
#include "core/reference/reference_tables.h"
#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "core/store/text_rules.h"
#include "support/temp_home.h"

using namespace portal;

namespace portal_test {

inline const QDate TODAY(2024, 5, 17);

inline QString day(int offset) { return store::date_text(TODAY.addDays(offset)); }

inline QString text_of(const portal::Runs& runs) {
  QString out;
  for (const Run& r : runs) out += r.text;
  return out;
}

// The style of the run that contains `part`, or none.
inline std::optional<portal::Style> style_of(const portal::Runs& runs, const QString& part) {
  // The first matching run wins, and `part` must lie within a single run; text that spans two runs
  // is not found.
  for (const Run& r : runs)
    if (r.text.contains(part)) return r.style;
  return std::nullopt;
}

}  // namespace portal_test

using namespace portal_test;

class PortalLogic : public SeededHome {
 protected:
  // The base class goes first, since the insert needs its database. The clock is fixed before any
  // row is written.
  void SetUp() override {
    SeededHome::SetUp();
    store::set_fixed_time(QDateTime(TODAY, QTime(10, 0, 0)));
    pid = store::execute(QStringLiteral("INSERT INTO patients (patient_no, name, gender) VALUES (?,?,?)"),
                         {QStringLiteral("M20240517100000"), QStringLiteral("张三"), QStringLiteral("男")});
  }
  void checkin(int offset, int med = 1, int care = 0, int sleep = 0) {
    store::execute(QStringLiteral("INSERT INTO adherence (patient_id, date, medication_done, care_done, "
                                  "sleep_diet_done) VALUES (?,?,?,?,?)"),
                   {pid, day(offset), med, care, sleep});
  }
  // Takes the due date as text, not as an offset, so a test can also pass an empty or unusual one.
  void followup(const QString& due, const QString& status = QStringLiteral("pending"),
                const QString& tier = QStringLiteral("常规随访")) {
    store::execute(QStringLiteral("INSERT INTO followups (patient_id, tier, due_date, status) VALUES (?,?,?,?)"),
                   {pid, tier, due, status});
  }
  // Written as a finished task of the diary tier, created and completed at 08:00, two hours before
  // the fixed time when the offset is 0.
  void diary(int offset, const QString& form_data) {
    const QString at = day(offset) + QStringLiteral(" 08:00:00");
    store::execute(QStringLiteral("INSERT INTO followups (patient_id, tier, due_date, status, form_data, "
                                  "created_at, completed_at) VALUES (?,?,?,?,?,?,?)"),
                   {pid, DIARY_TIER, day(offset), QStringLiteral("done"), form_data, at, at});
  }
  // A diary entry whose five negative scores all equal `index`.
  void diary_index(int offset, double index) {
    const QString v = QString::number(index);
    // One arg() call replaces every %1, so all five scores get the same value and their mean is
    // `index` too.
    diary(offset, QStringLiteral(R"({"type": "symptom_diary", "scores": {"fall": %1, "oil": %1, "itch": %1, )"
                                 R"("scale": %1, "newhair": 1, "sleep": 2, "stress": %1}, "note": ""})")
                      .arg(v));
  }
  void treatment(const QString& start) {
    store::execute(QStringLiteral("INSERT INTO treatments (patient_id, plan_name, start_date) VALUES (?,?,?)"),
                   {pid, QStringLiteral("方案"), start});
  }
  void diagnosis(const QString& disease, const QString& grade = {}) {
    store::execute(QStringLiteral("INSERT INTO diagnosis (patient_id, disease_type, grade) VALUES (?,?,?)"),
                   {pid, disease, grade});
  }
  // Returns the first tile whose label begins this way. If there is none, the test is marked
  // failed but runs on with an empty tile.
  Tile tile(const QString& label_start) {
    for (const Tile& t : tiles(pid, diary_rows(pid)))
      if (t.label.startsWith(label_start)) return t;
    ADD_FAILURE() << label_start.toStdString();
    return {};
  }
  QString report_text() { return text_of(weekly_report(pid, diary_rows(pid)).text); }
  qint64 pid = 0;
};
