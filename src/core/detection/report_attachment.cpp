/*
 * Attaches report images to patients, storing each as a report_images row plus its bytes.
 * attach_image finds a free name, stores the picture and registers the row;
 * store::pictures_in_database() decides whether the bytes go into the database or into a file in
 * the image folder. The image_path column holds a bare name in the first case and the full path in
 * the second, and is_registered and unregister_image compare it as exact text.
 */
#include "core/detection/report_attachment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/store/files.h"
#include "core/store/paths.h"

namespace report_attachment {

QString file_name(qint64 patient_id, const QString& stamp, const QString& extension) {
  // Stamp and extension go in with one arg call, so a percent sign in the extension is not taken
  // for a placeholder.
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
  // A stamp that cannot be read as a time cannot be counted on from, so its name is returned
  // without asking `taken`.
  if (!t.isValid()) return name;
  while (taken(name)) {
    // Calendar arithmetic carries over: a stamp ending in 235959 continues at 000000 of the next
    // day. The loop ends only once `taken` answers false.
    t = t.addSecs(1);
    name = file_name(patient_id, t.toString(format), extension);
  }
  return name;
}

std::optional<store::PictureRow> latest_image(qint64 patient_id) {
  const store::Records rows = store::query(
      QStringLiteral(
          "SELECT id, patient_id, image_path FROM report_images WHERE patient_id=? ORDER BY id DESC LIMIT 1"),
      {patient_id});
  if (rows.empty()) return std::nullopt;
  return store::picture_row(store::PictureTable::ReportImages, rows.front());
}

bool is_registered(const QString& path) {
  return !store::query(QStringLiteral("SELECT id FROM report_images WHERE image_path=? LIMIT 1"), {path}).empty();
}

qint64 register_image(qint64 patient_id, const QString& path, const QString& date, const store::PictureData& picture) {
  qint64 id = 0;
  store::transaction([&](store::Connection& c) {
    // The insert comes first because the picture is stored under the id it yields.
    id = c.execute(QStringLiteral("INSERT INTO report_images (patient_id, image_path, created_at) VALUES (?, ?, ?)"),
                   {patient_id, path, date});
    store::put_picture(c, store::PictureTable::ReportImages, id, picture);
  });
  return id;
}

store::PictureRow attach_image(qint64 patient_id, const QString& source, const QString& date,
                               const store::ThumbnailMaker& thumbnail) {
  const QString extension = store::file_extension(source);
  if (store::pictures_in_database()) {
    const store::PictureData data = store::read_upload(source, thumbnail);
    // No file is made in this branch, so the registered rows alone decide whether a name is in
    // use.
    const QString name = unique_file_name(patient_id, store::compact_stamp(), extension, is_registered);
    return {store::PictureTable::ReportImages, register_image(patient_id, name, date, data), patient_id, name};
  }
  const QString dir = store::image_dir();
  if (!store::make_private_dir(dir))
    throw std::runtime_error(QStringLiteral("无法创建文件夹 %1").arg(dir).toStdString());
  // A name no earlier upload holds, neither as a file nor as a registered row.
  const auto taken = [&](const QString& name) {
    const QString full = QDir(dir).filePath(name);
    // Both checks are needed: unregister_image deletes the row and leaves the file, and a row can
    // outlive its file. The full path is compared because that is what the rows hold here.
    return QFileInfo::exists(full) || is_registered(full);
  };
  const QString dst = QDir(dir).filePath(unique_file_name(patient_id, store::compact_stamp(), extension, taken));
  QFile in(source);
  // The source is read completely before anything is written, so an unreadable one throws with
  // neither copy nor row made.
  if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error(in.errorString().toStdString());
  const QByteArray bytes = in.readAll();
  in.close();
  // Written whole or not at all, synced, and readable by the owner only:
  // a failed copy leaves no half file behind.
  store::write_file_durably(dst, bytes);
  // Keep the source's modification time, as a file copy does.
  QFile copy(dst);
  // Setting the time is optional: if the copy cannot be reopened, it keeps its own time and the
  // attachment goes on.
  if (copy.open(QIODevice::ReadWrite)) {
    copy.setFileTime(QFileInfo(source).lastModified(), QFileDevice::FileModificationTime);
    copy.close();
  }
  // Registering comes last, so a failed write throws before any row names the file.
  return {store::PictureTable::ReportImages, register_image(patient_id, dst, date), patient_id, dst};
}

void unregister_image(std::optional<qint64> patient_id, const QString& path) {
  // A missing patient is bound as null, and in SQL `=` with null is not true for any row.
  store::execute(QStringLiteral("DELETE FROM report_images WHERE patient_id=? AND image_path=?"),
                 {patient_id ? QVariant(*patient_id) : QVariant(), path});
}

}  // namespace report_attachment
