#include "core/detection/report_attachment.h"

#include <QDateTime>
#include <QFileInfo>

namespace report_attachment {

QString file_name(qint64 patient_id, const QString& stamp, const QString& extension) {
  return QStringLiteral("report_%1_%2%3").arg(patient_id).arg(stamp, extension);
}

QString unique_file_name(qint64 patient_id, const QString& stamp, const QString& extension,
                         const std::function<bool(const QString&)>& taken) {
  const QString format = QStringLiteral("yyyyMMddHHmmss");
  // Counted as a plain calendar time, so a daylight-saving change cannot
  // make a stamp unreadable.
  QDateTime t(QDate::fromString(stamp.left(8), QStringLiteral("yyyyMMdd")),
              QTime::fromString(stamp.mid(8), QStringLiteral("HHmmss")), Qt::UTC);
  QString name = file_name(patient_id, stamp, extension);
  if (!t.isValid()) return name;
  while (taken(name)) {
    t = t.addSecs(1);
    name = file_name(patient_id, t.toString(format), extension);
  }
  return name;
}

}  // namespace report_attachment
