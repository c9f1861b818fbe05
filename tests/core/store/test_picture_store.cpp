// Pictures kept by the store: files on SQLite; on the server bytes in their
// rows with their SHA-256 and thumbnail, read through the local cache.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include "core/archive/archive_logic.h"
#include "core/archive/patient_records.h"
#include "core/store/data_lock.h"
#include "core/store/db.h"
#include "core/store/files.h"
#include "core/store/paths.h"
#include "core/store/picture_cache.h"
#include "core/store/picture_store.h"
#include "support/temp_home.h"

using namespace store;

namespace {

QByteArray noise(int n, quint32 seed) {
  QByteArray b(n, Qt::Uninitialized);
  QRandomGenerator g(seed);
  for (char& c : b) c = char(g.generate() & 0xFF);
  return b;
}

void write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
}

QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A stand-in for the display layer's thumbnail: what the store keeps is
// what the maker gave.
QByteArray fake_thumbnail(const QByteArray& bytes) { return "thumb:" + bytes.left(8).toHex(); }

class PictureStore : public SeededHome {
 protected:
  void SetUp() override {
    SeededHome::SetUp();
    patient = execute("INSERT INTO patients (patient_no, name) VALUES ('M1', '甲')");
  }
  // Uploads `bytes` as an archive picture of the patient the way the
  // archive panel does; answers the row.
  PictureRow upload(const QByteArray& bytes, const QString& name = QStringLiteral("scalp.jpg")) {
    const QString source = QDir(home()).filePath(name);
    write(source, bytes);
    const archive::ArchivedPicture pic = archive::archive_picture(source, patient, fake_thumbnail);
    archive::add_image(patient, "2024-03-01", "皮肤镜", pic.path, "", pic.data);
    const qint64 id = query_integers("SELECT MAX(id) FROM images")[0];
    return picture_row(PictureTable::Images,
                       query("SELECT id, patient_id, image_path FROM images WHERE id=?", {id})[0]);
  }
  qint64 patient = 0;
};

}  // namespace

TEST_F(PictureStore, AnUploadKeepsItsBytesHashAndThumbnailWhereTheEngineKeepsPictures) {
  const QByteArray bytes = noise(300'000, 1);
  const PictureRow row = upload(bytes);
  EXPECT_EQ(read(picture_file(row)), bytes);
  const PictureSource small = thumbnail_sources({row}).front();
  if (!on_server()) {
    // A file of the image folder, read whole by the grids as before.
    EXPECT_TRUE(row.stored_path.startsWith(image_dir() + u'/'));
    EXPECT_EQ(small.file, row.stored_path);
    EXPECT_FALSE(QFileInfo::exists(cache_dir()));
    return;
  }
  EXPECT_FALSE(row.stored_path.contains(u'/'));  // a name only: no file is written
  EXPECT_FALSE(QFileInfo::exists(image_dir() + u'/' + row.stored_path));
  const auto stored = query_bytes("SELECT picture, picture_sha256, thumbnail FROM images WHERE id=?", {row.id});
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0][0], bytes);
  EXPECT_EQ(QString::fromLatin1(stored[0][1]), sha256_hex(bytes));
  EXPECT_EQ(stored[0][2], fake_thumbnail(bytes));
  EXPECT_EQ(small.bytes, fake_thumbnail(bytes));
  EXPECT_TRUE(small.file.isEmpty());
}

TEST_F(PictureStore, GridsReadThumbnailsOnlyAndOpeningFetchesOnceIntoTheCache) {
  if (!on_server()) GTEST_SKIP() << "the cache serves the database server's pictures";
  std::vector<PictureRow> rows;
  for (quint32 i = 0; i < 3; ++i) rows.push_back(upload(noise(200'000, 10 + i)));
  const quint64 before = statements_run();
  const std::vector<PictureSource> small = thumbnail_sources(rows);
  EXPECT_EQ(statements_run() - before, 1u);  // one statement for the whole page
  for (const PictureSource& s : small) EXPECT_TRUE(s.bytes.startsWith("thumb:"));
  EXPECT_FALSE(QFileInfo::exists(cache_dir()));  // no full picture came over

  const QString file = picture_file(rows[1]);
  EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(cache_dir()).absoluteFilePath());
  EXPECT_EQ(QFileInfo(file).fileName(), sha256_hex(read(file)));
  EXPECT_EQ(QFileInfo(file).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
  const quint64 hit = statements_run();
  EXPECT_EQ(picture_file(rows[1]), file);
  EXPECT_EQ(statements_run() - hit, 1u);  // the hash only: the bytes come from the cache

  // A damaged entry and a missing one are fetched again and checked.
  const QByteArray good = read(file);
  write(file, "damaged");
  EXPECT_EQ(read(picture_file(rows[1])), good);
  ASSERT_TRUE(QDir(cache_dir()).removeRecursively());
  EXPECT_EQ(read(picture_file(rows[1])), good);

  // Bytes on the server that do not match their hash are never handed out.
  execute("UPDATE images SET picture = ? WHERE id = ?", {noise(1000, 99), rows[2].id});
  try {
    picture_file(rows[2]);
    ADD_FAILURE() << "a picture that fails its hash was handed out";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("影像数据校验失败"), std::string::npos) << e.what();
  }
  EXPECT_EQ(QDir(cache_dir()).entryList(QDir::Files).size(), 1);

  // A row of another patient is never read through a forged row.
  PictureRow foreign = rows[0];
  foreign.patient_id = patient + 1;
  EXPECT_TRUE(picture_file(foreign).isEmpty());
}

TEST_F(PictureStore, TheCacheDropsTheEntriesUsedLongestAgoToStayWithinItsBound) {
  // Independent of the engine: the cache is files. The workstation's lock
  // in the folder is no picture and stays.
  ASSERT_TRUE(make_private_dir(cache_dir()));
  write(cache_lock_path(), "lock");
  std::vector<QString> entries;
  for (quint32 i = 0; i < 4; ++i) {
    const QByteArray b = noise(1000, 50 + i);
    entries.push_back(cache_picture(sha256_hex(b), b, 3500));
    // Times of use a minute apart, the first oldest.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000 + 60 * time_t(i), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(entries.back()).constData(), times, 0), 0);
  }
  // Three fit; reading the second renews it, so the third is the oldest next.
  EXPECT_FALSE(QFileInfo::exists(entries[0]));
  EXPECT_EQ(touched(cached_entry(QFileInfo(entries[1]).fileName())), entries[1]);
  const QByteArray big = noise(2000, 60);
  const QString newest = cache_picture(sha256_hex(big), big, 3500);
  EXPECT_TRUE(QFileInfo::exists(newest));
  EXPECT_TRUE(QFileInfo::exists(entries[1]));
  EXPECT_FALSE(QFileInfo::exists(entries[2]));
  EXPECT_FALSE(QFileInfo::exists(entries[3]));
  // A new entry larger than the bound still stays: it is the one asked for.
  const QByteArray huge = noise(5000, 61);
  const QString last = cache_picture(sha256_hex(huge), huge, 3500);
  EXPECT_EQ(QDir(cache_dir()).entryList(QDir::Files),
            QStringList({QFileInfo(last).fileName(), QFileInfo(cache_lock_path()).fileName()}));
  // Names that are no SHA-256 never become paths.
  EXPECT_THROW(cache_picture("../../etc/x", big, 3500), FileError);
  EXPECT_TRUE(cached_entry("../hair_management.db").isEmpty());
}

TEST_F(PictureStore, DeletingAPictureOrItsPatientTakesTheBytesWithTheRow) {
  const PictureRow kept = upload(noise(50'000, 3));
  const PictureRow gone = upload(noise(50'000, 4), QStringLiteral("second.jpg"));
  archive::delete_image_row(gone.id);
  EXPECT_EQ(query_integers("SELECT id FROM images"), std::vector<qint64>{kept.id});
  if (on_server()) {
    EXPECT_TRUE(picture_file(gone).isEmpty());
    archive::delete_patient(patient);
    EXPECT_EQ(query_integers("SELECT COUNT(*) FROM images")[0], 0);
  }
}

namespace {

// Sets the file's time of modification; its time of change moves on.
void set_mtime(const QString& file, const struct timespec& mtime) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, mtime};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
}

struct timespec mtime_of(const QString& file) {
  struct stat st {};
  EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
  return st.st_mtim;
}

// `bytes` with the byte at `at` changed.
QByteArray flipped(QByteArray bytes, qsizetype at) {
  bytes[at] = char(bytes[at] ^ 0x5A);
  return bytes;
}

// The file system stamps times from a clock that moves in ticks of a few
// milliseconds: a change right after the last one can carry its time.
void next_tick() { QThread::msleep(20); }

}  // namespace

TEST_F(PictureStore, AFilesKeptThumbnailIsLookedUpByWhatTheFileIsNow) {
  ASSERT_TRUE(make_private_dir(image_dir()));
  const QString file = QDir(image_dir()).filePath(QStringLiteral("p%1_1.jpg").arg(patient));
  const QByteArray first = noise(5000, 70), second = noise(5000, 71);  // of one size
  write(file, first);
  const QString entry = thumbnail_entry(file);
  EXPECT_EQ(QFileInfo(entry).absolutePath(), QFileInfo(cache_dir()).absoluteFilePath());
  EXPECT_TRUE(entry.endsWith(".thumb"));
  EXPECT_EQ(thumbnail_entry(file), entry);  // a file left alone keeps its entry
  EXPECT_TRUE(thumbnail_entry(file + "-missing").isEmpty());
  EXPECT_TRUE(thumbnail_entry(image_dir()).isEmpty());

  // Replaced with bytes of the same size and its old time of modification
  // set back: written over in place, and renamed over from another file.
  const struct timespec old = mtime_of(file);
  next_tick();
  write(file, second);
  set_mtime(file, old);
  const QString rewritten = thumbnail_entry(file);
  EXPECT_NE(rewritten, entry);
  const QString other = QDir(image_dir()).filePath(QStringLiteral("incoming"));
  write(other, first);
  set_mtime(other, old);
  ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData()), 0);
  EXPECT_NE(thumbnail_entry(file), rewritten);
  EXPECT_NE(thumbnail_entry(file), entry);
}

TEST_F(PictureStore, AKeptThumbnailReadsBackWholeOrNotAtAll) {
  ASSERT_TRUE(make_private_dir(image_dir()));
  const QString file = QDir(image_dir()).filePath(QStringLiteral("p%1_1.jpg").arg(patient));
  write(file, noise(5000, 80));
  const QString entry = thumbnail_entry(file);
  const KeptThumbnail made{{4000, 3000}, noise(20'000, 81)};
  keep_thumbnail(entry, made);
  const KeptThumbnail back = kept_thumbnail(entry);
  EXPECT_EQ(back.original, made.original);
  EXPECT_EQ(back.jpeg, made.jpeg);
  EXPECT_EQ(QFileInfo(entry).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);

  const QByteArray good = read(entry);
  const struct {
    const char* what;
    QByteArray bytes;
  } damaged[] = {
      {"cut short", good.left(good.size() - 100)}, {"one byte of the picture changed", flipped(good, good.size() - 10)},
      {"its size changed", flipped(good, 33)},     {"emptied", QByteArray()},
      {"shorter than its header", good.left(20)},
  };
  for (const auto& d : damaged) {
    write(entry, d.bytes);
    EXPECT_TRUE(kept_thumbnail(entry).empty()) << d.what;
    EXPECT_FALSE(QFileInfo::exists(entry)) << d.what << ": a damaged entry is removed";
  }
  // Only entries of the cache's own names are read or written.
  EXPECT_THROW(keep_thumbnail(QDir(image_dir()).filePath("p1_2.jpg"), made), FileError);
  EXPECT_THROW(keep_thumbnail(entry, {{}, made.jpeg}), FileError);
  EXPECT_TRUE(kept_thumbnail(file).empty());
  EXPECT_TRUE(QFileInfo::exists(file));
}

TEST_F(PictureStore, AFileRowsGridSourceNamesItsKeptThumbnailOnBothEngines) {
  // A row naming a file of the image folder, as SQLite keeps every picture
  // and the server a workstation's picture from before it kept bytes.
  ASSERT_TRUE(make_private_dir(image_dir()));
  const QString file = QDir(image_dir()).filePath(QStringLiteral("p%1_1.jpg").arg(patient));
  write(file, noise(5000, 90));
  const qint64 id = execute(
      "INSERT INTO images (patient_id, visit_date, image_type, image_path, note) VALUES (?, '2024-03-01', '皮肤镜', ?, "
      "'')",
      {patient, file});
  const PictureRow row =
      picture_row(PictureTable::Images, query("SELECT id, patient_id, image_path FROM images WHERE id=?", {id})[0]);
  const PictureSource source = thumbnail_sources({row}).front();
  EXPECT_EQ(source.file, file);
  EXPECT_EQ(source.kept, thumbnail_entry(file));
  if (on_server()) {
    EXPECT_TRUE(thumbnail_sources({upload(noise(5000, 91))}).front().kept.isEmpty());
  }

  // Removing the picture's file removes its kept thumbnail.
  keep_thumbnail(source.kept, {{64, 48}, "jpeg"});
  archive::delete_image_row(id);
  EXPECT_EQ(remove_image_file(row.stored_path, patient), ImageRemoval::Removed);
  EXPECT_FALSE(QFileInfo::exists(source.kept));
  EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(PictureStore, KeptThumbnailsCountTowardsTheCachesBoundAndGoFirstWhenOldest) {
  ASSERT_TRUE(make_private_dir(image_dir()));
  const QString file = QDir(image_dir()).filePath(QStringLiteral("p%1_1.jpg").arg(patient));
  write(file, noise(5000, 100));
  const QString entry = thumbnail_entry(file);
  keep_thumbnail(entry, {{4000, 3000}, noise(1500, 101)});
  set_mtime(entry, {1'700'000'000, 0});
  const QByteArray picture = noise(1000, 102);
  const QString cached = cache_picture(sha256_hex(picture), picture, 3000);
  EXPECT_TRUE(QFileInfo::exists(entry));  // 2,540 bytes of 3,000
  const QByteArray more = noise(1000, 103);
  cache_picture(sha256_hex(more), more, 3000);
  EXPECT_FALSE(QFileInfo::exists(entry));  // the oldest went
  EXPECT_TRUE(QFileInfo::exists(cached));
}
