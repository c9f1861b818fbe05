#include <gtest/gtest.h>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "gui/kit/images.h"
#include "support/temp_home.h"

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

TEST(FitSize, ShrinksKeepingProportionsNeverEnlarges) {
  struct Case {
    QSize image, box, expected;
  };
  const Case cases[] = {
      {{1000, 500}, {200, 200}, {200, 100}},  {{100, 50}, {400, 400}, {100, 50}},  // never enlarged
      {{333, 1000}, {100, 100}, {33, 100}},                                        // whole parts
      {{1, 1000}, {100, 100}, {1, 100}},                                           // at least 1
      {{1600, 1200}, {780, 700}, {780, 585}}, {{0, 10}, {100, 100}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::fit_size(c.image, c.box), c.expected) << c.image.width();
}

TEST(DecodeReduction, LargestPowerOfTwoStillAtLeastTheTarget) {
  EXPECT_EQ(ui::decode_reduction({1000, 750}, {100, 75}), 8);
  EXPECT_EQ(ui::decode_reduction({1000, 750}, {300, 225}), 2);  // a quarter, 250, would be too small
  EXPECT_EQ(ui::decode_reduction({1000, 750}, {250, 188}), 4);  // rounded up: 250 × 188 is enough
  EXPECT_EQ(ui::decode_reduction({1000, 750}, {600, 450}), 1);
  EXPECT_EQ(ui::decode_reduction({8000, 6000}, {10, 10}), 8);  // libjpeg reduces by at most 8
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

class LoadImage : public TempHome {};

TEST_F(LoadImage, ShrinksToTheExactFitAndReportsFailures) {
  const QString png = QDir(home()).filePath("wide.png");
  ASSERT_TRUE(step(400, 200, 30, 220).save(png));
  EXPECT_EQ(ui::image_file_size(png), QSize(400, 200));
  const QImage small = ui::load_image(png, {100, 100});
  EXPECT_EQ(small.size(), QSize(100, 50));
  EXPECT_EQ(ui::load_image(png, {1000, 1000}).size(), QSize(400, 200));
  EXPECT_EQ(ui::load_image(png).size(), QSize(400, 200));

  const QString junk = QDir(home()).filePath("junk.png");
  QFile f(junk);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not an image");
  f.close();
  QString error;
  EXPECT_TRUE(ui::load_image(junk, {100, 100}, &error).isNull());
  EXPECT_FALSE(error.isEmpty());
  error.clear();
  EXPECT_TRUE(ui::load_image(QDir(home()).filePath("missing.jpg"), {}, &error).isNull());
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(ui::image_file_size(junk).isValid());
}

TEST_F(LoadImage, JpegDecodedSmallerLooksLikeTheFullResample) {
  QImage photo(1000, 750, QImage::Format_RGB32);
  QPainter p(&photo);
  QLinearGradient g(0, 0, 1000, 750);
  g.setColorAt(0, QColor(200, 60, 40));
  g.setColorAt(1, QColor(30, 90, 220));
  p.fillRect(photo.rect(), g);
  p.setBrush(QColor(250, 240, 30));
  p.drawEllipse(QPoint(500, 375), 200, 150);
  p.end();
  const QString jpg = QDir(home()).filePath("photo.jpg");
  ASSERT_TRUE(photo.save(jpg, "JPEG", 95));

  const QImage fast = ui::load_image(jpg, {100, 100});
  ASSERT_EQ(fast.size(), QSize(100, 75));
  const QImage full = ui::lanczos_resize(QImage(jpg), {100, 75});
  EXPECT_LT(mean_abs_diff(fast.convertToFormat(QImage::Format_RGB32), full.convertToFormat(QImage::Format_RGB32)), 3.0);
}

}  // namespace
