#include "core/pictures/picture_rules.h"

#include <algorithm>

namespace pictures {

QSize fit_within(QSize image, QSize box) {
  if (image.width() <= 0 || image.height() <= 0 || box.width() <= 0 || box.height() <= 0) return {};
  const double scale = std::min(
      {static_cast<double>(box.width()) / image.width(), static_cast<double>(box.height()) / image.height(), 1.0});
  if (scale >= 1.0) return image;
  const auto side = [scale](int s) { return std::max(1, static_cast<int>(s * scale + 1e-9)); };
  return {side(image.width()), side(image.height())};
}

int decode_reduction(QSize raw, QSize target) {
  if (raw.isEmpty() || target.isEmpty()) return 1;
  const auto up = [](int s, int k) { return (s + k - 1) / k; };
  int k = 1;
  while (k < 8 && up(raw.width(), 2 * k) >= target.width() && up(raw.height(), 2 * k) >= target.height()) k *= 2;
  return k;
}

bool jpeg_complete(const QByteArray& bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
  qsizetype i = 2;
  while (i + 1 < n) {
    if (b[i] != 0xFF) return false;  // a segment must start with a marker
    const unsigned char marker = b[i + 1];
    if (marker == 0xFF) {  // fill byte before a marker
      ++i;
      continue;
    }
    i += 2;
    if (marker == 0xD9) return true;                                     // end of image
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (i + 1 >= n) return false;
    const qsizetype length = (qsizetype(b[i]) << 8) | b[i + 1];
    if (length < 2 || i + length > n) return false;
    i += length;
    if (marker != 0xDA) continue;
    // Entropy-coded data of a scan runs to the next marker that is neither
    // a stuffed zero nor a restart marker.
    while (i + 1 < n && !(b[i] == 0xFF && b[i + 1] != 0x00 && !(b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7))) ++i;
  }
  return false;
}

}  // namespace pictures
