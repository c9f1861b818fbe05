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
#include "core/store/picture_cache.h"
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

// One picture read through a reader: its own size, the size fitted into
// the box asked for, and the decoded pixels (shrunk while decoding where the
// reader can, never below what they are fitted to).
struct Decoded {
  QSize original;
  QSize target;
  QImage image;  // null when it could not be read
  QString error;
};

// Reads the picture of `reader` for `box`; with `also`, the decoded pixels
// hold its fit as well.
Decoded decode(QImageReader& reader, QSize box, QSize also = {}) {
  Decoded out;
  prepare(reader);
  const QSize raw = reader.size();
  if (raw.isValid()) {
    const bool turn = rotated(reader);
    out.original = turn ? raw.transposed() : raw;
    out.target = box.isValid() ? fit_within(out.original, box) : out.original;
    QSize wanted = out.target;
    if (const QSize other = also.isValid() ? fit_within(out.original, also) : QSize(); other.width() > wanted.width())
      wanted = other;
    if (const QSize shrunk = shrunk_decode(reader, raw, turn ? wanted.transposed() : wanted); shrunk.isValid())
      reader.setScaledSize(shrunk);
  }
  out.image = reader.read();
  if (out.image.isNull()) {
    out.error = reader.errorString();
    return out;
  }
  if (!raw.isValid()) {
    // A reader that could not tell the size before decoding.
    out.original = out.image.size();
    out.target = box.isValid() ? fit_within(out.original, box) : out.original;
  }
  if (!out.target.isValid()) {
    out.image = QImage();
    out.error = QStringLiteral("图像尺寸无效");
  }
  return out;
}

// The decoded pixels taken to their fit in one Lanczos pass.
Picture fitted(Decoded d, const QString& file) {
  Picture out;
  out.file = file;
  out.original = d.original;
  out.error = d.error;
  if (d.image.isNull()) return out;
  out.image = d.image.size() == d.target ? std::move(d.image) : ui::lanczos_resize(d.image, d.target);
  if (out.image.isNull()) out.error = QStringLiteral("图像缩放失败");
  return out;
}

// Reads one picture through `reader`, fitted into `box`.
Picture load_from(QImageReader& reader, const QString& file, QSize box) { return fitted(decode(reader, box), file); }

// A thumbnail as kept: laid on white where the picture has transparency
// (as the grids show it), as a JPEG. Empty when it cannot be encoded.
QByteArray encode_thumbnail(const QImage& image) {
  QByteArray jpeg;
  QBuffer out(&jpeg);
  out.open(QIODevice::WriteOnly);
  QImage flat(image.size(), QImage::Format_RGB32);
  flat.fill(Qt::white);
  QPainter(&flat).drawImage(0, 0, image);
  if (!flat.save(&out, "JPEG", THUMBNAIL_QUALITY)) return {};
  return jpeg;
}

// Whether a picture of `size` holds every pixel of `target` (the picture
// fitted into a box): the thumbnail serves, nothing is enlarged.
bool holds(QSize size, QSize target) { return target.width() <= size.width() && target.height() <= size.height(); }

// The picture of a file's kept thumbnail fitted into `box`, as the file
// itself would be (same size); none when the cache has no whole one, or it
// has fewer pixels than the box asks for.
std::optional<Picture> from_kept(const store::PictureSource& source, QSize box) {
  const store::KeptThumbnail kept = store::kept_thumbnail(source.kept);
  if (kept.empty()) return std::nullopt;
  const QSize target = box.isValid() ? fit_within(kept.original, box) : kept.original;
  QBuffer buffer;
  buffer.setData(kept.jpeg);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  prepare(reader);
  const QSize size = reader.size();
  if (!size.isValid() || !holds(size, target)) return std::nullopt;
  if (const QSize decode = shrunk_decode(reader, size, target); decode.isValid()) reader.setScaledSize(decode);
  QImage img = reader.read();
  if (img.isNull()) return std::nullopt;  // made again from the file
  Picture out;
  out.file = source.file;
  out.original = kept.original;
  out.image = img.size() == target ? std::move(img) : ui::lanczos_resize(img, target);
  return out;
}

// The file decoded once, for `box` and for its thumbnail, which is kept.
// The decoded pixels are the thumbnail where the JPEG decoder's shrinking
// left them within twice its side (a camera photo's eighth): the picture
// shown then is the one the file gave before anything was kept, and making
// the thumbnail costs its encoding alone.
Picture make_and_keep(const store::PictureSource& source, QSize box) {
  const QSize side(store::THUMBNAIL_SIDE, store::THUMBNAIL_SIDE);
  QImageReader reader(source.file);
  Decoded d = decode(reader, box, side);
  if (!d.image.isNull()) {
    const QImage& pixels = d.image;
    const bool near = std::max(pixels.width(), pixels.height()) <= 2 * store::THUMBNAIL_SIDE;
    const QByteArray jpeg = encode_thumbnail(near ? pixels : ui::lanczos_resize(pixels, fit_within(d.original, side)));
    try {
      if (!jpeg.isEmpty()) store::keep_thumbnail(source.kept, {d.original, jpeg});
    } catch (const std::exception&) {
      // A cache that cannot be written costs time only: the picture is shown.
    }
  }
  return fitted(std::move(d), source.file);
}

}  // namespace

Picture load_file(const QString& file, QSize box) {
  if (file.isEmpty()) return {};
  QImageReader reader(file);
  return load_from(reader, file, box);
}

Picture load_source(const store::PictureSource& source, QSize box) {
  if (source.bytes.isEmpty() && !source.kept.isEmpty()) {
    if (std::optional<Picture> kept = from_kept(source, box)) return *std::move(kept);
    return make_and_keep(source, box);
  }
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
      pic = load_source({f, bytes, {}}, box);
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
  const QImage image =
      load_source({QString(), bytes, QString()}, QSize(store::THUMBNAIL_SIDE, store::THUMBNAIL_SIDE)).image;
  return image.isNull() ? QByteArray() : encode_thumbnail(image);
}

void keep_file_thumbnail(const QString& file) {
  if (const QString entry = store::thumbnail_entry(file); !entry.isEmpty())
    make_and_keep({file, {}, entry}, QSize(store::THUMBNAIL_SIDE, store::THUMBNAIL_SIDE));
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
