// The aligned comparison: the warped pair, its views and shared zoom, the
// picking of points by hand, and the comparison window's alignment row
// that loads, aligns, keeps and reopens a pair.
#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSlider>
#include <QTest>

#include "core/alignment/alignment_store.h"
#include "core/archive/patient_records.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "gui/pictures/aligned_view.h"
#include "gui/pictures/picture_windows.h"
#include "support/scripted_dialogs.h"
#include "support/temp_home.h"

using namespace pictures;

namespace {

// Blocks of random colour, 8 px wide: a shift by whole pixels moves them
// exactly.
QImage blocks(int w, int h, quint32 seed) {
  // The seed fixes the colours, so two calls with equal arguments give equal pictures and another
  // seed gives an unrelated one.
  QImage img(w, h, QImage::Format_RGB32);
  QRandomGenerator rng(seed);
  // Blocks at the right and bottom edge are cut by std::min when the size is no multiple of 8: 300
  // rows make 37 full blocks and one of 4 rows.
  for (int by = 0; by < h; by += 8)
    for (int bx = 0; bx < w; bx += 8) {
      const QRgb c = 0xFF000000u | (rng.generate() & 0xFFFFFFu);
      for (int y = by; y < std::min(h, by + 8); ++y)
        for (int x = bx; x < std::min(w, bx + 8); ++x) img.setPixel(x, y, c);
    }
  return img;
}

// The second photo shows the scene 24 px right of and 16 px below the first.
const alignment::Homography SHIFT = {1, 0, 24, 0, 1, 16, 0, 0, 1};
// The scene must hold both crops, and does: the second reaches to 424 of 480 across and 316 of 360
// down. Its pixel (0, 0) is the first photo's (24, 16), so SHIFT takes points of the second to
// points of the first. SCENE has to stay defined before the crops that read it.
const QImage SCENE = blocks(480, 360, 5);
const QImage FIRST = SCENE.copy(0, 0, 400, 300);
const QImage SECOND = SCENE.copy(24, 16, 400, 300);

TEST(AlignedPair, SecondIsWarpedOntoTheFirstAndDifferenceIsZeroWhereTheyMeet) {
  const AlignedPair pair = make_aligned_pair(FIRST, SECOND, SHIFT);
  // The second's frame, shifted, covers 24 to 424 by 16 to 316; the first ends at 400 by 300,
  // which leaves 376 by 284 in common.
  EXPECT_EQ(pair.common.boundingRect(), QRectF(24, 16, 376, 284));
  int compared = 0;
  // A step of 7 against blocks of 8 samples changing places inside the blocks, not just one corner
  // of each.
  for (int y = 0; y < 300; y += 7)
    for (int x = 0; x < 400; x += 7) {
      // Pixels within 2 px of the common area's edge, such as x = 24, fall into neither branch,
      // since resampling may blend them with the empty outside.
      if (x >= 26 && y >= 18) {
        ASSERT_EQ(pair.warped.pixel(x, y), FIRST.pixel(x, y)) << x << "," << y;
        // Alpha is forced to opaque so that only the colours are compared.
        ASSERT_EQ(qRgb(0, 0, 0), pair.difference.pixel(x, y) | 0xFF000000u) << x << "," << y;
        ++compared;
      } else if (x < 22 || y < 14) {
        // Outside the common area the warped picture is transparent and the difference is a
        // neutral grey, which cannot be taken for the black of equal pixels.
        EXPECT_EQ(qAlpha(pair.warped.pixel(x, y)), 0);
        EXPECT_EQ(pair.difference.pixel(x, y), qRgb(128, 128, 128));
      }
    }
  // Guards against a loop that compares nothing: 54 columns by 40 rows give 2160 samples.
  EXPECT_GT(compared, 1500);
  // A second that is not the first shows up in the difference.
  const AlignedPair other = make_aligned_pair(FIRST, blocks(400, 300, 9), SHIFT);
  EXPECT_NE(other.difference.pixel(200, 150), qRgb(0, 0, 0));
}

// Gives each test its own shown window over the shifted pair; the pair is known to match, so only
// the window's behaviour is in question.
class AlignedWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win = new AlignedWindow(make_aligned_pair(FIRST, SECOND, SHIFT), QStringLiteral("手动对齐"), nullptr);
    win->resize(1000, 640);
    win->show();
    win->activateWindow();
    // Key presses and focus need the active window. A failed ASSERT in SetUp keeps the test body
    // from running.
    ASSERT_TRUE(QTest::qWaitForWindowActive(win));
  }
  void TearDown() override { delete win; }
  // Finds by object name and gives null if there is none, so a renamed button shows up as a failed
  // ASSERT or a crash in the test.
  QPushButton* button(const char* name) { return win->findChild<QPushButton*>(QLatin1String(name)); }
  AlignedWindow* win = nullptr;
};

TEST_F(AlignedWindowTest, ViewsAreChosenByButtonSliderAndSpaceAndBlinkRunsByItself) {
  PairCanvas* c = win->canvas();
  EXPECT_EQ(c->view(), PairCanvas::View::side_by_side);
  // Side by side is the view at the start, so it comes last: that way each click has to change the
  // view.
  const std::pair<const char*, PairCanvas::View> buttons[] = {{"view_overlay", PairCanvas::View::overlay},
                                                              {"view_difference", PairCanvas::View::difference},
                                                              {"view_side_by_side", PairCanvas::View::side_by_side}};
  for (const auto& [name, view] : buttons) {
    ASSERT_TRUE(button(name)) << name;
    EXPECT_FALSE(button(name)->accessibleName().isEmpty());
    QTest::mouseClick(button(name), Qt::LeftButton);
    EXPECT_EQ(c->view(), view) << name;
    EXPECT_TRUE(button(name)->isChecked());
  }
  // The loop left the side-by-side view, so moving the opacity slider must itself switch to the
  // overlay.
  auto* slider = win->findChild<QSlider*>(QStringLiteral("overlay_opacity"));
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_PageUp);
  EXPECT_EQ(c->view(), PairCanvas::View::overlay);

  // The first Space only enters the blink view; the next one swaps the picture shown.
  QTest::keyClick(win, Qt::Key_Space);  // into the blink view
  EXPECT_EQ(c->view(), PairCanvas::View::blink);
  const bool shown = c->showing_second();
  QTest::keyClick(win, Qt::Key_Space);
  EXPECT_NE(c->showing_second(), shown);
  const bool now = c->showing_second();
  EXPECT_TRUE(QTest::qWaitFor([&] { return c->showing_second() != now; }, 3000));  // the timer toggles by itself

  QTest::mouseClick(button("view_difference"), Qt::LeftButton);
  // Read after the click has left the blink view; a timer still running would flip it during the
  // wait below.
  const bool stopped = c->showing_second();
  QTest::qWait(1200);
  EXPECT_EQ(c->showing_second(), stopped);  // no blinking outside the blink view
}

TEST_F(AlignedWindowTest, ZoomAndPanMoveBothPanesTogether) {
  PairCanvas* c = win->canvas();
  const QPointF spot(150, 120);
  // The distance between one picture point's places in the two panes. It stays constant only while
  // both panes use the same zoom and pan.
  const QPointF gap = c->to_widget(spot, 1) - c->to_widget(spot, 0);
  const QPointF before = c->to_widget(spot, 0);
  QTest::mouseClick(button("zoom_in"), Qt::LeftButton);
  EXPECT_GT(c->zoom(), 1);
  c->setFocus();
  QTest::keyClick(c, Qt::Key_Right);
  QTest::keyClick(c, Qt::Key_Down);
  EXPECT_GT(c->pan().x(), 0);
  EXPECT_GT(c->pan().y(), 0);
  const QPointF after = c->to_widget(spot, 0);
  EXPECT_NE(after, before);
  EXPECT_EQ(c->to_widget(spot, 1) - after, gap);  // the same spot, the same place in each pane
  QTest::mouseClick(button("zoom_fit"), Qt::LeftButton);
  // Fitting undoes the pan as well as the zoom, so the spot returns to where it was at first.
  EXPECT_EQ(c->to_widget(spot, 0), before);
}

// Picker 0 shows the first photo and picker 1 the second. The test places pairs in both, checks
// after each stage whether the alignment may be applied, and compares the resulting transform with
// the known shift.
TEST(ManualAlignment, PointsArePlacedMovedUndoneAndGiveTheTransform) {
  std::optional<alignment::Homography> result;
  auto* w = new ManualAlignWindow(
      FIRST, SECOND, [&](const alignment::Homography& h) { result = h; }, nullptr);
  // Applying closes the window; deletion on close would clash with the visibility check and the
  // delete at the end.
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  w->resize(1000, 560);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  auto* apply = w->findChild<QPushButton*>(QStringLiteral("apply_alignment"));
  auto* undo = w->findChild<QPushButton*>(QStringLiteral("undo_point"));
  EXPECT_FALSE(apply->isEnabled());
  EXPECT_FALSE(undo->isEnabled());
  // Spread towards the corners, so that small click errors weigh little. Each must also lie inside
  // the first photo once shifted: (360, 260) becomes (384, 276) of 400 by 300.
  const QPointF in_second[] = {{40, 40}, {350, 50}, {360, 260}, {60, 250}};
  const auto click = [&](int picker, QPointF p) {
    QTest::mouseClick(w->picker(picker), Qt::LeftButton, {}, w->picker(picker)->to_widget(p).toPoint());
  };
  for (int i = 0; i < 3; ++i) {
    click(1, in_second[i]);
    click(0, in_second[i] + QPointF(24, 16));
  }
  // Three complete pairs are enough to apply; a point without its partner, below, blocks it again.
  EXPECT_TRUE(apply->isEnabled());
  click(1, {200, 150});  // a fourth point in the second only
  EXPECT_FALSE(apply->isEnabled());
  // The undo order runs across both pickers: the last point placed goes, leaving three in each.
  QTest::mouseClick(undo, Qt::LeftButton);  // takes back that point, not one of the first
  EXPECT_EQ(w->picker(1)->points().size(), 3u);
  EXPECT_EQ(w->picker(0)->points().size(), 3u);
  click(1, {300, 200});  // misplaced, then dragged where it belongs
  click(0, in_second[3] + QPointF(24, 16));
  // The drag starts where the misplaced point was clicked, so the press takes hold of it instead
  // of adding another; the count of four below confirms that.
  const QPoint from = w->picker(1)->to_widget({300, 200}).toPoint();
  const QPoint to = w->picker(1)->to_widget(in_second[3]).toPoint();
  QTest::mousePress(w->picker(1), Qt::LeftButton, {}, from);
  QTest::mouseMove(w->picker(1), to);
  QTest::mouseRelease(w->picker(1), Qt::LeftButton, {}, to);
  ASSERT_EQ(w->picker(1)->points().size(), 4u);
  EXPECT_LT(QLineF(w->picker(1)->points()[3], in_second[3]).length(), 2);
  click(1, {100, 100});  // no fifth point
  EXPECT_EQ(w->picker(1)->points().size(), 4u);

  QTest::mouseClick(apply, Qt::LeftButton);
  // The callback has run by the time the click returns. The corners checked next lie outside the
  // clicked points, where rounding errors grow, hence 3 px instead of the 2 px allowed for the
  // dragged point.
  ASSERT_TRUE(result);
  // Clicks land on whole screen pixels, a little under 1 px of the picture.
  for (const QPointF p : {QPointF(0, 0), QPointF(400, 0), QPointF(400, 300), QPointF(0, 300)})
    EXPECT_LT(QLineF(alignment::apply(*result, p), p + QPointF(24, 16)).length(), 3);
  EXPECT_FALSE(w->isVisible());
  delete w;
}

// Runs the comparison window against a seeded database: pictures are archived as real files and
// rows, then opened as a pair, so that keeping and logging an alignment can be read back.
class AlignmentRow : public SeededHome {
 protected:
  void SetUp() override {
    SeededHome::SetUp();
    // The folder has to exist before archive() saves into it.
    ASSERT_TRUE(store::make_private_dir(store::image_dir()));
    patient = store::execute("INSERT INTO patients (patient_no, name) VALUES ('M1', '甲')");
    user = store::query("SELECT * FROM users WHERE username='doctor'").front();
  }
  // Archives `img` for the patient and returns its image id.
  qint64 archive(const QImage& img, const QString& name) {
    // The name starts with p and the patient's id, which ties a stored file to its patient when it
    // is loaded. PNG keeps the pixels exact.
    const QString file = QDir(store::image_dir()).filePath(QStringLiteral("p%1_%2.png").arg(patient).arg(name));
    EXPECT_TRUE(img.save(file));
    archive::add_image(patient, "2026-01-01", "头皮", file, "");
    // The highest id is the row just added, as nothing else inserts images meanwhile.
    return store::query_integers("SELECT MAX(id) FROM images")[0];
  }
  QWidget* compare(qint64 first, qint64 second) {
    Comparison c;
    c.title = QStringLiteral("影像四图对比（往期并列）");
    c.window = {700, 420};
    c.user = user;
    for (const qint64 id : {first, second}) {
      const store::Record row = store::query("SELECT * FROM images WHERE id=?", {id}).front();
      // The last field is 0 for the first picture and 1 for the second, told apart by id, so the
      // two ids must differ.
      ComparedPicture p{load_picture(store::picture_row(store::PictureTable::Images, row), {330, 300}),
                        row.text("image_path"),
                        "",
                        "",
                        0,
                        id == first ? 0 : 1};
      p.image_id = id;
      c.places.push_back(p);
    }
    return open_comparison(c);
  }
  // Windows open some time after a click, so this polls for up to 20 s until the owner has `count`
  // children of type W, then returns the last, or null on timeout. Pass a higher count when an
  // earlier window of that type is still there.
  template <typename W>
  W* wait_for(QWidget* owner, int count = 1) {
    if (!QTest::qWaitFor([&] { return int(owner->findChildren<W*>().size()) >= count; }, 20000)) return nullptr;
    return owner->findChildren<W*>().back();
  }
  qint64 patient = 0;
  store::Record user;
};

TEST_F(AlignmentRow, ManualAlignmentIsKeptLoggedAndReopenedAtOnce) {
  const qint64 first = archive(FIRST, "a"), second = archive(SECOND, "b");
  QWidget* win = compare(first, second);
  auto* manual = win->findChild<QPushButton*>(QStringLiteral("align_manual"));
  ASSERT_TRUE(manual);
  // The automatic button is offered exactly when the build can align by itself.
  EXPECT_EQ(win->findChild<QPushButton*>(QStringLiteral("align_automatic")) != nullptr,
            alignment::automatic_available());
  QTest::mouseClick(manual, Qt::LeftButton);
  auto* picking = wait_for<ManualAlignWindow>(win);
  ASSERT_TRUE(picking);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(picking));
  const QPointF in_second[] = {{40, 40}, {350, 50}, {360, 260}, {60, 250}};
  for (const QPointF p : in_second) {
    QTest::mouseClick(picking->picker(1), Qt::LeftButton, {}, picking->picker(1)->to_widget(p).toPoint());
    QTest::mouseClick(picking->picker(0), Qt::LeftButton, {},
                      picking->picker(0)->to_widget(p + QPointF(24, 16)).toPoint());
  }
  QTest::mouseClick(picking->findChild<QPushButton*>(QStringLiteral("apply_alignment")), Qt::LeftButton);
  ASSERT_TRUE(wait_for<AlignedWindow>(win));
  // The alignment is looked up by the two image ids in the order they were compared.
  const auto kept = alignment::load_alignment(first, second);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->method, alignment::Method::manual);
  EXPECT_EQ(kept->username, "doctor");
  EXPECT_LT(QLineF(alignment::apply(kept->transform, {200, 150}), {224, 166}).length(), 3);
  EXPECT_EQ(store::query_integers("SELECT COUNT(*) FROM operation_logs WHERE action='影像对齐'")[0], 1);

  if (alignment::automatic_available()) {
    // The kept pair opens without aligning again, and nothing new is kept.
    QTest::mouseClick(win->findChild<QPushButton*>(QStringLiteral("align_automatic")), Qt::LeftButton);
    // The window from the manual alignment is still a child of the comparison, so only a count of
    // 2 proves that another opened.
    ASSERT_TRUE(wait_for<AlignedWindow>(win, 2));
    EXPECT_EQ(store::query_integers("SELECT COUNT(*) FROM operation_logs WHERE action='影像对齐'")[0], 1);
  }
  delete win;
}

TEST_F(AlignmentRow, UnmatchablePairIsRefusedAndOffersManualAlignment) {
  if (!alignment::automatic_available()) GTEST_SKIP() << "built without automatic alignment";
  // A single flat colour offers nothing to match, and the other picture is unrelated to it.
  QImage flat(400, 300, QImage::Format_RGB32);
  flat.fill(qRgb(180, 150, 130));
  const qint64 first = archive(flat, "a"), second = archive(blocks(400, 300, 11), "b");
  QWidget* win = compare(first, second);
  ScriptedDialogs dialogs;
  // Queued before the click, so that it is ready when the refusal asks; the yes is what opens the
  // manual window.
  dialogs.answer(true);
  QTest::mouseClick(win->findChild<QPushButton*>(QStringLiteral("align_automatic")), Qt::LeftButton);
  ASSERT_TRUE(wait_for<ManualAlignWindow>(win));
  EXPECT_EQ(dialogs.last().text.toStdString(), alignment::REFUSAL);
  EXPECT_FALSE(alignment::load_alignment(first, second));
  // A refusal must give the button back, so that the user can try again.
  EXPECT_TRUE(win->findChild<QPushButton*>(QStringLiteral("align_automatic"))->isEnabled());
  delete win;
}

}  // namespace
