#include "core/medication/medication_logic.h"

#include "core/store/db.h"

namespace medication {

QString monthly_rate_text(qint64 patient_id, const QString& month) {
  const store::Record r =
      store::query(QStringLiteral("SELECT COUNT(DISTINCT date) AS days, "
                                  "COUNT(DISTINCT CASE WHEN medication_done != 0 THEN date END) AS med_days "
                                  "FROM adherence WHERE patient_id=? AND substr(date, 1, 7)=?"),
                   {patient_id, month})
          .at(0);
  const qint64 days = r.integer(QStringLiteral("days")).value_or(0);
  if (days == 0) return QStringLiteral("本月暂无打卡记录");
  const double rate =
      static_cast<double>(r.integer(QStringLiteral("med_days")).value_or(0)) / static_cast<double>(days) * 100;
  return QStringLiteral("本月打卡 %1 天，用药依从率 %2%").arg(days).arg(QString::asprintf("%.1f", rate));
}

}  // namespace medication
