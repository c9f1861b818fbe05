#include "gui/kit/images.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace ui {

namespace {

constexpr double SUPPORT = 3.0;

// One pixel's four channels, summed together (GCC and Clang vector type).
typedef float Pixel4 __attribute__((vector_size(16)));

double sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

double lanczos(double x) { return (x > -SUPPORT && x < SUPPORT) ? sinc(x) * sinc(x / SUPPORT) : 0.0; }

// Per output position: the first input index and the normalised weights.
// When shrinking, the kernel is stretched by the scale so that every input
// pixel contributes (no aliasing).
struct Weights {
  int taps = 0;
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> w;  // out × taps
};

Weights weights(int in, int out) {
  Weights r;
  const double scale = static_cast<double>(in) / out;
  const double filter_scale = std::max(scale, 1.0);
  const double support = SUPPORT * filter_scale;
  r.taps = static_cast<int>(std::ceil(support)) * 2 + 1;
  r.first.resize(static_cast<size_t>(out));
  r.count.resize(static_cast<size_t>(out));
  r.w.assign(static_cast<size_t>(out) * static_cast<size_t>(r.taps), 0.0f);
  for (int o = 0; o < out; ++o) {
    const double center = (o + 0.5) * scale;
    const int lo = std::max(static_cast<int>(std::floor(center - support + 0.5)), 0);
    const int hi = std::min(static_cast<int>(std::floor(center + support + 0.5)), in);
    const int n = std::min(hi - lo, r.taps);
    std::vector<double> k(static_cast<size_t>(std::max(n, 0)));
    double sum = 0;
    for (int i = 0; i < n; ++i) {
      k[static_cast<size_t>(i)] = lanczos((lo + i - center + 0.5) / filter_scale);
      sum += k[static_cast<size_t>(i)];
    }
    float* dst = &r.w[static_cast<size_t>(o) * static_cast<size_t>(r.taps)];
    for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(sum != 0 ? k[static_cast<size_t>(i)] / sum : 0);
    r.first[static_cast<size_t>(o)] = lo;
    r.count[static_cast<size_t>(o)] = n;
  }
  return r;
}

inline uint8_t clamp8(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

QImage lanczos_resize(const QImage& src, QSize size) {
  if (src.isNull() || size.width() <= 0 || size.height() <= 0) return {};
  const QImage::Format original = src.format();
  const bool alpha = src.hasAlphaChannel();
  const QImage in = src.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  const int iw = in.width(), ih = in.height(), ow = size.width(), oh = size.height();
  // The working formats go back to the caller's: premultiplied colour
  // becomes ARGB32 unless the source was premultiplied itself.
  const auto finish = [original, alpha](QImage img) {
    if (!alpha || original == QImage::Format_ARGB32_Premultiplied) return img;
    return img.convertToFormat(QImage::Format_ARGB32);
  };
  if (in.size() == size) return finish(in);

  // Horizontal pass: every input row to ow columns, in B, G, R, A order.
  // The four channels of a pixel are summed as one vector.
  const Weights wx = weights(iw, ow);
  std::vector<Pixel4> tmp(static_cast<size_t>(ih) * static_cast<size_t>(ow));
  std::vector<Pixel4> row_f(static_cast<size_t>(iw));
  for (int y = 0; y < ih; ++y) {
    const auto* row = reinterpret_cast<const uint8_t*>(in.constScanLine(y));
    for (int x = 0; x < iw; ++x)
      row_f[static_cast<size_t>(x)] = Pixel4{static_cast<float>(row[x * 4]), static_cast<float>(row[x * 4 + 1]),
                                             static_cast<float>(row[x * 4 + 2]), static_cast<float>(row[x * 4 + 3])};
    Pixel4* out = &tmp[static_cast<size_t>(y) * static_cast<size_t>(ow)];
    for (int o = 0; o < ow; ++o) {
      const float* k = &wx.w[static_cast<size_t>(o) * static_cast<size_t>(wx.taps)];
      const Pixel4* p = &row_f[static_cast<size_t>(wx.first[static_cast<size_t>(o)])];
      Pixel4 sum = {0, 0, 0, 0};
      for (int i = 0, n = wx.count[static_cast<size_t>(o)]; i < n; ++i) sum += k[i] * p[i];
      out[o] = sum;
    }
  }

  // Vertical pass: columns of the intermediate rows to oh rows.
  const Weights wy = weights(ih, oh);
  QImage result(ow, oh, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  std::vector<Pixel4> acc(static_cast<size_t>(ow));
  for (int o = 0; o < oh; ++o) {
    std::fill(acc.begin(), acc.end(), Pixel4{0, 0, 0, 0});
    const float* k = &wy.w[static_cast<size_t>(o) * static_cast<size_t>(wy.taps)];
    const int first = wy.first[static_cast<size_t>(o)];
    for (int i = 0, n = wy.count[static_cast<size_t>(o)]; i < n; ++i) {
      const Pixel4* line = &tmp[static_cast<size_t>(first + i) * static_cast<size_t>(ow)];
      const float ki = k[i];
      for (size_t j = 0; j < acc.size(); ++j) acc[j] += ki * line[j];
    }
    auto* dst = reinterpret_cast<uint8_t*>(result.scanLine(o));
    for (int x = 0; x < ow; ++x) {
      const Pixel4 v = acc[static_cast<size_t>(x)];
      if (alpha) {
        // Premultiplied colour can never exceed its alpha.
        const uint8_t a = clamp8(v[3]);
        dst[x * 4 + 0] = std::min(clamp8(v[0]), a);
        dst[x * 4 + 1] = std::min(clamp8(v[1]), a);
        dst[x * 4 + 2] = std::min(clamp8(v[2]), a);
        dst[x * 4 + 3] = a;
      } else {
        dst[x * 4 + 0] = clamp8(v[0]);
        dst[x * 4 + 1] = clamp8(v[1]);
        dst[x * 4 + 2] = clamp8(v[2]);
        dst[x * 4 + 3] = 255;
      }
    }
  }

  return finish(result);
}

}  // namespace ui
