#include "gui/pictures/picture.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <algorithm>

#include "core/pictures/picture_rules.h"
#include "gui/kit/images.h"

namespace pictures {

namespace {

bool rotated(const QImageReader& r) { return r.transformation() & QImageIOHandler::TransformationRotate90; }

// A reader with the orientation applied and the program's memory limit.
void prepare(QImageReader& reader) {
  reader.setAutoTransform(true);
  reader.setAllocationLimit(DECODE_LIMIT_MB);
}

// The decoded size asked of a JPEG reader for `target` (in the file's own
// orientation), or an invalid size where the reader cannot shrink.
QSize shrunk_decode(QImageReader& reader, QSize raw, QSize raw_target) {
  const int k = decode_reduction(raw, raw_target);
  // Only JPEG shrinks while decoding (by whole eighths, exactly to these
  // rounded-up sides); other readers would scale with their own bilinear or
  // nearest filter, which the Lanczos pass replaces.
  if (k == 1 || reader.format() != "jpeg" || !reader.supportsOption(QImageIOHandler::ScaledSize)) return {};
  return {(raw.width() + k - 1) / k, (raw.height() + k - 1) / k};
}

// The JPEG quality of a thumbnail: no visible loss at gallery sizes.
constexpr int THUMBNAIL_QUALITY = 85;

// Reads one picture through `reader`, fitted into `box`.
Picture load_from(QImageReader& reader, const QString& file, QSize box) {
  Picture out;
  out.file = file;
  prepare(reader);
  const QSize raw = reader.size();
  QSize target;
  if (raw.isValid()) {
    const bool turn = rotated(reader);
    out.original = turn ? raw.transposed() : raw;
    target = box.isValid() ? fit_within(out.original, box) : out.original;
    if (const QSize decode = shrunk_decode(reader, raw, turn ? target.transposed() : target); decode.isValid())
      reader.setScaledSize(decode);
  }
  QImage img = reader.read();
  if (img.isNull()) {
    out.error = reader.errorString();
    return out;
  }
  if (!raw.isValid()) {
    // A reader that could not tell the size before decoding.
    out.original = img.size();
    target = box.isValid() ? fit_within(out.original, box) : out.original;
  }
  if (!target.isValid()) {
    out.error = QStringLiteral("图像尺寸无效");
    return out;
  }
  out.image = img.size() == target ? std::move(img) : ui::lanczos_resize(img, target);
  if (out.image.isNull()) out.error = QStringLiteral("图像缩放失败");
  return out;
}

}  // namespace

Picture load_file(const QString& file, QSize box) {
  if (file.isEmpty()) return {};
  QImageReader reader(file);
  return load_from(reader, file, box);
}

Picture load_source(const store::PictureSource& source, QSize box) {
  if (source.bytes.isEmpty()) return load_file(source.file, box);
  QBuffer buffer;
  buffer.setData(source.bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  return load_from(reader, QStringLiteral("<thumbnail>"), box);
}

Picture load_picture(const store::PictureRow& row, QSize box) {
  try {
    Picture pic;
    // Decoded while the store checks the bytes; what it answers is the
    // file the picture is kept in.
    const QString file = store::open_picture(row, [&](const QString& f, const QByteArray& bytes) {
      pic = load_source({f, bytes}, box);
    });
    if (file.isEmpty()) return {};
    pic.file = file;
    return pic;
  } catch (const std::exception& e) {
    Picture out;
    out.file = row.stored_path;
    out.error = QString::fromUtf8(e.what());
    return out;
  }
}

QByteArray make_thumbnail(const QByteArray& bytes) {
  const QImage image = load_source({QString(), bytes}, QSize(store::THUMBNAIL_SIDE, store::THUMBNAIL_SIDE)).image;
  if (image.isNull()) return {};
  QByteArray jpeg;
  QBuffer out(&jpeg);
  out.open(QIODevice::WriteOnly);
  // A picture with transparency is laid on white, as the gallery shows it.
  QImage flat(image.size(), QImage::Format_RGB32);
  flat.fill(Qt::white);
  QPainter(&flat).drawImage(0, 0, image);
  if (!flat.save(&out, "JPEG", THUMBNAIL_QUALITY)) return {};
  return jpeg;
}

std::optional<QString> upload_refusal(const QString& file) {
  const QString refusal = QStringLiteral("所选文件不是可识别的图像");
  QImageReader reader(file);
  prepare(reader);
  const QSize raw = reader.size();
  if (!raw.isValid() || qint64(raw.width()) * raw.height() > MAX_PIXELS) return refusal;
  if (reader.format() == "jpeg") {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || !jpeg_complete(f.readAll())) return refusal;
    // Every scan is decoded, at an eighth of the size.
    if (reader.supportsOption(QImageIOHandler::ScaledSize))
      reader.setScaledSize({(raw.width() + 7) / 8, (raw.height() + 7) / 8});
  }
  if (reader.read().isNull()) return refusal;
  return std::nullopt;
}

QThreadPool& decode_pool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
    p->setThreadPriority(QThread::LowPriority);
    return p;
  }();
  return *pool;
}

}  // namespace pictures
