// The archive's rules without a display: file names, recovery, patient
// numbers, the deletion cascade and the gallery's size rules.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>

#include <memory>
#include <vector>

#include "core/archive/archive_logic.h"
#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "support/faults.h"
#include "support/temp_home.h"

using namespace archive;

namespace {

// Exercises the archive's file naming, recovery of unregistered image files, case numbers, patient
// deletion, and the arithmetic behind the gallery, viewer and comparison windows. The store tests
// run in a temporary home with a pinned clock, so stamps and generated numbers can be written out
// in full; they prepare files and rows directly, call the archive function, then read the disk or
// tables back. One of them starts several processes on the same home to make registrations
// collide. The geometry and selection tests are plain calls with expected values and touch no
// database.
void touch(const QString& path, const QByteArray& bytes = "x") {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// The id is given rather than generated because the recovery tests need patients 1 and 12, whose
// file prefixes start alike.
qint64 add_patient(qint64 id, const QString& no) {
  return store::execute(QStringLiteral("INSERT INTO patients (id, patient_no, name) VALUES (?,?,?)"),
                        {id, no, QStringLiteral("患者%1").arg(id)});
}

// The SQL must name its result column n and return a row, as a COUNT does; the value is
// dereferenced without a check.
qint64 count(const QString& sql, const store::Params& params = {}) {
  return *store::query(sql, params).at(0).integer(QStringLiteral("n"));
}

}  // namespace

TEST(ArchiveNames, NameIsPrefixIdStampAndExtension) {
  EXPECT_EQ(archive_file_name(12, QStringLiteral("20240301093015"), QStringLiteral(".jpg")),
            QStringLiteral("p12_20240301093015.jpg"));
  EXPECT_EQ(archive_file_name(12, QStringLiteral("20240301093015"), QStringLiteral(".jpg"), 2),
            QStringLiteral("p12_20240301093015_2.jpg"));
  // An empty extension leaves no trailing dot, and without a copy number there is no suffix.
  EXPECT_EQ(archive_file_name(3, QStringLiteral("20240301093015"), QString()), QStringLiteral("p3_20240301093015"));
}

TEST(ArchiveNames, RecognisesOnlyThePatientsOwnFiles) {
  const struct {
    const char* name;
    qint64 pid;
    bool expected;
  } cases[] = {
      {"p12_20240301093015.JPG", 12, true},
      {"p12_20240301093015.JPG", 1, false},
      {"p1_20240301093015.png", 1, true},
      {"p1_20240301093015.png", 12, false},
      {"p12_20240301093015_2.jpeg", 12, true},
      {"p12_20240301093015.txt", 12, false},
      {"report_12_20240301093015.png", 12, false},
      {"P12_20240301093015.jpg", 12, false},
      {"p12x20240301093015.jpg", 12, false},
      {"p12_.gif", 12, true},
      {"p12_a.bmp", 12, true},
      {"p12_a.tif", 12, false},
  };
  // The prefix must match in case and be followed by an underscore, which keeps p1_ and p12_ apart
  // and rejects p12x. The extension is matched in any case against a short list, so .JPG passes
  // while .txt and .tif do not. The part after the underscore may be anything, even empty.
  for (const auto& c : cases)
    EXPECT_EQ(is_archive_name_of(QString::fromUtf8(c.name), c.pid), c.expected) << c.name << " for " << c.pid;
}

TEST(ArchiveNames, OrphanPathsSkipRegisteredAndOthers) {
  const QStringList names = {QStringLiteral("p12_1.jpg"), QStringLiteral("p1_1.jpg"), QStringLiteral("p12_2.png"),
                             QStringLiteral("p12_3.doc")};
  // Only p12_2.png survives: p12_1.jpg is already registered under its full path, p1_1.jpg belongs
  // to patient 1, and .doc is not an image extension.
  const QStringList got = orphan_paths(names, {QStringLiteral("/d/p12_1.jpg")}, QStringLiteral("/d"), 12);
  EXPECT_EQ(got, QStringList{QStringLiteral("/d/p12_2.png")});
}

class ArchiveStore : public SeededHome {
 protected:
  // With the clock pinned, archived copies and generated case numbers start from 20240301093015 in
  // the tests built on this fixture.
  void SetUp() override {
    SeededHome::SetUp();
    store::set_fixed_time(QDateTime(QDate(2024, 3, 1), QTime(9, 30, 15)));
  }
};

TEST_F(ArchiveStore, SecondCopyInOneSecondGetsASuffixAndKeepsBothFiles) {
  // The dot in the folder name checks that the extension is taken from the file name alone; the
  // upper-case .JPG must come out as .jpg.
  const QString src = home() + QStringLiteral("/in.dir/scan.JPG");
  const QByteArray binary = QByteArray::fromHex("ffd8ffe000104a464946000100");  // NUL bytes too
  touch(src, binary);
  const QString a = archive_copy(src, 12);
  // The source is overwritten between the copies, so the contents show whether the second copy
  // replaced the first.
  touch(src, "second");
  const QString b = archive_copy(src, 12);
  EXPECT_EQ(a, store::image_dir() + QStringLiteral("/p12_20240301093015.jpg"));
  EXPECT_EQ(b, store::image_dir() + QStringLiteral("/p12_20240301093015_2.jpg"));
  QFile fa(a), fb(b);
  ASSERT_TRUE(fa.open(QIODevice::ReadOnly));
  ASSERT_TRUE(fb.open(QIODevice::ReadOnly));
  EXPECT_EQ(fa.readAll(), binary);
  EXPECT_EQ(fb.readAll(), QByteArray("second"));
  // The suffixed name must still be recognised as this patient's, or recovery would pass over such
  // a file.
  EXPECT_TRUE(is_archive_name_of(QFileInfo(b).fileName(), 12));
  EXPECT_FALSE(is_archive_name_of(QFileInfo(b).fileName(), 1));
}

TEST_F(ArchiveStore, CopyOfAMissingFileFailsWithItsReason) {
  EXPECT_THROW(archive_copy(home() + QStringLiteral("/nope.jpg"), 1), std::runtime_error);
  // A failed copy must leave no empty or partial file that recovery could later register.
  EXPECT_TRUE(QDir(store::image_dir()).isEmpty());
}

TEST_F(ArchiveStore, RecoveryRegistersOnceAndOnlyForItsOwnPatient) {
  add_patient(1, QStringLiteral("M1"));
  add_patient(12, QStringLiteral("M12"));
  touch(store::image_dir() + QStringLiteral("/p12_20240301093015.JPG"));
  touch(store::image_dir() + QStringLiteral("/report_12_20240301093015.png"));
  // Patient 1's file must be left alone while patient 12 is recovered, and is picked up only by
  // the call for patient 1 below.
  touch(store::image_dir() + QStringLiteral("/p1_20240301093016.png"));

  EXPECT_EQ(recover_orphans(12), 1);
  // The first run stored the path, so the file no longer counts as an orphan and a repeated
  // recovery adds no duplicate row.
  EXPECT_EQ(recover_orphans(12), 0);
  const auto rows = store::query(QStringLiteral("SELECT * FROM images WHERE patient_id=12"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text(QStringLiteral("image_path")), store::image_dir() + QStringLiteral("/p12_20240301093015.JPG"));
  EXPECT_EQ(rows[0].text(QStringLiteral("image_type")), QStringLiteral("影像(自动恢复)"));
  EXPECT_EQ(rows[0].text(QStringLiteral("note")), QStringLiteral("恢复未登记的归档文件"));
  EXPECT_EQ(rows[0].text(QStringLiteral("visit_date")), QStringLiteral("2024-03-01"));

  EXPECT_EQ(recover_orphans(1), 1);
  const auto ones = store::query(QStringLiteral("SELECT image_path FROM images WHERE patient_id=1"));
  ASSERT_EQ(ones.size(), 1u);
  EXPECT_TRUE(ones[0].text(QStringLiteral("image_path")).endsWith(QStringLiteral("/p1_20240301093016.png")));
}

TEST_F(ArchiveStore, RecoveryWithoutFolderOrPatientDoesNothing) {
  add_patient(5, QStringLiteral("M5"));
  EXPECT_EQ(recover_orphans(std::nullopt), 0);
  EXPECT_EQ(recover_orphans(5), 0);  // no image folder yet
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM images")), 0);
}

TEST_F(ArchiveStore, EmptyCaseNumbersAreGeneratedAndNeverCollide) {
  BaseData d;
  d.name = QStringLiteral("甲");
  // With patient_no empty, the number is M followed by the current second. The 7 is the creating
  // user's id, read back from created_by.
  const qint64 a = insert_patient(d, 7);
  d.name = QStringLiteral("乙");
  const qint64 b = insert_patient(d, 7);  // same second: the next free number
  const auto ra = store::query(QStringLiteral("SELECT * FROM patients WHERE id=?"), {a}).at(0);
  const auto rb = store::query(QStringLiteral("SELECT * FROM patients WHERE id=?"), {b}).at(0);
  EXPECT_EQ(ra.text(QStringLiteral("patient_no")), QStringLiteral("M20240301093015"));
  // 093015 is taken by the first patient, so the second gets the stamp one second later although
  // the clock has not moved.
  EXPECT_EQ(rb.text(QStringLiteral("patient_no")), QStringLiteral("M20240301093016"));
  EXPECT_EQ(ra.integer(QStringLiteral("created_by")), 7);
  EXPECT_EQ(ra.text(QStringLiteral("created_at")), QStringLiteral("2024-03-01 09:30:15"));
  EXPECT_EQ(ra.text(QStringLiteral("status")), QStringLiteral("active"));

  d.patient_no = QStringLiteral("M20240301093015");  // an explicit duplicate is refused
  // Without CaseNumber::proposed a number passed in is taken as the user's own choice, so a clash
  // is an error and is not silently changed.
  EXPECT_THROW(insert_patient(d, 7), store::DbError);

  // The number a form showed, taken meanwhile by another desk: the next
  // free one after it (…16 is taken as well), without an error.
  const qint64 c = insert_patient(d, 7, CaseNumber::proposed);
  EXPECT_EQ(store::query(QStringLiteral("SELECT patient_no FROM patients WHERE id=?"), {c}).at(0).text("patient_no"),
            QStringLiteral("M20240301093017"));
}

TEST_F(ArchiveStore, DesksRegisteringInTheSameSecondGetDistinctNumbers) {
  // Four desks whose clocks read the same second all propose the same
  // numbers and insert at once.
  constexpr int DESKS = 4;
  // Four desks with twelve patients each make 48 registrations competing for numbers from the same
  // starting second.
  constexpr int EACH = 12;
  std::vector<std::unique_ptr<QProcess>> desks;
  for (int i = 0; i < DESKS; ++i) {
    // Held by pointer because a QProcess can be neither copied nor moved. If an assertion leaves
    // the test early, destroying the vector also ends the processes still running.
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Pointing each desk at this test's home makes them share one database, without which their
    // numbers could not clash.
    env.insert("FOLIVRA_HOME", home());
    p->setProcessEnvironment(env);
    p->start(REGISTER_PATIENTS_EXE, {QString::number(EACH), "2024-03-01T09:30:15"});
    ASSERT_TRUE(p->waitForStarted());
    desks.push_back(std::move(p));
  }
  for (auto& p : desks) {
    // A read may deliver only part of a line, so this waits for a complete one. It also stops on a
    // timeout or when the desk exits, and the assertion after it then reports the desk's error
    // output.
    while (!p->canReadLine() && p->waitForReadyRead(30000)) {
    }
    ASSERT_EQ(p->readLine(), "ready\n") << p->readAllStandardError().toStdString();
  }
  // Sent only after every desk has reported ready. Releasing each one as it starts would let the
  // first finish before the last has connected, and the inserts would hardly overlap.
  for (auto& p : desks) p->write("go\n");
  QStringList numbers;
  for (auto& p : desks) {
    ASSERT_TRUE(p->waitForFinished(60000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    // The "ready" line has been consumed above, so the remaining output holds case numbers only.
    numbers << QString::fromUtf8(p->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  }
  EXPECT_EQ(numbers.size(), DESKS * EACH);
  // The set drops repeats, so its size equals the list's only if no number was handed out twice.
  EXPECT_EQ(QSet<QString>(numbers.begin(), numbers.end()).size(), DESKS * EACH) << numbers.join(' ').toStdString();
  QStringList stored;
  for (const store::Record& r : store::query(QStringLiteral("SELECT patient_no FROM patients ORDER BY patient_no")))
    stored << r.text("patient_no");
  numbers.sort();
  // What each desk printed must be what was stored, also when its proposed number was replaced
  // during the insert. Both lists are sorted, so the order in which desks finished does not
  // matter.
  EXPECT_EQ(stored, numbers);
  // The shared second's number went to one of them, the rest to the seconds after it.
  EXPECT_EQ(stored.value(0), QStringLiteral("M20240301093015"));
}

class DeleteCascade : public ArchiveStore {
 protected:
  // Every row of the patient: its rows in the data tables, its cards'
  // redemptions and the patient row.
  static qint64 rows_of(qint64 pid) {
    qint64 n = 0;
    for (const QString& t : PATIENT_TABLES)
      n += count(QStringLiteral("SELECT COUNT(*) AS n FROM %1 WHERE patient_id=?").arg(t), {pid});
    // Redemptions carry no patient id and are reached through the patient's cards.
    n += count(QStringLiteral("SELECT COUNT(*) AS n FROM card_verifications WHERE card_id IN "
                              "(SELECT id FROM cards WHERE patient_id=?)"),
               {pid});
    return n + count(QStringLiteral("SELECT COUNT(*) AS n FROM patients WHERE id=?"), {pid});
  }
};

TEST_F(DeleteCascade, RemovesEveryRowOfThePatientAndNoOtherPatients) {
  store::execute(QStringLiteral("INSERT INTO patients (id, patient_no, name) VALUES (1,'M1','a'), (2,'M2','b')"));
  // report_images.image_path is NOT NULL; give it one before filling.
  store::execute(QStringLiteral("INSERT INTO report_images (patient_id, image_path) VALUES (1,'/r1'), (2,'/r2')"));
  // Skips the first table in the list, which relies on that being report_images, already filled
  // above.
  const QStringList others(PATIENT_TABLES.begin() + 1, PATIENT_TABLES.end());
  for (qint64 pid : {1, 2}) {
    for (const QString& t : others)
      if (t == QLatin1String("record_amendments"))
        store::execute(QStringLiteral("INSERT INTO record_amendments (patient_id, kind, record_id, action) "
                                      "VALUES (?, 'medication', 1, 'void')"),
                       {pid});
      else
        store::execute(QStringLiteral("INSERT INTO %1 (patient_id) VALUES (?)").arg(t), {pid});
    // The card row comes from the loop above, so the redemption can only be added after it.
    const auto card = store::query(QStringLiteral("SELECT id FROM cards WHERE patient_id=?"), {pid}).at(0);
    store::execute(QStringLiteral("INSERT INTO card_verifications (card_id, service) VALUES (?, '护理')"),
                   {*card.integer(QStringLiteral("id"))});
  }
  // One row per table in PATIENT_TABLES, plus one redemption and the patient row: 15 + 1 + 1 = 17.
  // Adding a table to the list changes this figure.
  ASSERT_EQ(rows_of(1), 17);

  delete_patient(1);
  EXPECT_EQ(rows_of(1), 0);
  // Patient 2 was filled in the same way, so a DELETE missing its patient condition would show up
  // here.
  EXPECT_EQ(rows_of(2), 17);
}

TEST_F(DeleteCascade, AFailingStatementLeavesEveryRowInPlace) {
  store::execute(QStringLiteral("INSERT INTO patients (id, patient_no, name) VALUES (1,'M1','a')"));
  store::execute(QStringLiteral("INSERT INTO report_images (patient_id, image_path) VALUES (1,'/r1')"));
  store::execute(QStringLiteral("INSERT INTO images (patient_id, image_path) VALUES (1,'/i1')"));
  store::execute(QStringLiteral("INSERT INTO cards (patient_id) VALUES (1)"));
  store::execute(QStringLiteral("INSERT INTO card_verifications (card_id) SELECT id FROM cards"));
  // The last statement, the patient row itself, is refused.
  refuse_writes(QStringLiteral("patients"), QStringLiteral("DELETE"), QStringLiteral("locked"));
  // Taken before the attempt. By the time the patient row is refused the other deletions have
  // already run, so an equal count afterwards means they were rolled back.
  const qint64 before = rows_of(1);

  EXPECT_THROW(delete_patient(1), store::DbError);
  EXPECT_EQ(rows_of(1), before);
  // Counted straight from the table rather than through the cards, so the redemption is checked on
  // its own.
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM card_verifications")), 1);
}

TEST(GalleryGeometry, NineImagesFillRowsOfFourFourAndOne) {
  std::vector<GridPos> got;
  // Row and column are the quotient and remainder by four: index 8 gives row 2, column 0.
  for (int i = 0; i < 9; ++i) got.push_back(grid_pos(i));
  const std::vector<GridPos> want = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}};
  EXPECT_EQ(got, want);
}

// A quarter of the width less 24, cut to a whole number: 1000 / 4 - 24 = 226, and 1004 is the
// first width to give 227. An unknown width or one up to 80 yields 200. At 81 the formula would go
// negative, so the result is held at 1.
TEST(GalleryGeometry, ThumbnailWidthFollowsTheGallerysWidth) {
  EXPECT_EQ(thumb_width(std::nullopt), 200);
  EXPECT_EQ(thumb_width(1), 200);
  EXPECT_EQ(thumb_width(80), 200);
  EXPECT_EQ(thumb_width(81), 1);
  EXPECT_EQ(thumb_width(372), 69);  // narrower than 90: what the column holds
  EXPECT_EQ(thumb_width(456), 90);
  EXPECT_EQ(thumb_width(1000), 226);
  EXPECT_EQ(thumb_width(1001), 226);  // 250.25 − 24, whole part
  EXPECT_EQ(thumb_width(1003), 226);
  EXPECT_EQ(thumb_width(1004), 227);
}

TEST(GalleryGeometry, RowsOnScreenAreDecodedFirst) {
  struct Case {
    int count, top;
    std::vector<int> order;
  };
  // Rows of 100 pixels, four cells each.
  const std::vector<Case> cases = {
      {10, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},     // seen from its top
      {10, 120, {4, 5, 6, 7, 8, 9, 0, 1, 2, 3}},   // scrolled into the second row
      {10, 250, {8, 9, 4, 5, 6, 7, 0, 1, 2, 3}},   // only the last row; the rest from the nearest up
      {10, 5000, {8, 9, 4, 5, 6, 7, 0, 1, 2, 3}},  // scrolled past the grid: from the bottom up
      {3, -40, {0, 1, 2}},                         // the grid starts lower on the screen
      {0, 0, {}},
  };
  // The row at the top edge is top / 100, kept within the grid, and decoding runs from there to
  // the end and then upwards row by row. With top = 120 that is row 1, so cells 4 to 9 come before
  // 0 to 3; with 5000 it is held at the last row, 2.
  for (const Case& c : cases) EXPECT_EQ(decode_order(c.count, 100, c.top), c.order) << c.top;
}

TEST(GalleryGeometry, CellsOnScreenAreThePrefixOfTheOrderTheScreenShows) {
  struct Case {
    int count, top, view_height, on_screen;
  };
  // Rows of 100 pixels, four cells each.
  const std::vector<Case> cases = {
      {40, 0, 250, 12},    // three rows reached, the third in part
      {40, 0, 300, 12},    // the fourth row starts at the screen's edge
      {40, 120, 100, 8},   // the second row in part, the third in part
      {40, -560, 700, 8},  // the grid starts low on the screen: its first two rows
      {40, -900, 700, 4},  // wholly below the screen: the first row all the same
      {10, 250, 700, 2},   // the last row, of two cells
      {10, 5000, 700, 2},  // scrolled past the grid: the order's first row, the last
      {3, 0, 700, 3},     {0, 0, 700, 0},
  };
  // Counts the cells of the rows touched between top and top + view_height. For top 120 and height
  // 100 the span 120 to 220 touches rows 1 and 2, hence 8; for top -560 and height 700 only the
  // grid's first 140 pixels show, again two rows. A row starting exactly at the lower edge is not
  // counted, and a grid out of view still yields one row.
  for (const Case& c : cases)
    EXPECT_EQ(cells_on_screen(c.count, 100, c.top, c.view_height), c.on_screen) << c.top << " " << c.view_height;
}

TEST(GalleryGeometry, PagesOfForty) {
  // Rounded up, so 41 images need a second page, while no images still make one page.
  const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {40, 1}, {41, 2}, {85, 3}, {10000, 250}};
  for (const auto& [images, pages] : cases) EXPECT_EQ(page_count(images), pages) << images;
}

TEST(ViewerGeometry, LargeImageFromA1600By900Window) {
  const auto g = viewer_geometry({4000, 3000}, QSize(1600, 900));
  EXPECT_EQ(g.max_width, 1280);
  EXPECT_EQ(g.max_height, 765);
  // The limits are 80 % of the window's width and 85 % of its height. The tighter ratio wins: 1280
  // / 4000 = 0.32 against 765 / 3000 = 0.255.
  EXPECT_NEAR(g.scale, 0.255, 1e-12);
  EXPECT_EQ(g.shown, QSize(1020, 765));
  // The viewer adds 20 to the picture's width and 60 to its height, but stays within the limits:
  // 1020 + 20 = 1040, while 765 + 60 is cut back to 765.
  EXPECT_EQ(g.window, QSize(1040, 765));
}

TEST(ViewerGeometry, SmallImageIsNeverEnlarged) {
  const auto g = viewer_geometry({600, 400}, QSize(1600, 900));
  // The ratios here would be above 1, so the scale is capped at 1. The window then has room for
  // both additions: 600 + 20 and 400 + 60.
  EXPECT_EQ(g.scale, 1.0);
  EXPECT_EQ(g.shown, QSize(600, 400));
  EXPECT_EQ(g.window, QSize(620, 460));
}

TEST(ViewerGeometry, SmallOrUnknownWindowsUseTheFloors) {
  const auto tiny = viewer_geometry({4000, 3000}, QSize(800, 600));
  // 80 % of 800 is 640 and 85 % of 600 is 510, so the floors of 720 and 540 take over.
  EXPECT_EQ(tiny.max_width, 720);
  EXPECT_EQ(tiny.max_height, 540);
  const auto unknown = viewer_geometry({4000, 3000}, std::nullopt);
  EXPECT_EQ(unknown.max_width, 900);
  EXPECT_EQ(unknown.max_height, 700);
  // Width is the tighter side here: 900 / 4000 = 0.225, which makes the height 675. Both window
  // additions would overshoot, so the window equals the limits.
  EXPECT_EQ(unknown.shown, QSize(900, 675));
  EXPECT_EQ(unknown.window, QSize(900, 700));
}

TEST(CompareLayout, PositionsWindowAndCountLine) {
  EXPECT_EQ(compare_positions(2), (std::vector<GridPos>{{0, 0}, {0, 1}}));
  // Three pictures still get all four places of the 2 × 2 grid, the last one being left over.
  EXPECT_EQ(compare_positions(3), (std::vector<GridPos>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  EXPECT_EQ(compare_window_size(2), QSize(700, 360));
  EXPECT_EQ(compare_window_size(3), QSize(720, 660));
  EXPECT_EQ(compare_window_size(4), QSize(720, 660));
  // The count line goes in the row just below the pictures, so it moves down when there are two
  // rows.
  EXPECT_EQ(compare_count_row(2), 1);
  EXPECT_EQ(compare_count_row(4), 2);
}

TEST(CompareLayout, PicturesTakeTheRoomLeftBesideMarginsAndCaptions) {
  const struct {
    int n;
    QSize room;
    QSize box;
  } cases[] = {
      {2, {1912, 1044}, {932, 898}},  // 1920 × 1080: one row of two
      {4, {1912, 1044}, {932, 416}},  // two rows share the height
      {3, {1016, 732}, {484, 260}},   // 1024 × 768
      {2, {300, 200}, MIN_COMPARE_BOX},
  };
  // Captions 48 high, 60 under the grid.
  for (const auto& c : cases) EXPECT_EQ(compare_box(c.n, c.room, 48, 60), c.box) << c.n << " in " << c.room.width();
}

TEST(CompareLayout, RefusesOutsideTwoToFour) {
  EXPECT_EQ(compare_refusal(0), QStringLiteral("请先单击选择 2~4 张往期图像（Ctrl/Shift 多选）"));
  EXPECT_EQ(compare_refusal(1), QStringLiteral("对比至少需要 2 张图像，请多选几张（最多 4 张）"));
  EXPECT_EQ(compare_refusal(5), QStringLiteral("最多支持 4 张并列对比，请取消多余选择（当前已选 5 张）"));
  // An empty result means the selection is accepted; otherwise it holds the message to show.
  for (int n : {2, 3, 4}) EXPECT_FALSE(compare_refusal(n)) << n;
}

TEST(CompareLayout, SortsByVisitDateAsText) {
  store::Records rows;
  for (const char* d : {"2024-05-01", "2023-12-31", "", "2024-01-15"}) {
    // The empty date is stored as a null value, as a database row would give it. It reads back as
    // empty text and sorts before the dated rows instead of being dropped. Plain text order suits
    // the others because year, month and day are zero-padded.
    store::Record r;
    if (*d)
      r.append(QStringLiteral("visit_date"), QString::fromUtf8(d));
    else
      r.append(QStringLiteral("visit_date"), QVariant());
    rows.push_back(r);
  }
  QStringList got;
  for (const auto& r : sort_by_visit_date(rows)) got << r.text(QStringLiteral("visit_date"));
  EXPECT_EQ(got, (QStringList{QString(), QStringLiteral("2023-12-31"), QStringLiteral("2024-01-15"),
                              QStringLiteral("2024-05-01")}));
}

TEST(GalleryPick, PlainClickSelectsOneToggleAddsOrRemoves) {
  QSet<QString> s = pick({}, QStringLiteral("3"), false);
  EXPECT_EQ(s, QSet<QString>{QStringLiteral("3")});
  s = pick(s, QStringLiteral("5"), true);
  EXPECT_EQ(s, (QSet<QString>{QStringLiteral("3"), QStringLiteral("5")}));
  s = pick(s, QStringLiteral("3"), true);
  EXPECT_EQ(s, QSet<QString>{QStringLiteral("5")});
  s = pick(s, QStringLiteral("5"), true);
  EXPECT_TRUE(s.isEmpty());
  // A plain click on one of several selected pictures narrows the selection to it; only a toggle
  // can take a picture out.
  s = pick({QStringLiteral("1"), QStringLiteral("2")}, QStringLiteral("2"), false);
  EXPECT_EQ(s, QSet<QString>{QStringLiteral("2")});
}
