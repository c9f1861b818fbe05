// The image gallery of the archive page: the grid, picking, the viewer, the
// comparison and the deletion, driven with mouse clicks and scripted dialogs.
#include <QFile>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QThreadPool>
#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/archive/archive_logic.h"
#include "core/pictures/picture_rules.h"
#include "core/store/data_lock.h"
#include "core/store/picture_cache.h"
#include "gui/archive/gallery_view.h"
#include "gui/kit/theme.h"
#include "support/archive_fixture.h"
#include "support/bad_pictures.h"
#include "support/faults.h"
#include "support/find_child.h"

namespace {

// Finds a visible window by object name, or null if there is none, which the tests read as
// "nothing was opened". The visibility check also keeps out a window that was closed but still
// exists, as when one comparison is closed and the next is looked up under the same name.
QWidget* top_level(const QString& name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == name && w->isVisible()) return w;
  return nullptr;
}

// Unlike top_level(), this takes hidden windows too, so one that a test already closed is also
// removed.
void close_all(const QString& name) {
  // topLevelWidgets() returns its list by value, so deleting a widget inside the loop does not
  // disturb the iteration.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == name) {
      w->close();
      delete w;
    }
}

// The grid layout of `w`; a widget without one fails the test.
QGridLayout* grid_of(const QWidget* w) {
  // A null `w` takes the same path as a widget with another kind of layout: both end in the
  // exception below.
  auto* grid = w ? qobject_cast<QGridLayout*>(w->layout()) : nullptr;
  // An exception is used because ASSERT_* can only stand in functions returning void. GoogleTest
  // catches it and reports the running test as failed.
  if (!grid) throw std::runtime_error("no grid layout");
  return grid;
}

// The widget of type W in a grid cell; an empty cell, or one of another
// type, fails the test instead of crashing the program.
template <typename W = QWidget>
W* widget_at(const QGridLayout* grid, int row, int column) {
  // Three cases end in the throw: no item at the position, an item that holds a layout or spacer
  // (its widget() is null), and a widget that is not a W. qobject_cast passes a null pointer
  // through as null.
  QLayoutItem* item = grid->itemAtPosition(row, column);
  W* w = item ? qobject_cast<W*>(item->widget()) : nullptr;
  if (!w)
    throw std::runtime_error("no widget of the expected type at " + std::to_string(row) + "," + std::to_string(column));
  return w;
}

}  // namespace

// Adds to the panel fixture the lookups by image id that the tests share. Cells, thumbnails and
// date lines are found by object names ending in the database id, so an image can only be reached
// while its cell is on the current page.
class GalleryTest : public ArchivePanelTest {
 protected:
  // The viewer and the comparison are found through the application-wide window list, not through
  // the panel. Any left open would be found by the next test's top_level(), so they go before the
  // base class takes its own state down.
  void TearDown() override {
    close_all(QStringLiteral("image_viewer"));
    close_all(QStringLiteral("image_compare"));
    ArchivePanelTest::TearDown();
  }
  ImageGallery* gallery() const { return panel->gallery(); }
  // Sends a real mouse click to the middle of the thumbnail, so the gallery's own event handling
  // is what changes the selection. The ASSERT only leaves this helper: after a missing cell the
  // calling test is marked failed but runs on.
  void click_image(qint64 id, Qt::KeyboardModifiers mods = {}) {
    auto* thumb = panel->findChild<QLabel*>(QStringLiteral("img_thumb_%1").arg(id));
    ASSERT_NE(thumb, nullptr) << id;
    QTest::mouseClick(thumb, Qt::LeftButton, mods, thumb->rect().center());
  }
  // The gallery keys its cells and its selection by the id in decimal text, so the database ids
  // are converted before they are compared.
  QSet<QString> ids(std::initializer_list<qint64> list) const {
    QSet<QString> out;
    for (qint64 i : list) out.insert(QString::number(i));
    return out;
  }
  // An empty result means the cell shows a picture, since a QLabel holds either a pixmap or a
  // text. "(no cell)" is therefore a value of its own, so that a missing cell cannot pass for a
  // shown thumbnail.
  QString thumb_text(qint64 id) const {
    auto* thumb = panel->findChild<QLabel*>(QStringLiteral("img_thumb_%1").arg(id));
    EXPECT_NE(thumb, nullptr) << id;
    return thumb ? thumb->text() : QStringLiteral("(no cell)");
  }
  // Where the cell of the image sits in the gallery's grid.
  archive::GridPos cell_pos(qint64 id) const {
    QGridLayout* grid = grid_of(find_child<QWidget>(panel, QStringLiteral("gallery_grid")));
    GalleryCell* cell = gallery()->cells().value(QString::number(id));
    for (int i = 0; i < grid->count(); ++i) {
      QWidget* w = grid->itemAt(i)->widget();
      // The grid may hold the cell itself or a holder widget around it, so both count. For an id
      // not on the page `cell` is null, nothing matches, and the result is {-1, -1}.
      if (w && (w == cell || w->isAncestorOf(cell))) {
        // getItemPosition() also demands the row and column spans; they are not used.
        int r, c, rs, cs;
        grid->getItemPosition(i, &r, &c, &rs, &cs);
        return {r, c};
      }
    }
    return {-1, -1};
  }
  qint64 pid = 0;
};

// Images are added oldest first, so images[8] has both the highest id and the latest date. It must
// come first and be selected by the load itself, without a click.
TEST_F(GalleryTest, NineImagesFillRowsOfFourFourAndOneNewestFirstAndSelected) {
  pid = add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  std::vector<qint64> images;
  for (int i = 0; i < 9; ++i)
    images.push_back(
        add_image(pid, QStringLiteral("2024-01-%1").arg(i + 1, 2, 10, QLatin1Char('0')), QStringLiteral("皮肤镜")));
  open();
  ASSERT_EQ(gallery()->cells().size(), 9);
  // Newest (highest id) first.
  const std::vector<archive::GridPos> want = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}};
  // The index runs backwards through the images: i = 4 checks images[4] at the start of the second
  // row, i = 8 checks images[0] alone in the third.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(cell_pos(images[8 - i]), want[i]) << i;
  EXPECT_EQ(gallery()->selection(), ids({images[8]}));
  EXPECT_TRUE(gallery()->cells().value(QString::number(images[8]))->selected());
  EXPECT_FALSE(gallery()->cells().value(QString::number(images[0]))->selected());
  const auto* date = find_child<QLabel>(panel, QStringLiteral("img_date_%1").arg(images[8]));
  EXPECT_EQ(date->text(), QStringLiteral("2024-01-09"));
  EXPECT_TRUE(date->font().bold());
}

TEST_F(GalleryTest, AGalleryLoadedUnseenFillsWhenShownAtItsWidth) {
  pid = add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  const qint64 wide = add_image(pid, QStringLiteral("2024-01-01"), QStringLiteral("皮肤镜"), {1600, 1200});
  open({1400, 900}, /*show=*/false);
  // As at login: the panel is built before its window is on screen.
  EXPECT_TRUE(gallery()->cells().isEmpty());
  // decoding() is already true while the grid is empty, so it also covers a load that still waits
  // for the gallery to be shown.
  EXPECT_TRUE(gallery()->decoding());

  window->show();
  settle();
  ASSERT_EQ(gallery()->cells().size(), 1);
  // Read after settle(), when the layout has given the grid its real width. The thumbnail must be
  // fitted to this width and not to whatever the hidden panel had.
  const int width = find_child<QWidget>(panel, QStringLiteral("gallery_grid"))->width();
  EXPECT_EQ(gallery()->thumb_width(), archive::thumb_width(width));
  auto* thumb = find_child<QLabel>(panel, QStringLiteral("img_thumb_%1").arg(wide));
  EXPECT_EQ(thumb->pixmap().size(), pictures::fit_within({1600, 1200}, {archive::thumb_width(width), 170}));
}

// At login the gallery's window is built hidden while the password is
// checked, and the first screenful is decoded meanwhile: what the load shows
// once the gallery is shown is that, fitted to the width it then has.
TEST_F(GalleryTest, ThumbnailsDecodedAheadAreShownFittedToTheGallerysWidth) {
  pid = add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  const qint64 older = add_image(pid, QStringLiteral("2024-01-01"), QStringLiteral("皮肤镜"), {1600, 1200});
  const qint64 newer = add_image(pid, QStringLiteral("2024-02-01"), QStringLiteral("皮肤镜"), {900, 1600});
  // A window within the screen, as a main window is.
  const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
  open(screen, /*show=*/false);
  gallery()->prefetch_first_screen();
  // The workers must have finished reading before the files are overwritten below. Otherwise a
  // late worker could decode the spoilt bytes and the test would fail by chance.
  pictures::decode_pool().waitForDone();
  EXPECT_TRUE(gallery()->cells().isEmpty());
  // Files spoilt after they were decoded ahead: only those decoded pictures
  // can still show.
  for (const qint64 id : {older, newer}) {
    QFile f(store::query("SELECT image_path FROM images WHERE id = ?", {id}).front().text("image_path"));
    // Truncating keeps the row and the path valid and changes only the content. A later read
    // therefore ends in "无法预览" and not in the text for a missing file.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("not a picture any more");
  }

  window->show();
  settle();
  ASSERT_EQ(gallery()->cells().size(), 2);
  const int width = find_child<QWidget>(panel, QStringLiteral("gallery_grid"))->width();
  // One landscape and one portrait picture are fitted to the same box, so a thumbnail that kept
  // the size it was decoded at, or was stretched to the box, would show up in at least one of the
  // checks.
  const QSize box(archive::thumb_width(width), archive::THUMB_HEIGHT);
  EXPECT_EQ(find_child<QLabel>(panel, QStringLiteral("img_thumb_%1").arg(older))->pixmap().size(),
            pictures::fit_within({1600, 1200}, box));
  EXPECT_EQ(find_child<QLabel>(panel, QStringLiteral("img_thumb_%1").arg(newer))->pixmap().size(),
            pictures::fit_within({900, 1600}, box));

  // They serve that first load only: the next one reads the files.
  panel->load_img_gallery();
  settle();
  // The reload finds the spoilt bytes, which proves that the pictures above came from the decoding
  // done ahead and not from the files.
  EXPECT_EQ(thumb_text(older), QStringLiteral("无法预览"));
}

// The thumbnails on screen go to the decoding workers first and alone, the
// others once those are shown; and no row moves as the pictures arrive, so
// that nothing but the thumbnails is painted again.
TEST_F(GalleryTest, TheScreensThumbnailsComeFirstAndNoRowMovesAsTheyArrive) {
  pid = add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  // Wide pictures: their thumbnails are lower than the room kept for them.
  for (int i = 0; i < 12; ++i) add_image(pid, QStringLiteral("2024-01-01"), QStringLiteral("皮肤镜"), {1600, 900});
  open({1400, 900});
  // This second load is the one observed. It is not followed by settle(), so that the state
  // between placing the cells and receiving the pictures can be examined.
  panel->load_img_gallery();
  // The cells shown and laid out, no thumbnail delivered yet.
  QApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  // Only queued calls and layout requests are delivered. QFutureWatcher hears of results through
  // events of another type, so finished thumbnails stay queued; processEvents() would let them in
  // and spoil the "before" state.
  QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  ASSERT_EQ(gallery()->cells().size(), 12);
  int on_screen = 0;
  // visibleRegion() is empty for a cell that is scrolled out of view, so this counts the cells
  // with at least one pixel showing.
  for (const GalleryCell* cell : gallery()->cells()) on_screen += !cell->visibleRegion().isEmpty();
  // Both bounds are needed for the test to mean anything: with no cell or all twelve in view,
  // "those on screen first" could not be told from "all at once".
  ASSERT_GT(on_screen, 0);
  ASSERT_LT(on_screen, 12);
  // Counts the watchers that are children of the gallery, one for each thumbnail handed to the
  // workers. Finished watchers are counted too, which is why the number reaches 12 after settle()
  // and does not fall back to 0.
  const auto decodings = [this] { return gallery()->findChildren<QFutureWatcher<QImage>*>().size(); };
  EXPECT_EQ(decodings(), on_screen);
  // Positions are taken in panel coordinates, so a shift of any widget between the cell and the
  // panel is noticed as well as a move inside the grid.
  QHash<QString, QRect> placed;
  for (const GalleryCell* cell : gallery()->cells())
    placed.insert(cell->image_id(), QRect(cell->mapTo(panel, QPoint(0, 0)), cell->size()));

  settle();
  EXPECT_EQ(decodings(), 12);
  for (const GalleryCell* cell : gallery()->cells()) {
    const auto* thumb = find_child<QLabel>(cell, QStringLiteral("img_thumb_%1").arg(cell->image_id()));
    ASSERT_FALSE(thumb->pixmap().isNull());
    // Guards the check that follows: only a picture lower than the room kept for it could make a
    // cell shrink. At 16:9 a thumbnail would have to be about 302 pixels wide to reach 170 in
    // height.
    EXPECT_LT(thumb->pixmap().height(), archive::THUMB_HEIGHT);
    EXPECT_EQ(QRect(cell->mapTo(panel, QPoint(0, 0)), cell->size()), placed.value(cell->image_id()));
  }
}

// The window widths of the panel in main windows of 1024 to 1920 pixels.
class GalleryColumnsTest : public GalleryTest, public ::testing::WithParamInterface<int> {};

TEST_P(GalleryColumnsTest, FourEqualColumnsHoldWholeThumbnails) {
  pid = add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  std::vector<qint64> images;
  // Five images make a full first row plus one, with landscape and portrait alternating, so that
  // both shapes have to fit in columns of equal width.
  for (int i = 0; i < 5; ++i)
    images.push_back(add_image(pid, QStringLiteral("2024-01-0%1").arg(i + 1), QStringLiteral("皮肤镜"),
                               i % 2 ? QSize(1200, 1600) : QSize(1600, 1200)));
  open({GetParam(), 700});
  auto* grid_host = find_child<QWidget>(panel, QStringLiteral("gallery_grid"));
  std::vector<int> widths;
  for (int i = 0; i < 4; ++i) {
    // The selected cell (its border is thicker) and the others alike.
    const qint64 id = images[4 - i];
    GalleryCell* cell = gallery()->cells().value(QString::number(id));
    // The widget around the cell is what occupies the grid column, so its width is the one
    // compared, free of the selected cell's thicker border.
    QWidget* holder = cell->parentWidget();
    widths.push_back(holder->width());
    auto* thumb = find_child<QLabel>(cell, QStringLiteral("img_thumb_%1").arg(id));
    ASSERT_FALSE(thumb->pixmap().isNull());
    // The label must have room for the pixmap and a margin on either side; a narrower label would
    // cut the picture.
    EXPECT_LE(thumb->pixmap().width() + 2 * archive::THUMB_MARGIN, thumb->width()) << i;
    // Mapped into the grid host's coordinates. The holder's pos() is in the same system because
    // widgets managed by a layout are children of the widget that owns the layout.
    const QRect in_grid(thumb->mapTo(grid_host, QPoint(0, 0)), thumb->size());
    EXPECT_TRUE(QRect(holder->pos(), holder->size()).contains(in_grid)) << i;
    EXPECT_TRUE(grid_host->rect().contains(in_grid)) << i;
  }
  // A width that does not divide by four leaves spare pixels, so a difference of one is allowed:
  // 1002 pixels give 251, 251, 250 and 250.
  EXPECT_LE(*std::max_element(widths.begin(), widths.end()) - *std::min_element(widths.begin(), widths.end()), 1);
}

INSTANTIATE_TEST_SUITE_P(MainWindowSizes, GalleryColumnsTest, ::testing::Values(800, 1056, 1142, 1696));

TEST_F(GalleryTest, APatientSwitchedAwayFromNeverGetsTheOldThumbnails) {
  const qint64 a = add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  // Eight large pictures keep the workers busy long enough for the switch to happen during the
  // decoding. The second patient's 64 × 48 picture has a size that no thumbnail of these would
  // have.
  for (int i = 0; i < 8; ++i) add_image(a, QStringLiteral("2024-01-01"), QStringLiteral("皮肤镜"), {1600, 1200});
  const qint64 b = add_patient(QStringLiteral("M2"), QStringLiteral("乙"));
  const qint64 only = add_image(b, QStringLiteral("2024-02-01"), QStringLiteral("皮肤镜"), {64, 48});
  open();
  click_patient(QStringLiteral("M1"));
  ASSERT_EQ(app->current_patient_id(), a);
  // Without this check the test could pass for the wrong reason, namely that the first patient's
  // load was already over when the second was clicked. For the same reason no settle() stands
  // between the two clicks.
  ASSERT_TRUE(gallery()->decoding());
  click_patient(QStringLiteral("M2"));  // while the first patient's pictures are decoded
  settle();
  EXPECT_EQ(gallery()->cells().keys(), QList<QString>{QString::number(only)});
  EXPECT_EQ(find_child<QLabel>(panel, QStringLiteral("img_thumb_%1").arg(only))->pixmap().size(), QSize(64, 48));
  // The gallery holds the one thumbnail it shows, nothing of the other patient.
  EXPECT_EQ(gallery()->findChildren<QLabel*>(QRegularExpression(QStringLiteral("^img_thumb_"))).size(), 1);

  // Reloaded at another width while decoding: only the new size arrives.
  click_patient(QStringLiteral("M1"));
  // The earlier click has started a load at the old width. The resize and the explicit reload
  // follow before settle(), so results for two widths may be under way at once.
  window->resize(1000, 900);
  QApplication::processEvents();
  panel->load_img_gallery();
  settle();
  const int width = find_child<QWidget>(panel, QStringLiteral("gallery_grid"))->width();
  // The width equals thumb_width() only while the width is the tighter limit. A 4:3 picture 170
  // high is about 226 wide, so in a wider column the height would decide and this comparison would
  // fail; the 1000-pixel window keeps the columns narrow enough.
  for (GalleryCell* cell : gallery()->cells())
    EXPECT_EQ(find_child<QLabel>(cell)->pixmap().width(), archive::thumb_width(width));
}

TEST_F(GalleryTest, ControlClickTogglesAndPlainClickSelectsOne) {
  pid = add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  const qint64 a = add_image(pid, QStringLiteral("2024-01-01"), QStringLiteral("皮肤镜"));
  const qint64 b = add_image(pid, QStringLiteral("2024-01-02"), QStringLiteral("皮肤镜"));
  const qint64 c = add_image(pid, QStringLiteral("2024-01-03"), QStringLiteral("皮肤镜"));
  open();
  ASSERT_EQ(gallery()->selection(), ids({c}));

  click_image(c, Qt::ControlModifier);  // the only selected image leaves the selection
  EXPECT_TRUE(gallery()->selection().isEmpty());
  EXPECT_FALSE(gallery()->cells().value(QString::number(c))->selected());
  // Earlier dialogs are dropped so that last() can only be one raised by the click that follows.
  dialogs.clear();
  click(QStringLiteral("btn_view_img"));
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("请先单击选择一条影像"));

  click_image(a, Qt::ControlModifier);
  click_image(b, Qt::ShiftModifier);  // Shift toggles too, no range
  EXPECT_EQ(gallery()->selection(), ids({a, b}));
  click(QStringLiteral("btn_view_img"));
  // Two images are selected at this point, so the refusal differs from the one for an empty
  // selection above.
  EXPECT_EQ(dialogs.last().text, QStringLiteral("查看原图请仅选择 1 张影像"));

  // A click on the date line picks as well as one on the picture.
  auto* date = find_child<QLabel>(panel, QStringLiteral("img_date_%1").arg(c));
  // A plain click replaces the whole selection: a and b, picked with modifiers before, drop out
  // and only c is left.
  QTest::mouseClick(date, Qt::LeftButton, {}, date->rect().center());
  EXPECT_EQ(gallery()->selection(), ids({c}));
  EXPECT_TRUE(gallery()->cells().value(QString::number(c))->selected());
  EXPECT_FALSE(gallery()->cells().value(QString::number(a))->selected());

  // By keyboard: Space on a focused cell picks it, Control+Space toggles.
  GalleryCell* cell_a = gallery()->cells().value(QString::number(a));
  QTest::keyClick(cell_a, Qt::Key_Space, Qt::ControlModifier);
  // The selection was {c}, so toggling a gives {a, c}. The plain Space after it then reduces this
  // to {a}, as a plain click would.
  EXPECT_EQ(gallery()->selection(), ids({a, c}));
  QTest::keyClick(cell_a, Qt::Key_Space);
  EXPECT_EQ(gallery()->selection(), ids({a}));
}

TEST_F(GalleryTest, ManyImagesComeAPageAtATimeAndTheSelectionHoldsAcrossPages) {
  pid = add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  // With index 0 the oldest and the gallery showing the newest first, the 85 images split into
  // im[84] to im[45], im[44] to im[5], and im[4] to im[0], which is 40, 40 and 5.
  std::vector<qint64> im;  // oldest first
  for (int i = 0; i < 85; ++i)
    im.push_back(add_image(pid, QStringLiteral("2024-01-01"), QStringLiteral("皮肤镜 %1").arg(i)));
  open();
  auto* pager = panel->findChild<QWidget*>(QStringLiteral("gallery_pager"));
  auto* label = panel->findChild<QLabel*>(QStringLiteral("gallery_page"));
  auto* prev = panel->findChild<QPushButton*>(QStringLiteral("btn_prev_page"));
  auto* next = panel->findChild<QPushButton*>(QStringLiteral("btn_next_page"));
  ASSERT_TRUE(pager && label && prev && next);
  settle();
  EXPECT_TRUE(pager->isVisible());
  const struct {
    QString label;
    int cells;
    qint64 first, last;
    bool prev, next;
  } pages[] = {
      {QStringLiteral("第 1/3 页（共 85 张）"), 40, im[84], im[45], false, true},
      {QStringLiteral("第 2/3 页（共 85 张）"), 40, im[44], im[5], true, true},
      {QStringLiteral("第 3/3 页（共 85 张）"), 5, im[4], im[0], true, false},
  };
  for (const auto& p : pages) {
    // The page turned to at the end of the previous round has to be in place first, because the
    // checks and click_image() look up cells of the current page.
    settle();
    EXPECT_EQ(label->text(), p.label);
    EXPECT_EQ(gallery()->cells().size(), p.cells) << p.label.toStdString();
    EXPECT_EQ(cell_pos(p.first), (archive::GridPos{0, 0})) << p.label.toStdString();
    // The last cell follows from the count: 40 cells in rows of four end at row 9, column 3, and
    // the 5 of the last page end at row 1, column 0.
    EXPECT_EQ(cell_pos(p.last), archive::grid_pos(p.cells - 1)) << p.label.toStdString();
    EXPECT_EQ(prev->isEnabled(), p.prev);
    EXPECT_EQ(next->isEnabled(), p.next);
    // Control adds to the selection where a plain click would drop the picks of the earlier pages.
    // With im[84] selected by the load, three such clicks make four images, the most a comparison
    // accepts.
    click_image(p.last, Qt::ControlModifier);
    if (p.next) next->click();
  }
  // The newest image and the last of each page, picked on three pages.
  EXPECT_EQ(gallery()->selection(), ids({im[84], im[45], im[5], im[0]}));
  EXPECT_FALSE(gallery()->cells().value(QString::number(im[1]))->selected());
  EXPECT_TRUE(gallery()->cells().value(QString::number(im[0]))->selected());
  // Only im[0] is on the page now shown. The comparison must work from the selected ids, not from
  // the cells that happen to exist.
  click(QStringLiteral("btn_compare"));
  QWidget* win = top_level(QStringLiteral("image_compare"));
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->findChildren<QLabel*>(QStringLiteral("compare_picture")).size(), 4);

  // Back a page: its cells again, with the selection drawn.
  prev->click();
  // Checked without settle(): the page label and the cells with their selection must be there as
  // soon as the click returns, and only the thumbnails may come later.
  EXPECT_EQ(label->text(), QStringLiteral("第 2/3 页（共 85 张）"));
  EXPECT_TRUE(gallery()->cells().value(QString::number(im[5]))->selected());
}

TEST_F(GalleryTest, ThreeImagesCompareInATwoByTwoGridOldestFirst) {
  // The upload order is mid, old, recent and the click order mid, recent, old. Neither is the
  // order by date, so the captions below can only be right if the comparison sorts by visit date.
  pid = add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  const qint64 mid =
      add_image(pid, QStringLiteral("2024-02-01"), QStringLiteral("皮肤镜"), {64, 48}, QStringLiteral("中期"));
  const qint64 old =
      add_image(pid, QStringLiteral("2023-12-01"), QStringLiteral("头皮全景"), {64, 48}, QStringLiteral("初诊"));
  const QString long_note(20000, u'记');  // written by older versions, which had no limit
  const qint64 recent = add_image(pid, QStringLiteral("2024-03-01"), QStringLiteral("皮肤镜"), {64, 48}, long_note);
  add_image(pid, QStringLiteral("2024-03-02"), QStringLiteral("皮肤镜"));
  open();
  // The plain click also removes the newest image, which the load had selected. Without that there
  // would be four pictures and the last grid cell would not be empty.
  click_image(mid);
  click_image(recent, Qt::ControlModifier);
  click_image(old, Qt::ControlModifier);
  click(QStringLiteral("btn_compare"));

  QWidget* win = top_level(QStringLiteral("image_compare"));
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->windowTitle(), QStringLiteral("影像四图对比（往期并列） - 甲（M1）"));
  const QRect avail = win->screen()->availableGeometry();
  // geometry() leaves out the window frame, so an estimate of it is added before checking that the
  // window fits the screen. The very long note must not push the window beyond it.
  EXPECT_TRUE(avail.contains(win->geometry().marginsAdded(ui::FRAME_GUESS)));
  auto* grid = qobject_cast<QGridLayout*>(win->layout());
  ASSERT_NE(grid, nullptr);
  // Gives back marker texts where widget_at() would throw, because here an empty cell is an
  // expected result for the fourth place.
  auto caption_at = [&](int r, int c) -> QString {
    QLayoutItem* item = grid->itemAtPosition(r, c);
    if (!item || !item->widget()) return QStringLiteral("<empty>");
    auto* cap = item->widget()->findChild<QLabel*>(QStringLiteral("compare_caption"));
    return cap ? cap->text() : QStringLiteral("<no caption>");
  };
  EXPECT_EQ(caption_at(0, 0), QStringLiteral("2023-12-01  头皮全景\n初诊"));
  EXPECT_EQ(caption_at(0, 1), QStringLiteral("2024-02-01  皮肤镜\n中期"));
  EXPECT_EQ(caption_at(1, 0), QStringLiteral("2024-03-01  皮肤镜\n"));
  // The long note is held in a read-only text view. The caption above shows an empty second line
  // for it, so its length cannot stretch the label.
  auto* note_view = find_child<QPlainTextEdit>(widget_at(grid, 1, 0), QStringLiteral("compare_note"));
  EXPECT_TRUE(note_view->isReadOnly());
  EXPECT_EQ(note_view->toPlainText(), long_note);
  EXPECT_EQ(caption_at(1, 1), QStringLiteral("<empty>"));
  EXPECT_EQ(widget_at<QLabel>(grid, 2, 0)->text(), QStringLiteral("共 3 张 · 按就诊日期排序"));
  auto* pic = find_child<QLabel>(widget_at(grid, 0, 0), QStringLiteral("compare_picture"));
  EXPECT_EQ(pic->pixmap().size(), QSize(64, 48));  // small pictures are not enlarged
}

TEST_F(GalleryTest, TwoImagesCompareSideBySideAndWrongCountsAreRefused) {
  pid = add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  std::vector<qint64> im;
  for (int i = 0; i < 5; ++i)
    im.push_back(add_image(pid, QStringLiteral("2024-01-0%1").arg(i + 1), QStringLiteral("皮肤镜")));
  open();
  // The load has selected one image, the newest, so this is one short of the minimum.
  click(QStringLiteral("btn_compare"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("对比至少需要 2 张图像，请多选几张（最多 4 张）"));
  // Four images are added to im[4], which is still selected, giving the five named in the message.
  for (int i = 0; i < 4; ++i) click_image(im[i], Qt::ControlModifier);
  click(QStringLiteral("btn_compare"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("最多支持 4 张并列对比，请取消多余选择（当前已选 5 张）"));
  EXPECT_EQ(top_level(QStringLiteral("image_compare")), nullptr);

  click_image(im[0]);
  click_image(im[1], Qt::ControlModifier);
  click(QStringLiteral("btn_compare"));
  QWidget* win = top_level(QStringLiteral("image_compare"));
  ASSERT_NE(win, nullptr);
  QGridLayout* grid = grid_of(win);
  // Two pictures fill a single row, so the summary line is in row 1; with three pictures, in two
  // rows, it is in row 2.
  EXPECT_EQ(widget_at<QLabel>(grid, 1, 0)->text(), QStringLiteral("共 2 张 · 按就诊日期排序"));
  win->close();

  // Images of one visit date stand in upload order.
  const qint64 first = add_image(pid, QStringLiteral("2024-06-01"), QStringLiteral("第一张"));
  const qint64 second = add_image(pid, QStringLiteral("2024-06-01"), QStringLiteral("第二张"));
  panel->load_img_gallery();
  // Picked in reverse of the upload order. As both have the same date, only a second sort
  // criterion can put the first upload on the left.
  click_image(second);
  click_image(first, Qt::ControlModifier);
  click(QStringLiteral("btn_compare"));
  win = top_level(QStringLiteral("image_compare"));
  ASSERT_NE(win, nullptr);
  grid = grid_of(win);
  EXPECT_EQ(find_child<QLabel>(widget_at(grid, 0, 0), QStringLiteral("compare_caption"))->text(),
            QStringLiteral("2024-06-01  第一张\n"));
}

// Large photos fill the screen: larger than the old fixed 330 × 300 boxes,
// the whole window with its frame on the screen and no picture cut off.
class LargeComparisonTest : public GalleryTest, public ::testing::WithParamInterface<int> {};

TEST_P(LargeComparisonTest, TakesTheScreenWithEveryPictureWhole) {
  const int n = GetParam();
  pid = add_patient(QStringLiteral("M7"), QStringLiteral("欧阳晓雯"));
  std::vector<qint64> im;
  for (int i = 0; i < n; ++i)
    im.push_back(add_image(pid, QStringLiteral("2024-0%1-01").arg(i + 1), QStringLiteral("皮肤镜"), {1600, 1200}));
  open();
  click_image(im[0]);
  for (int i = 1; i < n; ++i) click_image(im[static_cast<size_t>(i)], Qt::ControlModifier);
  click(QStringLiteral("btn_compare"));
  QWidget* win = top_level(QStringLiteral("image_compare"));
  ASSERT_NE(win, nullptr);
  // The title says the same for two pictures as for four; it does not depend on the count.
  EXPECT_EQ(win->windowTitle(), QStringLiteral("影像四图对比（往期并列） - 欧阳晓雯（M7）"));
  const QRect avail = win->screen()->availableGeometry();
  EXPECT_TRUE(avail.contains(win->geometry().marginsAdded(ui::FRAME_GUESS)));
  const auto pics = win->findChildren<QLabel*>(QStringLiteral("compare_picture"));
  ASSERT_EQ(pics.size(), n);
  for (const QLabel* pic : pics) {
    // Two side by side on the 800 × 600 test screen are wider than before.
    if (n == 2) {
      EXPECT_GT(pic->pixmap().width(), 330);
    }
    // A picture's position is translated into window coordinates, so a label pushed past the
    // window's edge by any layout in between is caught.
    const QRect in_window(pic->mapTo(win, QPoint(0, 0)), pic->size());
    EXPECT_TRUE(win->rect().contains(in_window));
    // A label lower than its pixmap would cut the picture even though the label itself lies inside
    // the window.
    EXPECT_GE(pic->height(), pic->pixmap().height());
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, LargeComparisonTest, ::testing::Values(2, 4));

// The parameters are the size of the stored image, the size at which it is shown and the size of
// the viewer window.
class ViewerTest : public GalleryTest, public ::testing::WithParamInterface<std::tuple<QSize, QSize, QSize>> {};

TEST_P(ViewerTest, ShowsTheImageWithinTheMainWindowsLimits) {
  const auto [image, shown, window_size] = GetParam();
  pid = add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  add_image(pid, QStringLiteral("2024-01-01"), QStringLiteral("皮肤镜"), image);
  // The viewer takes its limits from the application's main window, so one of known size is put in
  // place before the viewer opens. It need not be shown; the fixture owns it and the application
  // gets a bare pointer.
  main_win = std::make_unique<QWidget>();
  main_win->resize(1600, 900);
  app->main_win = main_win.get();
  open();
  click(QStringLiteral("btn_view_img"));
  QWidget* win = top_level(QStringLiteral("image_viewer"));
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->windowTitle(), QStringLiteral("影像查看 - 皮肤镜"));
  EXPECT_EQ(find_child<QLabel>(win, QStringLiteral("viewer_picture"))->pixmap().size(), shown);
  EXPECT_EQ(win->size(), window_size);
}

// The large picture is limited by height: 765 is 85 % of the main window's 900, and 4000 × 765 /
// 3000 gives 1020. Its window is 20 wider but stays at 765 in height. The small picture keeps its
// size, and its window is 20 wider and 60 higher.
INSTANTIATE_TEST_SUITE_P(Sizes, ViewerTest,
                         ::testing::Values(std::tuple{QSize(4000, 3000), QSize(1020, 765), QSize(1040, 765)},
                                           std::tuple{QSize(600, 400), QSize(600, 400), QSize(620, 460)}));

TEST_F(GalleryTest, CorruptAndMissingFilesShowPlaceholders) {
  pid = add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  const QString bad_path = store::image_dir() + QStringLiteral("/p1_bad.jpg");
  {
    // No picture has been added yet, so the image folder may not exist. The enclosing braces close
    // the file, and so write out its content, before the gallery reads it.
    QDir().mkpath(store::image_dir());
    QFile f(bad_path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a picture");
  }
  const qint64 bad = store::execute(
      QStringLiteral(
          "INSERT INTO images (patient_id, visit_date, image_type, image_path) VALUES (?, '2024-01-01', '皮肤镜', ?)"),
      {pid, bad_path});
  // The path lies under the image folder, but neither the subfolder nor the file is ever made.
  const QString gone_path = store::image_dir() + QStringLiteral("/elsewhere/gone.jpg");
  const qint64 gone = store::execute(
      QStringLiteral(
          "INSERT INTO images (patient_id, visit_date, image_type, image_path) VALUES (?, '2024-01-02', '皮肤镜', ?)"),
      {pid, gone_path});
  open();
  EXPECT_EQ(thumb_text(bad), QStringLiteral("无法预览"));
  EXPECT_EQ(thumb_text(gone), QStringLiteral("图像缺失"));

  click_image(gone);
  click(QStringLiteral("btn_view_img"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("图像文件不存在"));
  click_image(bad);
  dialogs.clear();
  click(QStringLiteral("btn_view_img"));
  // Exactly one warning must appear: the failure is reported once, and no empty viewer window
  // opens behind it.
  ASSERT_EQ(dialogs.calls().size(), 1u);
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("查看失败"));
  EXPECT_FALSE(dialogs.last().text.isEmpty());
  EXPECT_EQ(top_level(QStringLiteral("image_viewer")), nullptr);

  // The selection is now the corrupt and the missing image. The corrupt one has the earlier date,
  // so it is the first picture in the comparison and the first of the texts below.
  click_image(gone, Qt::ControlModifier);
  click(QStringLiteral("btn_compare"));
  QWidget* win = top_level(QStringLiteral("image_compare"));
  ASSERT_NE(win, nullptr);
  QStringList texts;
  for (auto* l : win->findChildren<QLabel*>(QStringLiteral("compare_picture"))) texts << l->text();
  ASSERT_EQ(texts.size(), 2);
  EXPECT_TRUE(texts[0].startsWith(QStringLiteral("无法预览："))) << texts[0].toStdString();
  // Something must follow the prefix: the placeholder has to give a reason, whose wording is left
  // open here.
  EXPECT_GT(texts[0].size(), QStringLiteral("无法预览：").size());
  EXPECT_EQ(texts[1], QStringLiteral("图像文件缺失：\n%1").arg(gone_path));
}

TEST_F(GalleryTest, DeletingThreeImagesRemovesRowsFilesAndLogsEach) {
  pid = add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  std::vector<qint64> im;
  for (int i = 0; i < 4; ++i)
    im.push_back(add_image(pid, QStringLiteral("2024-01-0%1").arg(i + 1), QStringLiteral("皮肤镜")));
  QStringList paths;
  for (qint64 id : im)
    paths << store::query(QStringLiteral("SELECT image_path FROM images WHERE id=?"), {id})
                 .at(0)
                 .text(QStringLiteral("image_path"));
  open();
  // Shown once, each keeps its thumbnail.
  QStringList kept;
  // The names of the cache entries are worked out while the pictures still exist and are kept for
  // the checks after the deletion.
  for (const QString& path : paths) kept << store::thumbnail_entry(path);
  for (const QString& entry : kept) EXPECT_TRUE(QFileInfo::exists(entry));
  // Scripts "no" for the next question only. The later deletion has no scripted answer and goes
  // through, so it relies on the dialogs confirming by default.
  dialogs.answer(false);
  click(QStringLiteral("btn_del_img"));  // the newest alone is selected; "no"
  EXPECT_EQ(dialogs.last().title, QStringLiteral("删除确认"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("确定删除选中的 1 张影像？对应文件将从归档中移除。"));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM images")), 4);

  const auto logs_before = count(QStringLiteral("SELECT COUNT(*) AS n FROM operation_logs"));
  // The refused deletion has left im[3] selected, so two more toggles make three images, and im[0]
  // is the one that stays.
  click_image(im[1], Qt::ControlModifier);
  click_image(im[2], Qt::ControlModifier);
  dialogs.clear();
  click(QStringLiteral("btn_del_img"));
  // The click raises two dialogs: the first is the question with the count, the last is the report
  // after the deletion.
  EXPECT_EQ(dialogs.calls().front().text, QStringLiteral("确定删除选中的 3 张影像？对应文件将从归档中移除。"));
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("info"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("删除"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("影像已删除"));

  const auto left = store::query(QStringLiteral("SELECT id FROM images"));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].integer(QStringLiteral("id")), im[0]);
  EXPECT_TRUE(QFileInfo::exists(paths[0]));
  EXPECT_TRUE(QFileInfo::exists(kept[0]));
  for (int i = 1; i < 4; ++i) {
    EXPECT_FALSE(QFileInfo::exists(paths[i])) << i;
    EXPECT_FALSE(QFileInfo::exists(kept[i])) << i << ": its kept thumbnail";
  }
  // Takes the last three log rows by id, which works as long as their ids follow one another. The
  // count after it makes sure that exactly three were added, so these are not rows from the setup.
  const auto logs =
      store::query(QStringLiteral("SELECT action, target, detail FROM operation_logs WHERE id > "
                                  "(SELECT MAX(id) FROM operation_logs) - 3 ORDER BY id"));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM operation_logs")), logs_before + 3);
  for (const auto& l : logs) {
    EXPECT_EQ(l.text(QStringLiteral("action")), QStringLiteral("删除影像"));
    EXPECT_EQ(l.text(QStringLiteral("target")), QStringLiteral("患者"));
    EXPECT_EQ(l.text(QStringLiteral("detail")), QStringLiteral("id=%1").arg(pid));
  }
  // The reload shows what is left, newest selected.
  EXPECT_EQ(gallery()->cells().size(), 1);
  EXPECT_EQ(gallery()->selection(), ids({im[0]}));
}

TEST_F(GalleryTest, ADeleteTheDatabaseRefusesWarnsAndKeepsRowsAndFiles) {
  pid = add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  std::vector<qint64> im;
  for (int i = 0; i < 2; ++i)
    im.push_back(add_image(pid, QStringLiteral("2024-01-0%1").arg(i + 1), QStringLiteral("皮肤镜")));
  open();
  click_image(im[0]);
  click_image(im[1], Qt::ControlModifier);
  // A locked database, a full disk or a read-only folder: the statement fails.
  refuse_writes(QStringLiteral("images"), QStringLiteral("DELETE"), QStringLiteral("database is locked"));
  // Counted after the setup has written its own rows, so that any difference later comes from the
  // refused deletion alone.
  const auto logs_before = count(QStringLiteral("SELECT COUNT(*) AS n FROM operation_logs"));
  dialogs.clear();
  click(QStringLiteral("btn_del_img"));
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("删除失败"));
  EXPECT_TRUE(dialogs.last().text.startsWith(QStringLiteral("所选 2 张影像未能删除")))
      << dialogs.last().text.toStdString();
  EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("database is locked")));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM images")), 2);
  // The files must outlive the failed statement. If they were removed before their rows, a refusal
  // by the database would leave rows whose pictures are gone.
  for (qint64 id : im)
    EXPECT_TRUE(QFileInfo::exists(store::query(QStringLiteral("SELECT image_path FROM images WHERE id=?"), {id})
                                      .at(0)
                                      .text(QStringLiteral("image_path"))));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM operation_logs")), logs_before);
  EXPECT_EQ(gallery()->cells().size(), 2);
}

TEST_F(GalleryTest, RowsNamingFilesOutsideTheImageFolderNeverRemoveThem) {
  if (on_server()) {  // a file outside the image folder where the database file would lie
    QFile stand_in(store::db_path());
    ASSERT_TRUE(stand_in.open(QIODevice::WriteOnly));
  }
  const qint64 other = add_patient(QStringLiteral("M2"), QStringLiteral("乙"));
  pid = add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  // A row pointing at the database, one at a file elsewhere, and one of a
  // restored folder whose picture now lies in the current image folder.
  const QString db_row = store::image_dir() + QStringLiteral("/../hair_management.db");
  // A real picture that the row names by its exact path, but outside the image folder. It counts
  // as missing in the gallery and has to survive the deletion.
  const QString elsewhere = write_image(home() + QStringLiteral("/elsewhere/mine.jpg"), {20, 20});
  const QString restored =
      write_image(store::image_dir() + QStringLiteral("/p%1_20240101000000.jpg").arg(pid), {30, 20});
  // The recorded folder does not exist, but the file name matches the picture just written. The
  // name begins with this patient's id, which separates this case from the crafted row below.
  const QString old_row = QStringLiteral("/old/place/data/images/p%1_20240101000000.jpg").arg(pid);
  // A crafted row naming another patient's picture, and a folder beside the
  // image folder whose name only begins like it.
  const QString others =
      write_image(store::image_dir() + QStringLiteral("/p%1_20240101000001.jpg").arg(other), {30, 20});
  const QString crafted = QStringLiteral("/crafted/p%1_20240101000001.jpg").arg(other);
  const QString sibling =
      write_image(store::data_dir() + QStringLiteral("/images2/p%1_20240101000002.jpg").arg(pid), {30, 20});
  // The order of the paths below fixes the indices: 0 is the database, 1 the file elsewhere, 2 the
  // restored picture, 3 the crafted row, 4 the sibling folder and 5 the other patient's picture.
  std::vector<qint64> im;
  for (const QString& path : {db_row, elsewhere, old_row, crafted, sibling, others})
    im.push_back(store::execute(QStringLiteral("INSERT INTO images (patient_id, visit_date, image_type, image_path) "
                                               "VALUES (?, '2024-01-01', '皮肤镜', ?)"),
                                {pid, path}));
  open();
  EXPECT_EQ(thumb_text(im[0]), QStringLiteral("图像缺失"));
  EXPECT_EQ(thumb_text(im[1]), QStringLiteral("图像缺失"));
  // An empty text means a thumbnail is shown: the picture was found in the image folder by its
  // file name although the recorded path is stale.
  EXPECT_TRUE(thumb_text(im[2]).isEmpty());  // shown from the current folder
  EXPECT_EQ(thumb_text(im[3]), QStringLiteral("图像缺失"));
  EXPECT_EQ(thumb_text(im[4]), QStringLiteral("图像缺失"));
  EXPECT_EQ(thumb_text(im[5]), QStringLiteral("图像缺失"));  // named where it lies
  EXPECT_EQ(gallery()->cells().size(), 6);                   // no orphan registered for the restored picture

  // Starting with a plain click matters. The load has selected im[5], and toggling all six with
  // Control would switch that one off again; the plain click clears it first.
  click_image(im[0]);
  for (size_t i = 1; i < im.size(); ++i) click_image(im[i], Qt::ControlModifier);
  dialogs.clear();
  click(QStringLiteral("btn_del_img"));
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("info"));
  // After the success message come the paths of files that were left in place. The rows are all
  // gone, so this is where the user learns which files remain.
  EXPECT_TRUE(dialogs.last().text.startsWith(QStringLiteral("影像已删除\n")));
  EXPECT_TRUE(dialogs.last().text.contains(db_row));
  EXPECT_TRUE(dialogs.last().text.contains(elsewhere));
  EXPECT_TRUE(dialogs.last().text.contains(sibling));
  EXPECT_TRUE(dialogs.last().text.contains(others));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM images")), 0);
  EXPECT_TRUE(QFileInfo::exists(store::db_path()));
  EXPECT_TRUE(QFileInfo::exists(elsewhere));
  // This file is removed although the row gave another folder: what the gallery showed for the row
  // is also what its deletion takes away.
  EXPECT_FALSE(QFileInfo::exists(restored));
  // Two rows of the wrong patient lead to this file, one by its name alone and one by its full
  // path, and neither may remove it.
  EXPECT_TRUE(QFileInfo::exists(others));
  EXPECT_TRUE(QFileInfo::exists(sibling));
}

TEST_F(GalleryTest, TheEmptyMessageKeepsItsRoomAboveAndBelow) {
  add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  open();
  auto* l = panel->findChild<QLabel*>(QStringLiteral("gallery_empty"));
  ASSERT_NE(l, nullptr);
  // The 40 pixels are the room of 20 above and 20 below one line of text; the next check pins the
  // upper half.
  EXPECT_GE(l->height(), l->fontMetrics().height() + 40);
  EXPECT_EQ(l->contentsRect().top(), 20);
}

TEST_F(GalleryTest, UploadedPicturesShowFromTheirThumbnailsAndOpenWhole) {
  pid = add_patient(QStringLiteral("M1"), QStringLiteral("甲"));
  open();
  // Two camera-sized photos uploaded as a user does: chosen, typed, noted.
  const QImage photo = bad_pictures::scene(1600, 1200);
  const QString source = home() + QStringLiteral("/scalp.jpg");
  ASSERT_TRUE(photo.save(source, "JPEG", 90));
  // Each upload uses up three scripted answers in this order: the file, the image type and an
  // empty note. The ASSERT in the loop stops the test before leftover answers could reach the
  // wrong dialog.
  for (int i = 0; i < 2; ++i) {
    dialogs.answer(source);
    dialogs.answer(QStringLiteral("皮肤镜"));
    dialogs.answer(QString());
    click(QStringLiteral("btn_upload"));
    ASSERT_EQ(dialogs.last().text, QStringLiteral("影像已归档"));
  }
  settle();
  // This local hides the fixture's ids() helper for the rest of the test.
  const std::vector<qint64> ids = store::query_integers(QStringLiteral("SELECT id FROM images ORDER BY id"));
  ASSERT_EQ(ids.size(), 2u);
  for (qint64 id : ids) {
    const auto* thumb = find_child<QLabel>(panel, QStringLiteral("img_thumb_%1").arg(id));
    // The expected size follows from the height limit of 170: at 4:3 the width is 226.67, cut to
    // 226. Starting from 400 × 300 instead of 1600 × 1200 gives the same, as the proportions are
    // equal.
    ASSERT_FALSE(thumb->pixmap().isNull()) << id;
    // The 4:3 photo fitted into the cell, the same on both engines: from
    // the 400 × 300 thumbnail on the server, from the file on SQLite.
    EXPECT_EQ(thumb->pixmap().size(), QSize(226, 170));
  }
  if (on_server()) {
    // query_bytes() gives rows of columns, so the indices pick the first column of the only row.
    const QByteArray thumbnail =
        store::query_bytes(QStringLiteral("SELECT thumbnail FROM images WHERE id=?"), {ids[0]})[0][0];
    EXPECT_EQ(QImage::fromData(thumbnail, "JPEG").size(), QSize(400, 300));
  }
  // The gallery never brought a full picture over. On SQLite each upload
  // kept the thumbnail of its file in the cache.
  const auto full_pictures = [] {
    // Full pictures in the cache are recognised by a name that is a SHA-256 in hex. On SQLite the
    // kept thumbnails must not match this, as the list is expected to be empty there too.
    QStringList out;
    for (const QString& name : QDir(store::cache_dir()).entryList(QDir::Files))
      if (store::is_sha256_hex(name)) out << name;
    return out;
  };
  EXPECT_TRUE(full_pictures().isEmpty());
  for (qint64 id : ids) {
    const QString stored = store::query(QStringLiteral("SELECT image_path FROM images WHERE id=?"), {id})
                               .at(0)
                               .text(QStringLiteral("image_path"));
    const store::KeptThumbnail kept = store::kept_thumbnail(store::thumbnail_entry(stored));
    // The two engines are opposites here: on the server the thumbnail is in the database row and
    // no entry is kept for the stored path, while on SQLite the entry must exist.
    EXPECT_EQ(kept.empty(), on_server()) << id;
    if (!kept.empty()) {
      // The entry also records the size of the picture it was made from, so this is the full 1600
      // × 1200 and not the size of the thumbnail.
      EXPECT_EQ(kept.original, QSize(1600, 1200));
    }
  }

  click_image(ids[0]);
  click(QStringLiteral("btn_view_img"));
  QWidget* win = top_level(QStringLiteral("image_viewer"));
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->windowTitle(), QStringLiteral("影像查看 - 皮肤镜"));
  // Opened whole: on the server fetched into the cache.
  EXPECT_EQ(full_pictures().size(), on_server() ? 1 : 0);
}
