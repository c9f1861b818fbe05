/*
 * Paints photos from a seed, saves them in parallel, and measures or clears files on disk. A photo
 * is built in layers: a gradient, hairs, then noise written straight into the pixels. The file's
 * index is its seed, so a worker needs nothing from the others.
 */
#include "photos.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QtConcurrent>
#include <cstdint>

namespace bench {
namespace {

// A small fast generator; the photos need no statistical quality.
struct XorShift {
  // Must not be zero, as zero only gives zero again. photo() multiplies seed + 1 by an odd
  // constant, so seed 0 also starts non-zero.
  uint64_t s;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return uint32_t(s >> 32);
  }
};

QImage photo(int seed) {
  QImage img(4000, 3000, QImage::Format_RGB32);
  QPainter p(&img);
  QRadialGradient g(1800 + seed * 13, 1400, 2600);
  g.setColorAt(0, QColor(214, 170, 140));
  g.setColorAt(1, QColor(120, 82, 64));
  p.fillRect(img.rect(), g);
  XorShift rnd{0x9E3779B97F4A7C15ull * uint64_t(seed + 1)};
  // Hairs: short dark strokes of varying width and direction.
  for (int i = 0; i < 2500; ++i) {
    const int x = int(rnd.next() % 4000), y = int(rnd.next() % 3000);
    p.setPen(QPen(QColor(40 + int(rnd.next() % 30), 28, 22), 2 + rnd.next() % 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(x, y, x + int(rnd.next() % 160) - 80, y + int(rnd.next() % 160) - 80);
  }
  p.end();
  // Sensor noise on every channel.
  for (int y = 0; y < img.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      const uint32_t r = rnd.next();
      // -8 to 8, shared by the three channels; each then adds -4 to 3 from bits of its own. Red
      // 214 with n = 8 and bits 7 becomes 214 + 8 + 3 = 225.
      const int n = int(r % 17) - 8;
      auto ch = [&](int v, int shift) { return std::clamp(v + n + int((r >> shift) & 7) - 4, 0, 255); };
      line[x] = qRgb(ch(qRed(line[x]), 8), ch(qGreen(line[x]), 12), ch(qBlue(line[x]), 16));
    }
  }
  return img;
}

}  // namespace

QStringList write_photos(const QString& dir, const QString& prefix, int count) {
  QDir().mkpath(dir);
  QStringList paths;
  for (int i = 0; i < count; ++i)
    paths << QDir(dir).filePath(QStringLiteral("%1%2.jpg").arg(prefix).arg(i, 2, 10, QLatin1Char('0')));
  QList<int> seeds;
  for (int i = 0; i < count; ++i) seeds << i;
  // Blocks until the last worker is done, so the workers may refer to `paths`, which is complete
  // by now.
  QtConcurrent::blockingMap(seeds, [&](int i) { photo(i).save(paths[i], "JPG", 90); });
  return paths;
}

// A megabyte is 1,000,000 bytes here; an empty list gives 0 instead of dividing by zero.
double mean_megabytes(const QStringList& paths) {
  double sum = 0;
  for (const QString& p : paths) sum += double(QFileInfo(p).size());
  return paths.isEmpty() ? 0 : sum / paths.size() / 1e6;
}

// A missing cache folder lists nothing and gives 0; a file that can't be removed isn't counted.
int drop_kept_thumbnails(const QString& data_dir) {
  QDir cache(QDir(data_dir).filePath(QStringLiteral("cache")));
  int dropped = 0;
  for (const QString& name : cache.entryList({QStringLiteral("*.thumb")}, QDir::Files))
    dropped += cache.remove(name) ? 1 : 0;
  return dropped;
}

}  // namespace bench
