#pragma once
#include <QDate>
#include <QString>

#include "core/store/db.h"

namespace bench {

// `count` read messages between the patient and the doctor, alternating,
// spread over the year before `today`, oldest first.
inline void add_messages(store::Connection& c, qint64 pid, int count, const QDate& today) {
  for (int i = 0; i < count; ++i)
    c.execute(
        QStringLiteral("INSERT INTO patient_messages (patient_id, sender, sender_name, content, created_at, "
                       "read_flag) VALUES (?,?,?,?,?,1)"),
        {pid, i % 2 ? QStringLiteral("doctor") : QStringLiteral("patient"),
         i % 2 ? QStringLiteral("李医生") : QString(),
         QStringLiteral("第 %1 条消息：最近掉发情况有所好转，按时用药，下次复诊再评估。").arg(i),
         today.addDays(-364 + i * 364 / count).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 14:00:00")});
}

}  // namespace bench
