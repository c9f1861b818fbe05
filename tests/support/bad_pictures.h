#pragma once
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QtEndian>

// Picture files that are not what they claim: cut short, or with a header
// that asks for far more pixels than the data holds (decompression bombs).
namespace bad_pictures {

inline QImage scene(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, w, h);
  g.setColorAt(0, QColor(200, 60, 40));
  g.setColorAt(1, QColor(30, 90, 220));
  p.fillRect(img.rect(), g);
  p.setBrush(QColor(250, 240, 30));
  p.drawEllipse(QPoint(w / 2, h / 2), w / 5, h / 5);
  return img;
}

inline QByteArray encoded(const QImage& img, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, format, 90);
  return bytes;
}

inline quint32 crc32(const QByteArray& bytes) {
  quint32 c = 0xFFFFFFFFu;
  for (const char ch : bytes) {
    c ^= static_cast<unsigned char>(ch);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// A small real PNG whose header claims w × h pixels (its CRC mended).
inline QByteArray png_claiming(int w, int h) {
  QByteArray png = encoded(scene(64, 48), "PNG");
  const qsizetype ihdr = png.indexOf("IHDR");
  qToBigEndian<quint32>(quint32(w), png.data() + ihdr + 4);
  qToBigEndian<quint32>(quint32(h), png.data() + ihdr + 8);
  qToBigEndian<quint32>(crc32(png.mid(ihdr, 17)), png.data() + ihdr + 17);
  return png;
}

// A small real JPEG whose frame header claims w × h pixels.
inline QByteArray jpeg_claiming(int w, int h) {
  QByteArray jpg = encoded(scene(64, 48), "JPEG");
  const qsizetype sof = jpg.indexOf("\xFF\xC0");
  qToBigEndian<quint16>(quint16(h), jpg.data() + sof + 5);
  qToBigEndian<quint16>(quint16(w), jpg.data() + sof + 7);
  return jpg;
}

inline QByteArray cut(const QByteArray& bytes) { return bytes.left(bytes.size() / 2); }

}  // namespace bad_pictures
