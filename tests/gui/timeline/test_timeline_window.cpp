// The timeline window as a user meets it: opened from the archive's
// treatment records, read by pointer and wheel, exported as a picture and a
// PDF.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "core/detection/saved_assessment.h"
#include "core/dictionary/dictionary_logic.h"
#include "core/dictionary/dictionary_store.h"
#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "gui/archive/patient_archive_panel.h"
#include "gui/kit/theme.h"
#include "gui/pictures/picture.h"
#include "gui/shell/app_state.h"
#include "gui/timeline/timeline_window.h"
#include "support/find_child.h"
#include "support/workflow_fixture.h"

namespace {

// Each test opens timelines as separate top-level windows, so they are looked up through
// QApplication rather than through the fixture's own window. Tests about the button go through the
// archive panel; the others call open_timeline directly after setting the current patient
// themselves.
class TimelineWindowTest : public WorkflowFixture<PatientArchivePanel> {
 protected:
  // The pinned day 2024-06-30 lies after the finished records that add_everything writes and
  // before its follow-up due 2024-07-10, so that one stays in the future whatever day the tests
  // run.
  void SetUp() override {
    WorkflowFixture::SetUp();
    store::set_fixed_time(QDateTime(QDate(2024, 6, 30), QTime(9, 0, 0)));
  }
  // Runs before the base teardown, while the application state handed to the timelines still
  // exists. The fixture's own window is left out because its smart pointer deletes it.
  void TearDown() override {
    // Timelines opened without an owner, and the image viewers.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != window.get()) windows << w;
    // Deleting one window can take others with it if it owns them. The QPointer of such a window
    // has turned null by then, and deleting null does nothing, so no window is deleted twice.
    for (const QPointer<QWidget>& w : windows) delete w.data();
    // One test deletes signs from the dictionary; the reset keeps that from changing the
    // assessments that later tests read.
    dict_store::reset_to_builtin();
    WorkflowFixture::TearDown();
  }

  // The archive panel in a shown window; its button opens the timeline.
  PatientArchivePanel* archive() { return open({1400, 900}); }
  // Counts visible timelines only. Qt promises no order for top-level widgets, so front() is
  // meaningful only while exactly one timeline is open, which callers assert first.
  static std::vector<TimelineWindow*> timelines() {
    std::vector<TimelineWindow*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* t = qobject_cast<TimelineWindow*>(w); t && t->isVisible()) out.push_back(t);
    return out;
  }
  // Callers use the value the insert returns as the patient's id.
  static qint64 add_patient(const char* no, const char* name) {
    return store::execute(QStringLiteral("INSERT INTO patients (patient_no, name) VALUES (?, ?)"),
                          {QString::fromUtf8(no), QString::fromUtf8(name)});
  }
  // One record of every kind, with two real photos of one visit.
  static void add_everything(qint64 pid) {
    // The SQL literals hold Chinese text, so they are converted as UTF-8; a Latin-1 conversion
    // would store broken words and the tooltip checks would miss them.
    const auto run = [](const char* sql, const QVariantList& args) { store::execute(QString::fromUtf8(sql), args); };
    // The two detections differ in date and risk, so a tooltip found by its date can be told from
    // the other one by its risk.
    run("INSERT INTO detections (patient_id, visit_date, follicle_density, hair_thickness, risk) "
        "VALUES (?, '2024-01-10', 118, 61, '高')",
        {pid});
    run("INSERT INTO detections (patient_id, visit_date, follicle_density, hair_thickness, risk) "
        "VALUES (?, '2024-05-10', 131, 66, '低')",
        {pid});
    // QImage::save creates no folders, so the image folder has to exist before the first photo is
    // written.
    QDir().mkpath(store::image_dir());
    // Both photos carry the visit date 2024-03-01, which gives the layout two thumbnails to place
    // side by side. Their green value differs, 120 and 160, so the pictures are not identical.
    for (int i = 0; i < 2; ++i) {
      const QString file = QDir(store::image_dir()).filePath(QStringLiteral("p%1_%2.jpg").arg(pid).arg(i));
      QImage img(400, 300, QImage::Format_RGB32);
      img.fill(QColor(180, 120 + i * 40, 90));
      img.save(file, "JPG");
      run("INSERT INTO images (patient_id, visit_date, image_type, image_path) VALUES (?, '2024-03-01', '皮肤镜', ?)",
          {pid, file});
    }
    // A photo whose file has gone.
    run("INSERT INTO images (patient_id, visit_date, image_type, image_path) VALUES (?, '2024-04-20', '头皮全景', ?)",
        {pid, QDir(store::image_dir()).filePath(QStringLiteral("gone.jpg"))});
    // The plan's name is the medicine's name plus a suffix. The nurse's test can therefore search
    // for the whole plan name without matching the medication record, which that role may see.
    run("INSERT INTO treatments (patient_id, plan_name, is_custom, start_date) VALUES (?, '米诺地尔方案', 0, "
        "'2024-01-12')",
        {pid});
    run("INSERT INTO medications (patient_id, name, dose, start_date) VALUES (?, '米诺地尔', '5%', '2024-01-12')",
        {pid});
    run("INSERT INTO adverse_reactions (patient_id, symptom, severity, record_date) VALUES (?, '头皮瘙痒', '轻', "
        "'2024-02-01')",
        {pid});
    run("INSERT INTO adherence (patient_id, date, medication_done) VALUES (?, '2024-06-20', 1)", {pid});
    // This follow-up is completed and has form data; the pending one below has none. The window
    // height test relies on that difference to delete this one and keep the other.
    run("INSERT INTO followups (patient_id, tier, due_date, status, form_data, completed_at) VALUES "
        "(?, '居家自查', '2024-03-05', 'done', '{\"scores\": {\"fall\": 2}}', '2024-03-05 20:00:00')",
        {pid});
    run("INSERT INTO efficacy (patient_id, satisfaction, eval_date) VALUES (?, 8, '2024-05-01')", {pid});
    run("INSERT INTO followups (patient_id, tier, due_date, status) VALUES (?, '常规随访', '2024-07-10', 'pending')",
        {pid});
  }
  // A real photo of the patient taken on `day`.
  static void add_photo(qint64 pid, const QDate& day) {
    // The folder must exist already, so add_everything has to run before this. The day is part of
    // the file name, which keeps photos of different days apart; a second photo of the same
    // patient and day would replace the first file.
    const QString file =
        QDir(store::image_dir()).filePath(QStringLiteral("p%1_%2.jpg").arg(pid).arg(day.toString(Qt::ISODate)));
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(QColor(90, 140, 180));
    img.save(file, "JPG");
    store::execute(QStringLiteral("INSERT INTO images (patient_id, visit_date, image_type, image_path) "
                                  "VALUES (?, ?, '皮肤镜', ?)"),
                   {pid, day.toString(Qt::ISODate), file});
  }
  // The wait runs the event loop, so finished decodes can be delivered meanwhile. On a timeout the
  // ASSERT leaves only this helper: the test is marked failed but goes on with its next line.
  static void wait_for_thumbnails(TimelineWindow* w) {
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->thumbnails_waiting() == 0; }, 10000));
  }
  // One wheel notch is 120 units of angle. Positive steps turn the wheel away from the user, which
  // zooms in over the axis; negative ones scroll down. The event is delivered before the call
  // returns, so callers can check the result on the next line. The point is in the target's own
  // coordinates.
  static void wheel(QWidget* target, QPoint at, int steps) {
    QWheelEvent e(at, target->mapToGlobal(at), {}, {0, 120 * steps}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(target, &e);
  }
};

}  // namespace

// Covers both ways to lack a patient: none chosen, and a current id whose row is gone. Each gives
// its own message, and neither leaves a timeline open.
TEST_F(TimelineWindowTest, WithoutAPatientItWarnsAsEveryPanelDoes) {
  archive();
  ScriptedDialogs answers;
  app->set_patient(std::nullopt);
  find_child<QPushButton>(panel, QStringLiteral("btn_timeline"))->click();
  ASSERT_EQ(answers.calls().size(), 1u);
  EXPECT_EQ(answers.last().title, QStringLiteral("提示"));
  EXPECT_EQ(answers.last().text, QStringLiteral("请先选择患者"));

  const qint64 gone = add_patient("M9", "已删");
  // The row is deleted before its id becomes current, so the application holds an id that the
  // patients table no longer has.
  store::execute(QStringLiteral("DELETE FROM patients WHERE id=?"), {gone});
  app->set_patient(gone);
  find_child<QPushButton>(panel, QStringLiteral("btn_timeline"))->click();
  EXPECT_EQ(answers.last().text, QStringLiteral("该患者已不存在，请重新选择患者"));
  EXPECT_TRUE(timelines().empty());
}

// The failing read must surface as a database error that names the table, instead of a timeline
// with a lane silently left out.
TEST_F(TimelineWindowTest, ADatabaseThatCannotBeReadIsShownAndOpensNothing) {
  add_patient("M20240101000009", "王九");
  archive();
  ScriptedDialogs answers;
  // Dropped only after the panel is up, so the error comes from pressing the timeline button and
  // not from opening the archive.
  store::execute(QStringLiteral("DROP TABLE adherence"));
  find_child<QPushButton>(panel, QStringLiteral("btn_timeline"))->click();
  EXPECT_EQ(answers.last().title, QStringLiteral("数据库错误"));
  EXPECT_TRUE(answers.last().text.contains(QStringLiteral("adherence"))) << answers.last().text.toStdString();
  EXPECT_TRUE(timelines().empty());
}

// Having no records is not an error: the window opens with no lanes and a 30-day span, so the axis
// still has a length to draw.
TEST_F(TimelineWindowTest, APatientWithNoRecordsGetsAnEmptyAxis) {
  add_patient("M20240101000001", "林一");
  archive();  // the newest patient becomes current
  find_child<QPushButton>(panel, QStringLiteral("btn_timeline"))->click();
  ASSERT_EQ(timelines().size(), 1u);
  TimelineWindow* w = timelines().front();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("病程时间轴 - 林一（M20240101000001）"));
  EXPECT_TRUE(w->layout().lanes.empty());
  EXPECT_EQ(w->span().days(), 30);
  // The canvas has no child widgets to read out its lanes, so the empty state is also checked in
  // the text offered to assistive tools.
  EXPECT_EQ(find_child<QWidget>(w, QStringLiteral("timeline_canvas"))->accessibleDescription(),
            QStringLiteral("暂无病程记录"));
  // Not modal, and a second one opens beside the first.
  EXPECT_FALSE(w->isModal());
  find_child<QPushButton>(panel, QStringLiteral("btn_timeline"))->click();
  EXPECT_EQ(timelines().size(), 2u);
}

// Follows one full set of records from the lanes to the tooltip, the image viewer and the message
// for a lost file. A user with all modules gets seven lanes; compare the nurse's six below.
TEST_F(TimelineWindowTest, APatientWithEverythingShowsEveryLaneTooltipsAndPhotos) {
  add_everything(add_patient("M20240101000002", "周二"));
  archive();
  find_child<QPushButton>(panel, QStringLiteral("btn_timeline"))->click();
  ASSERT_EQ(timelines().size(), 1u);
  TimelineWindow* w = timelines().front();
  // Thumbnails are requested once the lanes have been painted, and the waiting count is 0 before
  // that as well. Without running events first, the wait below could return before any decoding
  // was asked for.
  QApplication::processEvents();
  EXPECT_EQ(w->layout().lanes.size(), 7u);
  wait_for_thumbnails(w);
  // Two photos of 2024-03-01 and the one of 2024-04-20 whose file is missing: a lost file still
  // takes a box, so the user can click it and learn why there is no picture.
  ASSERT_EQ(w->layout().thumbs.size(), 3u);
  // Equal tops mean the two photos of one visit stand in the same row.
  EXPECT_EQ(w->layout().thumbs[0].box.top(), w->layout().thumbs[1].box.top());

  // Hovering a detection shows its details.
  auto* canvas = find_child<QWidget>(w, QStringLiteral("timeline_canvas"));
  // The mark is found by the start of its tip. The date is needed, since the detection of
  // 2024-01-10 has a mark of its own.
  const auto detection = std::find_if(w->layout().marks.begin(), w->layout().marks.end(), [](const timeline::Mark& m) {
    return m.tip.startsWith(QStringLiteral("检测 2024-05-10"));
  });
  ASSERT_NE(detection, w->layout().marks.end());
  const QPoint at = detection->rect.center().toPoint();
  // The help event is sent by hand, which avoids waiting for Qt's hover delay and does not depend
  // on where the real pointer is.
  QHelpEvent help(QEvent::ToolTip, at, canvas->mapToGlobal(at));
  QApplication::sendEvent(canvas, &help);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), detection->tip);
  EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("风险预警：低")));

  // A click on a thumbnail opens the image viewer.
  ScriptedDialogs answers;
  // Thumbnail 1 is the second readable photo. Its image type, 皮肤镜, is part of the viewer's title,
  // by which the window is recognised below.
  QTest::mouseClick(canvas, Qt::LeftButton, {}, w->layout().thumbs[1].box.center().toPoint());
  bool viewer = false;
  for (QWidget* top : QApplication::topLevelWidgets())
    viewer = viewer || (top->isVisible() && top->windowTitle() == QStringLiteral("影像查看 - 皮肤镜"));
  EXPECT_TRUE(viewer);
  // No dialog so far: a readable photo opens without a message, so the one checked next comes from
  // the lost file alone.
  EXPECT_TRUE(answers.calls().empty());
  // The photo whose file has gone says so.
  QTest::mouseClick(canvas, Qt::LeftButton, {}, w->layout().thumbs[2].box.center().toPoint());
  EXPECT_EQ(answers.last().title, QStringLiteral("查看失败"));
  EXPECT_EQ(answers.last().text, QStringLiteral("找不到该影像的文件"));
}

// What a role has no module for must be absent from the timeline too, both as a lane and as text
// inside the tips of other lanes.
TEST_F(TimelineWindowTest, ANurseSeesNoPlanNorEvaluationSheHasNoModuleFor) {
  // The user is set before the archive and the timeline are opened, so both are built for the
  // nurse's role.
  app->set_user(store::query(QStringLiteral("SELECT * FROM users WHERE username='nurse'")).at(0));
  add_everything(add_patient("M20240101000002", "周二"));
  find_child<QPushButton>(archive(), QStringLiteral("btn_timeline"))->click();
  ASSERT_EQ(timelines().size(), 1u);
  const timeline::Layout& layout = timelines().front()->layout();
  // The whole list is compared, so a missing, extra or moved lane fails. The treatment plan lane
  // is the one gone from the seven.
  QStringList lanes;
  for (const timeline::Lane& l : layout.lanes) lanes << l.name;
  EXPECT_EQ(lanes, (QStringList{"检测指标", "影像", "用药", "用药依从率", "症状与满意度", "随访"}));
  // The lane 症状与满意度 remains for the nurse, so its name cannot show whether the evaluation was left
  // out. The marks are therefore checked one by one.
  for (const timeline::Mark& m : layout.marks) {
    EXPECT_FALSE(m.tip.startsWith(QStringLiteral("疗效评估"))) << m.tip.toStdString();
    EXPECT_FALSE(m.tip.contains(QStringLiteral("米诺地尔方案"))) << m.tip.toStdString();
  }
}

// The window is as tall as its lanes need, not the screen: the lanes whole
// without scrolling, hardly any blank under them, the frame on the screen.
TEST_F(TimelineWindowTest, TheWindowIsAsTallAsItsLanesWithinTheScreen) {
  // The records are thinned to detections, photos, the plan and the pending follow-up, which makes
  // four lanes and a content height clearly below that of the full set.
  const qint64 pid = add_patient("M20240101000004", "郑四");
  add_everything(pid);
  // A table name cannot be a bound value in SQL, so it is put into the text; the names come from
  // this fixed list.
  for (const char* table : {"medications", "adverse_reactions", "adherence", "efficacy"})
    store::execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
  store::execute(QStringLiteral("DELETE FROM followups WHERE form_data IS NOT NULL"));
  app->set_patient(pid);
  TimelineWindow* w = open_timeline(*app, archive()->window());
  ASSERT_NE(w, nullptr);
  // Waits until the window is on the screen, because its frame and final geometry are measured
  // below.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  EXPECT_EQ(w->layout().lanes.size(), 4u);
  auto* lanes = find_child<QScrollArea>(w);
  // A maximum of 0 means the scroll bar has nowhere to go: the lanes fit completely.
  EXPECT_EQ(lanes->verticalScrollBar()->maximum(), 0);
  // The opposite limit: less than 30 pixels of empty viewport may remain below the last lane.
  EXPECT_LT(lanes->viewport()->height() - w->layout().height, 30);
  const QRect avail = w->screen()->availableGeometry();
  // geometry() leaves out the window frame, so the frame's margins are added before testing that
  // the whole window lies in the usable screen area.
  EXPECT_TRUE(avail.contains(w->geometry().marginsAdded(ui::frame_margins(w, nullptr))));
  // The width is 1800, or what the screen allows inside the frame if that is less. With frame
  // margins of 1 pixel left and right, an available width of 1920 gives 1800 and one of 1400 gives
  // 1398.
  EXPECT_EQ(w->width(), std::min(1800, avail.width() - ui::frame_margins(w, nullptr).left() -
                                           ui::frame_margins(w, nullptr).right()));
}

// One wheel has two meanings, decided by the widget under the pointer. The buttons and the pan bar
// must then lead back to exactly the view the window opened with.
TEST_F(TimelineWindowTest, TheWheelZoomsOverTheAxisAndScrollsTheLanesElsewhere) {
  add_everything(add_patient("M20240101000003", "吴三"));
  // No archive panel is opened here to choose a patient, so the only row of the table is made
  // current by hand.
  app->set_patient(store::query(QStringLiteral("SELECT id FROM patients")).front().integer(QStringLiteral("id")));
  TimelineWindow* w = open_timeline(*app, nullptr);
  ASSERT_NE(w, nullptr);
  w->resize(900, 420);  // lanes taller than the window
  QApplication::processEvents();
  auto* axis = find_child<QWidget>(w, QStringLiteral("timeline_axis"));
  auto* canvas = find_child<QWidget>(w, QStringLiteral("timeline_canvas"));
  auto* pan = find_child<QScrollBar>(w, QStringLiteral("timeline_pan"));
  auto* lanes = find_child<QScrollArea>(w);
  // Kept as the reference: the wheel must narrow it, and both the reset button and zooming out
  // must restore it exactly.
  const timeline::View full = w->view();
  // With the whole span in view there is nothing to pan, so the bar is hidden.
  EXPECT_FALSE(pan->isVisible());

  // The middle of the plot, not of the widget, so the pointer is over dates and not over the lane
  // names.
  const QPoint mid(static_cast<int>((w->layout().plot_left + w->layout().plot_right) / 2), 20);
  wheel(axis, mid, 2);
  EXPECT_LT(w->view().days(), full.days());
  EXPECT_TRUE(pan->isVisible());
  const timeline::View zoomed = w->view();

  // Over the lanes the wheel scrolls them and leaves the zoom.
  const int before = lanes->verticalScrollBar()->value();
  // The event goes to the scroll area's viewport, so a point on the canvas is mapped into the
  // viewport's coordinates first. Three notches down must move the bar and leave the view as it
  // was.
  wheel(lanes->viewport(), canvas->mapTo(lanes->viewport(), QPoint(mid.x(), 80)), -3);
  EXPECT_GT(lanes->verticalScrollBar()->value(), before);
  EXPECT_EQ(w->view(), zoomed);

  // The bar moves the view along the axis; the button resets it.
  pan->setValue(pan->minimum());
  // The view is measured in days from the start of the span, so the bar's minimum corresponds to
  // 0.
  EXPECT_EQ(w->view().from, 0);
  find_child<QPushButton>(w, QStringLiteral("reset_zoom"))->click();
  EXPECT_EQ(w->view(), full);
  EXPECT_FALSE(pan->isVisible());
  find_child<QPushButton>(w, QStringLiteral("zoom_in"))->click();
  // One press halves the visible days, for instance 180 to 90, and one press of the opposite
  // button doubles them back to the full view.
  EXPECT_DOUBLE_EQ(w->view().days(), full.days() / 2);
  find_child<QPushButton>(w, QStringLiteral("zoom_out"))->click();
  EXPECT_EQ(w->view(), full);
}

// The regions a widget is asked to paint.
class PaintRecorder : public QObject {
 public:
  // The recorder only watches; the widget still belongs to its window. Qt drops the filter by
  // itself when the recorder is destroyed at the end of the test.
  explicit PaintRecorder(QWidget* w) { w->installEventFilter(this); }
  std::vector<QRegion> regions;

 protected:
  // Called before the widget handles the event. Returning false passes it on, so the widget really
  // paints and its later behaviour is unchanged.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(e)->region());
    return false;
  }
};

// Fixes the order of work after a zoom: layout at once, then painting, then decoding. The decoding
// threads are blocked for a while so that each stage can be observed, since otherwise a quick
// decode could finish between two checks.
TEST_F(TimelineWindowTest, AZoomPaintsItsLanesBeforeDecodingAndEachThumbnailPaintsOnlyItsBox) {
  const qint64 pid = add_patient("M20240101000004", "郑四");
  add_everything(pid);
  // Photos on the days after the visit's: on the whole span they have no
  // room beside it and are counted; zoomed in, each gets its thumbnail.
  for (int day = 2; day <= 5; ++day) add_photo(pid, QDate(2024, 3, day));
  app->set_patient(pid);
  TimelineWindow* w = open_timeline(*app, nullptr);
  ASSERT_NE(w, nullptr);
  QApplication::processEvents();
  wait_for_thumbnails(w);
  const size_t before = w->layout().thumbs.size();

  // The decoding threads held busy: what the zoom asks for waits for them.
  const auto hold = std::make_shared<QSemaphore>();
  const int threads = pictures::decode_pool().maxThreadCount();
  // One blocking job per thread fills the pool, so any decode requested afterwards has to queue.
  // On a pool of 4 threads, 4 jobs each wait for one permit.
  for (int i = 0; i < threads; ++i) pictures::decode_pool().start([hold] { hold->acquire(); });
  // A guard, not an owner: its deleter hands out one permit per job instead of deleting the
  // semaphore. It runs at reset() below, or when a failed ASSERT leaves the test early; without it
  // the pool's threads would stay blocked for the tests that follow.
  std::unique_ptr<QSemaphore, std::function<void(QSemaphore*)>> release(
      hold.get(), [threads](QSemaphore* s) { s->release(threads); });

  auto* axis = find_child<QWidget>(w, QStringLiteral("timeline_axis"));
  auto* canvas = find_child<QWidget>(w, QStringLiteral("timeline_canvas"));
  // 3 March is the middle of the photo days, 1 to 5 March, so zooming in around it keeps their
  // thumbnails in view.
  const int x = static_cast<int>(timeline::x_of(QDate(2024, 3, 3), w->span(), w->view(), w->layout().width));
  for (int i = 0; i < 14; ++i) wheel(axis, QPoint(x, 20), 1);
  // No events have run since the wheel turned, so the new layout must already exist while nothing
  // is painted yet.
  ASSERT_GT(w->layout().thumbs.size(), before);
  // Nothing is asked of the decoding threads until the zoomed lanes are painted.
  EXPECT_EQ(w->thumbnails_waiting(), 0);
  // Installed after the zoom and before the event loop runs again, so it sees the first paint of
  // the zoomed lanes.
  PaintRecorder paints(canvas);
  // The requests cannot be served while the threads are held, so the count stays above 0 long
  // enough to be seen. By then a paint must have been recorded.
  ASSERT_TRUE(QTest::qWaitFor([w] { return w->thumbnails_waiting() > 0; }, 5000));
  EXPECT_FALSE(paints.regions.empty());

  // Each thumbnail decoded paints its box again, not the lanes.
  paints.regions.clear();
  release.reset();
  wait_for_thumbnails(w);
  QApplication::processEvents();
  QRegion boxes;
  // Rounds each box outwards to whole pixels and adds one more on every side, so a repaint that
  // just covers the box's edge still counts as inside.
  for (const timeline::Thumb& t : w->layout().thumbs) boxes += t.box.toAlignedRect().adjusted(-1, -1, 1, 1);
  // Without this the loop below would pass with nothing painted at all.
  ASSERT_FALSE(paints.regions.empty());
  // Subtracting the boxes leaves whatever was painted outside them, which must be nothing.
  for (const QRegion& r : paints.regions) EXPECT_TRUE((r - boxes).isEmpty()) << r.boundingRect().width();
}

// Three exports from one window: a new file, a refused overwrite, and a name with a foreign
// extension. The scripted answers stand for the save dialog and the overwrite question, in the
// order they are asked.
TEST_F(TimelineWindowTest, ExportWritesTheWholeTimelineAsPngAndNeverReplacesUnasked) {
  add_everything(add_patient("M20240101000004", "郑四"));
  app->set_patient(store::query(QStringLiteral("SELECT id FROM patients")).front().integer(QStringLiteral("id")));
  TimelineWindow* w = open_timeline(*app, nullptr);
  ASSERT_NE(w, nullptr);
  w->resize(1000, 400);
  QApplication::processEvents();
  QTemporaryDir out;
  // The name has no extension, so the export has to add one. That makes the file written differ
  // from the name the user typed, which matters for the overwrite check below.
  const QString base = QDir(out.path()).filePath(QStringLiteral("timeline"));
  ScriptedDialogs answers;

  answers.answer(base);
  find_child<QPushButton>(w, QStringLiteral("export_image"))->click();
  // Two calls: the save dialog, then the message that names the file really written.
  ASSERT_EQ(answers.calls().size(), 2u);
  EXPECT_EQ(answers.calls()[0].title, QStringLiteral("导出病程时间轴（图片）"));
  EXPECT_EQ(answers.calls()[0].initial, QStringLiteral("病程时间轴_M20240101000004.png"));
  EXPECT_EQ(answers.calls()[1].text, QStringLiteral("病程时间轴图片已保存：") + base + QStringLiteral(".png"));
  QImageReader reader(base + QStringLiteral(".png"));
  // The reader must judge by the bytes; otherwise the file's extension could decide the answer.
  reader.setDecideFormatFromContent(true);
  EXPECT_EQ(reader.format(), QByteArray("png"));
  // Every lane, not only the part on screen.
  EXPECT_GT(reader.size().height(), static_cast<int>(w->layout().height));
  // The layout's width may be fractional and is rounded up, so 999.5 gives 1000 pixels and the
  // right edge is not cut off.
  EXPECT_EQ(reader.size().width(), static_cast<int>(std::ceil(w->layout().width)));

  // The same bare name again: the fuller name exists, so the user is asked;
  // declined, the earlier picture stays as it was.
  QFile before(base + QStringLiteral(".png"));
  ASSERT_TRUE(before.open(QIODevice::ReadOnly));
  const QByteArray kept = before.readAll();
  before.close();
  // Also drops the recorded calls, so the count and the indexes below start again at 0.
  answers.clear();
  answers.answer(base);
  answers.answer(false);
  // If the file were replaced despite the refusal, an unchanged view could give the same bytes and
  // hide it.
  w->zoom_at(w->layout().plot_left + 10, 0.5);  // a different picture
  find_child<QPushButton>(w, QStringLiteral("export_image"))->click();
  // The save dialog and the question only: after a refusal no message about a saved picture
  // follows.
  ASSERT_EQ(answers.calls().size(), 2u);
  EXPECT_EQ(answers.calls()[1].kind, QStringLiteral("confirm"));
  EXPECT_EQ(answers.calls()[1].title, QStringLiteral("确认覆盖"));
  QFile after(base + QStringLiteral(".png"));
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), kept);

  // Any extension the user gives still holds PNG data.
  answers.clear();
  answers.answer(base + QStringLiteral(".jpg"));
  find_child<QPushButton>(w, QStringLiteral("export_image"))->click();
  QImageReader jpg(base + QStringLiteral(".jpg"));
  jpg.setDecideFormatFromContent(true);
  EXPECT_EQ(jpg.format(), QByteArray("png"));
}

// Compares a detection stored with its assessment to one stored without. The first must be shown
// as judged on the day, the second is judged by the current dictionary, and the label in the tip
// tells which of the two it was.
TEST_F(TimelineWindowTest, ADetectionTellsItsAssessmentAndWhatSetItsRisk) {
  const qint64 pid = add_patient("M20240101000003", "吴三");
  store::execute(QStringLiteral("INSERT INTO diagnosis (patient_id, disease_type) VALUES (?, '斑秃')"), {pid});
  // Saved with its assessment: 斑秃 80 %, active, so risk 中.
  detection::Detection d;
  d.visit_date = QStringLiteral("2024-03-10");
  d.metrics = {118.0};  // a point on the density line
  d.pull_test = QStringLiteral("未做");
  d.signs_json = QStringLiteral(R"({"black_dot": 1, "exclamation_hair": 1, "broken_hair": 1, "yellow_dot": 1})");
  // Goes through the real save, which stores the assessment; the raw insert below leaves it out.
  detection::save_detection(pid, d, QStringLiteral("斑秃"));
  // Saved before assessments were kept.
  store::execute(QStringLiteral("INSERT INTO detections (patient_id, visit_date, follicle_density, signs_json) "
                                "VALUES (?, '2024-05-10', 120, '{\"comma_hair\": 1}')"),
                 {pid});
  // What the doctor saw on the day stays, whatever the dictionary says now.
  dictionary::delete_sign(QStringLiteral("black_dot"));
  dictionary::delete_sign(QStringLiteral("exclamation_hair"));

  find_child<QPushButton>(archive(), QStringLiteral("btn_timeline"))->click();
  ASSERT_EQ(timelines().size(), 1u);
  // Finds a detection's tip by its date. If there is none it returns an empty string, which makes
  // the contains checks fail instead of reading a mark that does not exist.
  const auto tip = [&](const char* date) {
    for (const timeline::Mark& m : timelines().front()->layout().marks)
      if (m.tip.startsWith(QStringLiteral("检测 ") + QString::fromLatin1(date))) return m.tip;
    return QString();
  };
  const QString kept = tip("2024-03-10");
  EXPECT_TRUE(kept.contains(QStringLiteral("\n评估（保存时）：斑秃 80%\n评估风险依据：斑秃活动期（中）")))
      << kept.toStdString();
  const QString old = tip("2024-05-10");
  EXPECT_TRUE(old.contains(QStringLiteral("\n评估（按现行字典）：头癣 50%\n评估风险依据：无规则提高风险（无）")))
      << old.toStdString();
}

// The PDF is checked from outside with pdfinfo and pdftotext, so what counts is what another
// program finds in the file: number and size of pages, metadata, and the text of each page.
TEST_F(TimelineWindowTest, PdfPrintsTheWholeTimelineOnLandscapePagesSplitAtMonths) {
  add_everything(add_patient("M20240101000005", "毛五"));
  app->set_patient(store::query(QStringLiteral("SELECT id FROM patients")).front().integer(QStringLiteral("id")));
  TimelineWindow* w = open_timeline(*app, nullptr);
  ASSERT_NE(w, nullptr);
  w->zoom_at(w->layout().plot_left + 10, 0.5);  // the PDF holds the whole span, whatever is on screen
  QTemporaryDir out;
  const QString base = QDir(out.path()).filePath(QStringLiteral("timeline"));
  ScriptedDialogs answers;
  answers.answer(base);
  find_child<QPushButton>(w, QStringLiteral("export_pdf"))->click();
  ASSERT_EQ(answers.calls().size(), 2u);
  EXPECT_EQ(answers.calls()[0].title, QStringLiteral("导出病程时间轴（PDF）"));
  EXPECT_EQ(answers.calls()[0].initial, QStringLiteral("病程时间轴_M20240101000005.pdf"));
  const QString path = base + QStringLiteral(".pdf");
  EXPECT_EQ(answers.calls()[1].text, QStringLiteral("病程时间轴PDF已保存：") + path);

  // Runs a command-line tool and returns its output. A tool that cannot be run is reported with
  // its name; the checks on the output then fail as well.
  const auto run = [](const QStringList& args) {
    QProcess p;
    p.start(args.front(), args.mid(1));
    EXPECT_TRUE(p.waitForFinished(60000)) << args.front().toStdString() << " did not run (tools/setup installs it)";
    return QString::fromUtf8(p.readAllStandardOutput());
  };
  // The expected pages come from the function that splits the span at month lines. More than one
  // is required, otherwise the page breaks would go untested.
  const std::vector<timeline::View> views = timeline::month_pages(w->span(), 3);
  ASSERT_GT(views.size(), 1u);
  const QString info = run({QStringLiteral("pdfinfo"), path});
  // The line break after the number keeps an expected 2 from matching a count such as 2 followed
  // by more digits.
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\n").arg(views.size()))));
  // A4 landscape is 297 by 210 mm, about 841.89 by 595.28 points; the pattern allows for either
  // rounding.
  EXPECT_TRUE(
      info.contains(QRegularExpression(QStringLiteral("Page size:\\s+84[12](\\.\\d+)? x 59[56](\\.\\d+)? pts"))));
  // The mark in the metadata by which a PDF declares itself PDF/A-1, the archival format.
  EXPECT_TRUE(
      run({QStringLiteral("pdfinfo"), QStringLiteral("-meta"), path}).contains(QStringLiteral(R"(pdfaid:part="1")")));
  // Text extraction may put blanks or line breaks between pieces of a line, so all white space is
  // removed. The expected strings below are written without blanks for the same reason.
  const auto no_blanks = [](QString s) { return s.remove(QRegularExpression(QStringLiteral("\\s+"))); };
  for (size_t i = 0; i < views.size(); ++i) {
    const QString n = QString::number(i + 1);
    // The same page as first and last limits the output to that page, and the final dash sends it
    // to standard output.
    const QString text = no_blanks(run(
        {QStringLiteral("pdftotext"), QStringLiteral("-f"), n, QStringLiteral("-l"), n, path, QStringLiteral("-")}));
    EXPECT_TRUE(text.contains(QStringLiteral("病程时间轴-毛五（M20240101000005）"))) << text.toStdString();
    const QDate from = w->span().first.addDays(static_cast<qint64>(views[i].from));
    // A view ends just before its last offset, hence the minus 1. A view from 0 to 91 on a span
    // starting 2024-01-01 shows 2024-01-01 to 2024-03-31.
    const QDate to = w->span().first.addDays(static_cast<qint64>(views[i].to) - 1);
    // Both end days count, so 1 is added to their distance: 90 days apart makes 91 days shown.
    EXPECT_TRUE(text.contains(QStringLiteral("显示%1至%2（共%3天）")
                                  .arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate))
                                  .arg(from.daysTo(to) + 1)))
        << text.toStdString();
    // The first page is exempt because it starts where the span starts, which need not be the
    // first of a month.
    if (i > 0) {
      EXPECT_EQ(from.day(), 1);  // every later page starts at a month line
    }
    EXPECT_TRUE(text.contains(QStringLiteral("第%1页/共%2页").arg(i + 1).arg(views.size())));
    // These ranges hold the CJK and Kangxi radicals, which look like ordinary characters but have
    // other codes. If they came out of the PDF, searching or copying the Chinese text would fail
    // although the page looks right.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[\\x{2E80}-\\x{2FDF}]"))));
  }
}
