#pragma once
#include <QString>

#include "core/diary/symptom_diary.h"
#include "core/store/db.h"

namespace bench {

// One symptom-diary entry as the portal keeps it: a home self-check done and
// submitted at `at` ("yyyy-MM-dd HH:mm:ss"), due that day, holding `payload`.
inline void add_diary_entry(store::Connection& c, qint64 pid, const QString& at, const QString& payload) {
  c.execute(QStringLiteral("INSERT INTO followups (patient_id, tier, due_date, status, form_data, created_at, "
                           "completed_at) VALUES (?,?,?,'done',?,?,?)"),
            {pid, diary::DIARY_TIER, at.left(10), payload, at, at});
}

}  // namespace bench
