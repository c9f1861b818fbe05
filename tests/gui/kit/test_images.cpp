#include <gtest/gtest.h>
#include <QColor>
#include <QImage>
#include <cmath>

#include "gui/kit/images.h"

namespace {

// A grey-level ramp image with a step from `lo` to `hi` in its middle.
QImage step(int w, int h, int lo, int hi, QImage::Format format = QImage::Format_RGB32) {
  QImage img(w, h, format);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int v = x < w / 2 ? lo : hi;
      img.setPixelColor(x, y, QColor(v, v, v));
    }
  return img;
}

std::pair<int, int> green_range(const QImage& img) {
  int lo = 255, hi = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const int g = qGreen(img.pixel(x, y));
      lo = std::min(lo, g);
      hi = std::max(hi, g);
    }
  return {lo, hi};
}

double mean_abs_diff(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * a.width() * a.height());
}

TEST(Lanczos, ExactSizesAndConstantImagesStayConstant) {
  const QSize sizes[] = {{37, 11}, {200, 150}, {1, 1}, {640, 3}};
  for (QImage::Format f : {QImage::Format_RGB32, QImage::Format_ARGB32}) {
    QImage src(123, 77, f);
    src.fill(f == QImage::Format_ARGB32 ? QColor(40, 120, 200, 128) : QColor(40, 120, 200));
    for (QSize s : sizes) {
      const QImage out = ui::lanczos_resize(src, s);
      ASSERT_EQ(out.size(), s);
      EXPECT_EQ(out.format(), f);
      // Compared premultiplied: that is the form the filter works in, and
      // un-premultiplying a half-transparent colour may move it by one.
      const QImage got = out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
      const QRgb want = src.convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(0, 0);
      for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) ASSERT_EQ(got.pixel(x, y), want) << x << "," << y;
    }
  }
  EXPECT_TRUE(ui::lanczos_resize(QImage(), {10, 10}).isNull());
  EXPECT_TRUE(ui::lanczos_resize(QImage(5, 5, QImage::Format_RGB32), {0, 10}).isNull());
}

TEST(Lanczos, TwoPixelsToOneIsTheirMean) {
  QImage src(2, 1, QImage::Format_RGB32);
  src.setPixel(0, 0, qRgb(10, 0, 255));
  src.setPixel(1, 0, qRgb(200, 100, 0));
  const QImage out = ui::lanczos_resize(src, {1, 1});
  EXPECT_EQ(out.pixel(0, 0), qRgb(105, 50, 128));
}

TEST(Lanczos, StepEdgeRingsWhereBilinearDoesNot) {
  const QImage src = step(16, 4, 64, 192);
  const auto [lo, hi] = green_range(ui::lanczos_resize(src, {64, 4}));
  EXPECT_LT(lo, 64 - 3);   // undershoot before the edge
  EXPECT_GT(hi, 192 + 3);  // overshoot after it
  const auto [blo, bhi] = green_range(src.scaled(64, 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  EXPECT_GE(blo, 64);
  EXPECT_LE(bhi, 192);

  // Symmetric input, symmetric output.
  const QImage mirrored = ui::lanczos_resize(src.mirrored(true, false), {64, 4}).mirrored(true, false);
  EXPECT_EQ(mean_abs_diff(mirrored, ui::lanczos_resize(src, {64, 4})), 0.0);
}

TEST(Lanczos, ShrinkingAveragesFineDetail) {
  // Alternating black and white columns, shrunk by 4: every input column is
  // weighed in, so the result is an even grey (a point sampler would give
  // black or white).
  QImage src(64, 8, QImage::Format_RGB32);
  for (int x = 0; x < 64; ++x)
    for (int y = 0; y < 8; ++y) src.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  const auto [lo, hi] = green_range(ui::lanczos_resize(src, {16, 2}).copy(2, 0, 12, 2));
  EXPECT_GE(lo, 120);
  EXPECT_LE(hi, 135);
}

TEST(Lanczos, TransparentNeighboursDoNotDarkenColour) {
  QImage src(8, 8, QImage::Format_ARGB32);
  src.fill(Qt::transparent);
  for (int y = 0; y < 8; ++y)
    for (int x = 4; x < 8; ++x) src.setPixelColor(x, y, QColor(255, 0, 0));
  const QImage out = ui::lanczos_resize(src, {4, 4});
  const QColor edge = out.pixelColor(2, 2);  // half covered
  ASSERT_GT(edge.alpha(), 0);
  EXPECT_GE(edge.red(), 250);
  EXPECT_LE(edge.green(), 3);
}

}  // namespace
