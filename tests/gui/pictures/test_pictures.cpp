/*
 * Checks how pictures get from disk to the screen: decoding and fitting to a box, refusing foreign
 * or broken files, judging uploads, and making and keeping thumbnails. The tests write their files
 * into a temporary home, load them through a path or a source, and compare size, pixels and error
 * text. In the thumbnail tests the first load reads the file and keeps a small JPEG under an entry
 * derived from it; later loads read that entry if it is large enough. To tell which of the two was
 * read, some tests give the kept thumbnail or the new file another colour.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QThread>
#include <functional>

#include "core/store/paths.h"
#include "core/store/picture_cache.h"
#include "gui/kit/images.h"
#include "gui/pictures/picture.h"
#include "support/bad_pictures.h"
#include "support/temp_home.h"

namespace {

class Pictures : public TempHome {
 protected:
  void SetUp() override {
    // The temporary home comes first, because the image folder is created under it.
    TempHome::SetUp();
    ASSERT_TRUE(store::make_private_dir(store::image_dir()));
  }
  // Writes `bytes` under `name` in the image folder; returns the path.
  QString archived(const QString& name, const QByteArray& bytes) {
    const QString path = QDir(store::image_dir()).filePath(name);
    // The file is flushed and closed when `f` goes out of scope, so callers can read it at once.
    // Writing to an existing name truncates that file in place and keeps its inode, which the test
    // of a replaced file depends on.
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  // Writes into the home itself, not the image folder, for files that no patient's row may show
  // and for uploads.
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
  // A fixed seed, so every run compares the same pixels.
  QRandomGenerator rng(7);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) line[x] = 0xFF000000u | (rng.generate() & 0xFFFFFFu);
  }
  return img;
}

// The mean difference per colour channel, from 0 to 255: pixels that differ by 3 in red alone give
// 1.0. Both images must have the same size, as the loops follow `a` only, and must not be empty.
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
  // image_file() turns the path stored in a row, with the patient's id, into the file that may be
  // read for that patient.
  const pictures::Picture pic = pictures::load_file(store::image_file(jpg, 1), {330, 300});
  ASSERT_FALSE(pic.image.isNull()) << pic.error.toStdString();
  EXPECT_EQ(pic.original, QSize(4000, 3000));
  // 3000 × 330 / 4000 is 247.5, and the half pixel is dropped.
  EXPECT_EQ(pic.image.size(), QSize(330, 247));
  // The expected picture is built by hand from the same reduced decode. With noise as the source,
  // exact equality leaves no room for a second resampling or another decode size.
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
  // The width limits here: 400 to 100 is a quarter, so 200 becomes 50.
  EXPECT_EQ(pictures::load_file(store::image_file(png, 1), {100, 100}).image, ui::lanczos_resize(source, {100, 50}));
  EXPECT_EQ(pictures::load_file(store::image_file(png, 1), {1000, 1000}).image.convertToFormat(QImage::Format_RGB32),
            source);
  // A default box sets no limit, and the picture keeps its full size.
  EXPECT_EQ(pictures::load_file(store::image_file(png, 1), {}).image.size(), QSize(400, 200));
}

// Decoding a JPEG at reduced size trades accuracy for speed. This bounds the loss against a full
// decode followed by one resampling: on average less than 3 of 255 levels per channel.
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
  // The folder's path starts with the same characters as the image folder's, so a check by bare
  // string prefix would let it through.
  QDir(store::data_dir()).mkdir("images2");
  const QString sibling = QDir(store::data_dir()).filePath("images2/p1_20240101000003.png");
  QFile f(sibling);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(picture);
  // Closed by hand, because `f` lives until the end of the test and its bytes could still be
  // buffered when the cases read the file.
  f.close();
  // A row may carry a path from an older place: only its file name is looked up in the present
  // image folder, and only if the name belongs to the row's patient. So /old/images/p2_… is found
  // for patient 2 but missing for patient 1. A file that is there but does not decode is not
  // missing; it is the one case with an error text.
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
  // Bytes after a JPEG's end are harmless and must pass, while a file that stops early is refused
  // even if part of it could be drawn. The claimed sizes must be refused for their dimensions,
  // before anyone tries to hold such a picture in memory.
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
    // Each case overwrites the same file, whose name has no extension, so the verdict can come
    // from the content only.
    const auto refusal = pictures::upload_refusal(outside(QStringLiteral("upload"), c.bytes));
    EXPECT_EQ(refusal.has_value(), c.refused) << c.what;
    if (refusal) {
      // Whatever the cause, the user gets the same message.
      EXPECT_EQ(*refusal, QStringLiteral("所选文件不是可识别的图像")) << c.what;
    }
  }
}

}  // namespace

// The longest side is brought down to 400 px, whichever side it is, and a smaller picture is not
// enlarged: 1500 × 2000 becomes 300 × 400, while 120 × 80 stays.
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
    // JPEG data begins with the bytes FF D8; the PNG case must come out as JPEG too.
    ASSERT_TRUE(thumb.startsWith("\xFF\xD8")) << c.what;  // a JPEG
    const QImage back = QImage::fromData(thumb, "JPEG");
    EXPECT_EQ(back.size(), c.want) << c.what;
    // The same picture: close to the one fitted from the original.
    const QImage fitted = pictures::load_source({QString(), bytes, {}}, {400, 400}).image;
    EXPECT_LT(mean_abs_diff(back.convertToFormat(QImage::Format_RGB32), fitted.convertToFormat(QImage::Format_RGB32)),
              4.0)
        << c.what;
  }
  // No thumbnail is an empty array, both for bytes that do not decode and for a picture beyond the
  // size limit.
  EXPECT_TRUE(pictures::make_thumbnail("not a picture").isEmpty());
  EXPECT_TRUE(pictures::make_thumbnail(bad_pictures::png_claiming(20000, 20000)).isEmpty());
}

namespace {

// One even colour survives JPEG compression and scaling nearly unchanged, so a single pixel tells
// which picture was loaded.
QImage solid(int w, int h, QColor colour) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(colour);
  return img;
}

// Whether the picture's middle is near `colour` (JPEG moves it a little).
bool shows(const QImage& image, QColor colour) {
  // A picture that failed to load shows no colour. A negative check therefore needs a check of the
  // size beside it, or a failed load would pass.
  if (image.isNull()) return false;
  const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
  return std::abs(c.red() - colour.red()) < 12 && std::abs(c.green() - colour.green()) < 12 &&
         std::abs(c.blue() - colour.blue()) < 12;
}

// A grid's source of an archived file, as the store hands it out.
store::PictureSource grid_source(const QString& file) { return {file, {}, store::thumbnail_entry(file)}; }

}  // namespace

TEST_F(Pictures, AFilesThumbnailIsMadeOnceAndReadInsteadOfTheFileAfterwards) {
  const QString jpg = archived("p1_1.jpg", bad_pictures::encoded(bad_pictures::scene(1600, 1200), "JPEG"));
  const store::PictureSource source = grid_source(jpg);
  // The first load finds nothing kept: it shows the picture from the file and leaves a thumbnail
  // behind. 226 × 3 / 4 is 169.5, hence the height of 169.
  const pictures::Picture first = pictures::load_source(source, {226, 170});
  EXPECT_EQ(first.image.size(), QSize(226, 169));
  EXPECT_EQ(first.original, QSize(1600, 1200));
  EXPECT_EQ(first.image, pictures::load_file(jpg, {226, 170}).image);  // as shown before anything was kept
  const store::KeptThumbnail kept = store::kept_thumbnail(source.kept);
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.original, QSize(1600, 1200));
  EXPECT_EQ(QImage::fromData(kept.jpeg, "JPEG").size(), QSize(400, 300));
  // The mask drops the owner flags, which Qt reports apart from the user flags. What remains must
  // be read and write for the user and nothing for group or others.
  EXPECT_EQ(QFileInfo(source.kept).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);

  // Later showings read what is kept, at the size the file would give.
  store::keep_thumbnail(source.kept, {{1600, 1200}, bad_pictures::encoded(solid(400, 300, Qt::red), "JPEG")});
  // The last box is the limit: 1600 × 1200 fitted into 520 × 300 is 400 × 300, just what the
  // thumbnail holds.
  const struct {
    QSize box;
    QSize want;
  } boxes[] = {{{226, 170}, {226, 169}}, {{56, 56}, {56, 42}}, {{520, 300}, {400, 300}}};
  for (const auto& b : boxes) {
    const pictures::Picture again = pictures::load_source(source, b.box);
    EXPECT_EQ(again.image.size(), b.want);
    EXPECT_EQ(again.original, QSize(1600, 1200));
    EXPECT_TRUE(shows(again.image, Qt::red)) << b.box.width();
  }
  // A box the thumbnail cannot fill without enlarging it reads the file.
  const pictures::Picture large = pictures::load_source(source, {800, 800});
  EXPECT_EQ(large.image.size(), QSize(800, 600));
  EXPECT_FALSE(shows(large.image, Qt::red));
}

// Name, length, inode and modification time all stay the same, which leaves the change time as the
// trace of the new content: setting the other times back moves it forward and cannot set it.
TEST_F(Pictures, AReplacedFileNeverShowsTheThumbnailOfTheOldOne) {
  // Two pictures whose files have one size, the second written over the
  // first with its time of modification set back.
  QByteArray green = bad_pictures::encoded(solid(800, 600, Qt::green), "JPEG");
  QByteArray blue = bad_pictures::encoded(solid(800, 600, Qt::blue), "JPEG");
  // The shorter file is padded with zero bytes up to the longer one, so the sizes are equal.
  const qsizetype size = std::max(green.size(), blue.size());
  green.append(QByteArray(size - green.size(), '\0'));  // after the picture's end: ignored
  blue.append(QByteArray(size - blue.size(), '\0'));
  const QString jpg = archived("p1_1.jpg", green);
  EXPECT_TRUE(shows(pictures::load_source(grid_source(jpg), {226, 170}).image, Qt::green));
  struct stat before {};
  ASSERT_EQ(::stat(QFile::encodeName(jpg).constData(), &before), 0);
  QThread::msleep(20);  // the file system's clock moves in ticks of milliseconds
  archived("p1_1.jpg", blue);
  // UTIME_OMIT leaves the access time alone; the second entry puts back the old modification time.
  const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(jpg).constData(), times, 0), 0);
  struct stat after {};
  ASSERT_EQ(::stat(QFile::encodeName(jpg).constData(), &after), 0);
  // These two checks prove the setup. With another size or inode the replacement would be easy to
  // notice and the test would show little.
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_ino, before.st_ino);
  // The source is built again, as a grid would on its next showing, so the entry is derived from
  // the file's present state.
  EXPECT_TRUE(shows(pictures::load_source(grid_source(jpg), {226, 170}).image, Qt::blue));
}

// However the kept entry is damaged, the load must fall back to the file, show it at the right
// size and replace the entry with a good one.
TEST_F(Pictures, ADamagedKeptThumbnailIsMadeAgainFromTheFile) {
  const QString jpg = archived("p1_1.jpg", bad_pictures::encoded(solid(800, 600, Qt::green), "JPEG"));
  const store::PictureSource source = grid_source(jpg);
  const QByteArray made = bad_pictures::encoded(solid(400, 300, Qt::green), "JPEG");
  const struct {
    const char* what;
    std::function<void()> damage;
  } cases[] = {
      {"cut short", [&] { QFile(source.kept).resize(QFileInfo(source.kept).size() / 2); }},
      {"emptied", [&] { QFile(source.kept).resize(0); }},
      // Whole to its hash, but no picture: what a version with another
      // format would leave.
      {"not a picture",
       [&] {
         // Stored through the normal call, so the entry reads back as whole; only decoding it
         // reveals the fault.
         store::keep_thumbnail(source.kept, {{800, 600}, "not a JPEG"});
       }},
  };
  for (const auto& c : cases) {
    // Each round starts from a good entry, so the damage of one case cannot help or hide the next.
    store::keep_thumbnail(source.kept, {{800, 600}, made});
    c.damage();
    const pictures::Picture pic = pictures::load_source(source, {226, 170});
    EXPECT_TRUE(shows(pic.image, Qt::green)) << c.what;
    EXPECT_EQ(pic.image.size(), QSize(226, 169)) << c.what;
    const store::KeptThumbnail again = store::kept_thumbnail(source.kept);
    EXPECT_EQ(QImage::fromData(again.jpeg, "JPEG").size(), QSize(400, 300)) << c.what << ": made again";
  }
  // A file that is no picture has no thumbnail to keep.
  const QString text = archived("p1_2.jpg", "only text");
  const pictures::Picture none = pictures::load_source(grid_source(text), {226, 170});
  EXPECT_TRUE(none.image.isNull());
  EXPECT_FALSE(none.error.isEmpty());
  // A failed load must leave no entry behind.
  EXPECT_TRUE(store::kept_thumbnail(store::thumbnail_entry(text)).empty());
}
