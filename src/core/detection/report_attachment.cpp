#include "core/detection/report_attachment.h"

#include <QDateTime>
#include <QFileInfo>

#include "core/store/db.h"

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

std::optional<QString> latest_image(qint64 patient_id) {
  const store::Records rows = store::query(
      QStringLiteral("SELECT image_path FROM report_images WHERE patient_id=? ORDER BY id DESC LIMIT 1"), {patient_id});
  if (rows.empty()) return std::nullopt;
  return rows.front().text(QStringLiteral("image_path"));
}

bool is_registered(const QString& path) {
  return !store::query(QStringLiteral("SELECT id FROM report_images WHERE image_path=? LIMIT 1"), {path}).empty();
}

void register_image(qint64 patient_id, const QString& path, const QString& date) {
  store::execute(QStringLiteral("INSERT INTO report_images (patient_id, image_path, created_at) VALUES (?, ?, ?)"),
                 {patient_id, path, date});
}

void unregister_image(std::optional<qint64> patient_id, const QString& path) {
  store::execute(QStringLiteral("DELETE FROM report_images WHERE patient_id=? AND image_path=?"),
                 {patient_id ? QVariant(*patient_id) : QVariant(), path});
}

}  // namespace report_attachment
