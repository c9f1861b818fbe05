#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>

#include "core/store/paths.h"
#include "gui/kit/images.h"
#include "gui/pictures/picture.h"
#include "support/bad_pictures.h"
#include "support/temp_home.h"

namespace {

class Pictures : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    ASSERT_TRUE(store::make_private_dir(store::image_dir()));
  }
  // Writes `bytes` under `name` in the image folder; returns the path.
  QString archived(const QString& name, const QByteArray& bytes) {
    const QString path = QDir(store::image_dir()).filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  QString outside(const QString& name, const QByteArray& bytes) {
    const QString path = QDir(home()).filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
};

// Fine detail everywhere, so that any second resampling changes pixels.
QImage noise(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  QRandomGenerator rng(7);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) line[x] = 0xFF000000u | (rng.generate() & 0xFFFFFFu);
  }
  return img;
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

TEST_F(Pictures, OneLanczosPassFromTheShrunkDecodeToTheExactFit) {
  // A 4000 × 3000 camera JPEG into the comparison's 330 × 300: decoded at an
  // eighth (500 × 375), then one pass to 330 × 247.
  const QString jpg = archived("p1_20240101000000.jpg", bad_pictures::encoded(noise(4000, 3000), "JPEG"));
  const pictures::Picture pic = pictures::load_file(store::image_file(jpg, 1), {330, 300});
  ASSERT_FALSE(pic.image.isNull()) << pic.error.toStdString();
  EXPECT_EQ(pic.original, QSize(4000, 3000));
  EXPECT_EQ(pic.image.size(), QSize(330, 247));
  QImageReader reader(jpg);
  reader.setScaledSize({500, 375});
  const QImage decoded = reader.read();
  ASSERT_EQ(decoded.size(), QSize(500, 375));
  EXPECT_EQ(pic.image.convertToFormat(QImage::Format_RGB32),
            ui::lanczos_resize(decoded, {330, 247}).convertToFormat(QImage::Format_RGB32));

  // A PNG is decoded whole and taken to the fit in one pass; a small one is
  // shown as it is.
  const QImage source = noise(400, 200);
  const QString png = archived("p1_20240101000001.png", bad_pictures::encoded(source, "PNG"));
  EXPECT_EQ(pictures::load_file(store::image_file(png, 1), {100, 100}).image, ui::lanczos_resize(source, {100, 50}));
  EXPECT_EQ(pictures::load_file(store::image_file(png, 1), {1000, 1000}).image.convertToFormat(QImage::Format_RGB32),
            source);
  EXPECT_EQ(pictures::load_file(store::image_file(png, 1), {}).image.size(), QSize(400, 200));
}

TEST_F(Pictures, JpegDecodedSmallerLooksLikeTheFullResample) {
  const QString jpg = archived("p1_20240101000000.jpg", bad_pictures::encoded(bad_pictures::scene(1000, 750), "JPEG"));
  const QImage fast = pictures::load_file(jpg, {100, 100}).image;
  ASSERT_EQ(fast.size(), QSize(100, 75));
  const QImage full = ui::lanczos_resize(QImage(jpg), {100, 75});
  EXPECT_LT(mean_abs_diff(fast.convertToFormat(QImage::Format_RGB32), full.convertToFormat(QImage::Format_RGB32)), 3.0);
}

TEST_F(Pictures, MissingUnreadableAndForeignFiles) {
  const QByteArray picture = bad_pictures::encoded(bad_pictures::scene(40, 30), "PNG");
  archived("p2_20240101000000.png", picture);
  archived("p1_20240101000009.png", "not an image");
  QDir(store::data_dir()).mkdir("images2");
  const QString sibling = QDir(store::data_dir()).filePath("images2/p1_20240101000003.png");
  QFile f(sibling);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(picture);
  f.close();
  const struct {
    const char* what;
    QString stored;
    qint64 patient;
    bool missing;
    bool shown;
  } cases[] = {
      {"another patient's file through the name", "/old/images/p2_20240101000000.png", 1, true, false},
      {"the same file from its own patient's row", "/old/images/p2_20240101000000.png", 2, false, true},
      {"a sibling folder that only begins like the image folder", sibling, 1, true, false},
      {"a file outside", outside("p1_20240101000004.png", picture), 1, true, false},
      {"no such file", QDir(store::image_dir()).filePath("p1_20240101000005.png"), 1, true, false},
      {"not a picture", QDir(store::image_dir()).filePath("p1_20240101000009.png"), 1, false, false},
  };
  for (const auto& c : cases) {
    const pictures::Picture pic = pictures::load_file(store::image_file(c.stored, c.patient), {100, 100});
    EXPECT_EQ(pic.missing(), c.missing) << c.what;
    EXPECT_EQ(!pic.image.isNull(), c.shown) << c.what;
    EXPECT_EQ(pic.error.isEmpty(), c.missing || c.shown) << c.what;  // an unreadable file says why
  }
}

TEST_F(Pictures, UploadsMustDecodeWholeAndWithinTheLimits) {
  using namespace bad_pictures;
  const QByteArray jpg = encoded(scene(640, 480), "JPEG");
  const QByteArray png = encoded(scene(640, 480), "PNG");
  const struct {
    const char* what;
    QByteArray bytes;
    bool refused;
  } cases[] = {
      {"a JPEG", jpg, false},
      {"a PNG", png, false},
      {"a JPEG with a phone's trailer", jpg + QByteArray(4096, 'x'), false},
      {"a cut-short JPEG", cut(jpg), true},
      {"a cut-short PNG", cut(png), true},
      {"a PNG claiming 20000 x 20000", png_claiming(20000, 20000), true},
      {"a JPEG claiming 65000 x 65000", jpeg_claiming(65000, 65000), true},
      {"text named like a picture", "only text", true},
      {"an empty file", QByteArray(), true},
  };
  for (const auto& c : cases) {
    const auto refusal = pictures::upload_refusal(outside(QStringLiteral("upload"), c.bytes));
    EXPECT_EQ(refusal.has_value(), c.refused) << c.what;
    if (refusal) {
      EXPECT_EQ(*refusal, QStringLiteral("所选文件不是可识别的图像")) << c.what;
    }
  }
}

}  // namespace

TEST_F(Pictures, ThumbnailsAreUprightJpegsOfTheLongestSideAndNothingForNoPicture) {
  const struct {
    const char* what;
    QImage image;
    const char* format;
    QSize want;
  } cases[] = {
      {"a landscape camera photo", bad_pictures::scene(4000, 3000), "JPEG", {400, 300}},
      {"a portrait one", bad_pictures::scene(1500, 2000), "JPEG", {300, 400}},
      {"a small PNG is kept at its size", bad_pictures::scene(120, 80), "PNG", {120, 80}},
  };
  for (const auto& c : cases) {
    const QByteArray bytes = bad_pictures::encoded(c.image, c.format);
    const QByteArray thumb = pictures::make_thumbnail(bytes);
    ASSERT_TRUE(thumb.startsWith("\xFF\xD8")) << c.what;  // a JPEG
    const QImage back = QImage::fromData(thumb, "JPEG");
    EXPECT_EQ(back.size(), c.want) << c.what;
    // The same picture: close to the one fitted from the original.
    const QImage fitted = pictures::load_source({QString(), bytes}, {400, 400}).image;
    EXPECT_LT(mean_abs_diff(back.convertToFormat(QImage::Format_RGB32), fitted.convertToFormat(QImage::Format_RGB32)),
              4.0)
        << c.what;
  }
  EXPECT_TRUE(pictures::make_thumbnail("not a picture").isEmpty());
  EXPECT_TRUE(pictures::make_thumbnail(bad_pictures::png_claiming(20000, 20000)).isEmpty());
}
