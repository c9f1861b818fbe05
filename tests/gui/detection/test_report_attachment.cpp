/*
 * Drives the report column of the detection panel as a user would: an answer is queued in
 * ScriptedDialogs, a button is clicked, and the outcome is read from the recorded boxes, the
 * report_images rows, the stored bytes and the labels. Answers must be queued before the click
 * that uses them, and a patient selected before an upload can succeed. The clock is fixed, so file
 * names and dates are compared exactly. On SQLite a picture is a file in the image folder, while
 * on a server its bytes lie in the row; on_server() picks the checks that differ.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QTemporaryDir>

#include "core/store/paths.h"
#include "core/store/picture_store.h"
#include "gui/detection/detection_report_column.h"
#include "support/detection_fixture.h"

namespace {

// Writes a w × h picture and returns its path.
QString make_image(const QString& dir, const QString& name, int w, int h) {
  // The content is always PNG, whatever extension the name carries, so "Scan.JPG" below holds PNG
  // data under a JPEG name. The plain fill gives the picture no detail, but its size makes the
  // stored copies of two test pictures distinguishable.
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor(200, 60, 30));
  const QString path = QDir(dir).filePath(name);
  EXPECT_TRUE(img.save(path, "PNG"));
  return path;
}

// A file that cannot be opened records a failure and yields an empty array, so the test goes on to
// its other checks instead of stopping here.
QByteArray bytes_of(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  return f.readAll();
}

// The bytes the store keeps for a report image row (its file, or on the
// server its bytes through the cache).
QByteArray stored_bytes(const store::Record& row) {
  return bytes_of(store::picture_file(store::picture_row(store::PictureTable::ReportImages, row)));
}

// Ordering by id puts the oldest upload first: rows[0] is the first attachment and rows[1] the
// second.
store::Records report_rows(qint64 pid) {
  return store::query(QStringLiteral("SELECT * FROM report_images WHERE patient_id=? ORDER BY id"), {pid});
}

}  // namespace

// Adds access to the report widgets by object name, and a temporary folder for the pictures to
// upload. That folder is separate from the store's image folder, so a source and its stored copy
// cannot be mistaken for each other, and QTemporaryDir deletes it when the fixture goes.
class ReportAttachmentTest : public DetectionFixture {
 protected:
  QLabel* image_label() const { return child<QLabel>(QStringLiteral("report_image_label")); }
  QLabel* file_label() const { return child<QLabel>(QStringLiteral("report_file_label")); }
  QFrame* image_frame() const { return child<QFrame>(QStringLiteral("report_image_frame")); }
  // Gives the image frame a size, as a layout pass would, with its event.
  void resize_frame(int w, int h) const {
    // Qt holds back the resize event of a widget that is not shown. Sending it by hand makes the
    // column fit its picture right away, before the next line of a test looks at the result.
    QFrame* f = image_frame();
    const QSize old = f->size();
    f->resize(w, h);
    QResizeEvent e(f->size(), old);
    QCoreApplication::sendEvent(f, &e);
  }
  QTemporaryDir src_dir;
};

TEST_F(ReportAttachmentTest, ImageIsFittedToItsFrameWithoutEverBeingEnlarged) {
  ScriptedDialogs dialogs;
  const qint64 pid = add_patient(QStringLiteral("张三"), 12);
  const QString big = make_image(src_dir.path(), QStringLiteral("big.png"), 900, 600);
  select(pid);
  resize_frame(400, 300);
  dialogs.answer(big);
  click(QStringLiteral("上传报告图片"));
  // The width available is the frame's 400 less 12, so 388; the height follows as 388 × 600 / 900
  // = 258.67, cut down to 258. The label must hold a pixmap of just that size, not a larger one it
  // scales itself.
  EXPECT_EQ(panel->report_column()->report_image_shown().size(), QSize(388, 258));
  EXPECT_EQ(image_label()->pixmap().size(), QSize(388, 258));
  EXPECT_EQ(image_label()->text(), QString());

  // Each fit starts again from the loaded picture: shrinking and growing
  // back gives the same size as fitting once.
  resize_frame(100, 100);
  // 100 − 12 leaves 88, and 88 × 2 / 3 = 58.67 becomes 58.
  EXPECT_EQ(panel->report_column()->report_image_shown().size(), QSize(88, 58));
  resize_frame(2000, 1500);
  // There is room for far more than 900 × 600 here, so the picture stops at its own size.
  EXPECT_EQ(panel->report_column()->report_image_shown().size(), QSize(900, 600));
  // Narrow frames still allow 40 pixels of width.
  resize_frame(30, 300);
  // 30 − 12 would leave 18, so the minimum of 40 applies and the height is 40 × 2 / 3 = 26.67, cut
  // to 26.
  EXPECT_EQ(panel->report_column()->report_image_shown().size(), QSize(40, 26));
}

TEST_F(ReportAttachmentTest, UploadCopiesTheFileByteForByteAndRegistersIt) {
  ScriptedDialogs dialogs;
  const qint64 pid = add_patient(QStringLiteral("李四"), 7);
  select(pid);
  // The upper-case extension is deliberate: the stored name must end in ".jpg", while the bytes
  // stay those of the source.
  const QString scan = make_image(src_dir.path(), QStringLiteral("Scan.JPG"), 120, 80);
  // A read-only source from last year.
  const QDateTime old_time(QDate(2023, 6, 1), QTime(8, 0, 0));
  {
    // setFileTime needs an open file, and ReadWrite does not truncate it. The inner scope closes
    // the file before it is made read-only and uploaded.
    QFile f(scan);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(old_time, QFileDevice::FileModificationTime));
  }
  QFile::setPermissions(scan, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
  dialogs.answer(scan);
  click(QStringLiteral("上传报告图片"));

  // Two boxes, the file dialog and the success message, also show that the preview raised no
  // warning.
  ASSERT_EQ(dialogs.calls().size(), 2u);
  EXPECT_EQ(dialogs.calls()[0].kind, QStringLiteral("open"));
  EXPECT_EQ(dialogs.calls()[0].title, QStringLiteral("选择毛发报告单图片"));
  EXPECT_EQ(dialogs.calls()[0].text, QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp *.gif *.tiff);;所有文件 (*.*)"));
  EXPECT_EQ(dialogs.calls()[1].kind, QStringLiteral("info"));
  EXPECT_EQ(dialogs.calls()[1].title, QStringLiteral("上传"));
  EXPECT_EQ(dialogs.calls()[1].text, QStringLiteral("毛发报告单图片已上传"));

  // A file of the image folder on SQLite; on the server the name of the
  // bytes kept in the row.
  const QString name = QStringLiteral("report_7_20240501093015.jpg");
  const QString expected = on_server() ? name : QDir(store::image_dir()).filePath(name);
  const store::Records rows = report_rows(pid);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text(QStringLiteral("image_path")), expected);
  EXPECT_EQ(rows[0].text(QStringLiteral("created_at")), QStringLiteral("2024-05-01"));
  EXPECT_TRUE(rows[0].value(QStringLiteral("note")).isNull());
  EXPECT_EQ(stored_bytes(rows[0]), bytes_of(scan));
  if (!on_server()) {
    // The copy keeps the source's time, stays removable and is the owner's alone.
    EXPECT_EQ(QFileInfo(expected).lastModified(), old_time);
    // The mask 0x0777 keeps the user, group and other bits and drops Qt's separate owner bits.
    // What is left must be read and write for the user alone, although the source was readable by
    // all and writable by nobody.
    EXPECT_EQ(QFileInfo(expected).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
  }
  EXPECT_EQ(file_label()->text(), QStringLiteral("report_7_20240501093015.jpg"));
  EXPECT_EQ(panel->report_column()->report_image_path(), expected);
  const store::Records log = store::query(QStringLiteral("SELECT * FROM operation_logs WHERE action='上传报告图片'"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text(QStringLiteral("target")), QStringLiteral("患者"));
  // The logged id is that of the patient, not that of the new report_images row.
  EXPECT_EQ(log[0].text(QStringLiteral("detail")), QStringLiteral("id=7"));

  // A cancelled dialog changes nothing.
  dialogs.clear();
  // With no answer queued, the file dialog counts as cancelled; the single recorded call is the
  // dialog itself, with no message after it.
  click(QStringLiteral("上传报告图片"));
  EXPECT_EQ(dialogs.calls().size(), 1u);
  EXPECT_EQ(report_rows(pid).size(), 1u);
}

// Covers two uploads whose names would be equal, then a refused removal, an accepted one, and a
// removal with nothing shown. The steps build on each other: the final checks need the first
// attachment to have survived the removal of the second.
TEST_F(ReportAttachmentTest, TwoUploadsInOneSecondKeepBothAndRemovingShowsTheFirstAgain) {
  ScriptedDialogs dialogs;
  const qint64 pid = add_patient(QStringLiteral("王五"), 3);
  select(pid);
  const QString a = make_image(src_dir.path(), QStringLiteral("a.png"), 50, 40);
  const QString b = make_image(src_dir.path(), QStringLiteral("b.png"), 60, 30);
  dialogs.answer(a);
  click(QStringLiteral("上传报告图片"));
  dialogs.answer(b);
  click(QStringLiteral("上传报告图片"));  // the clock is fixed: the same second

  const store::Records rows = report_rows(pid);
  ASSERT_EQ(rows.size(), 2u);
  const QString first = rows[0].text(QStringLiteral("image_path"));
  const QString second = rows[1].text(QStringLiteral("image_path"));
  EXPECT_NE(first, second);
  EXPECT_EQ(stored_bytes(rows[0]), bytes_of(a));
  EXPECT_EQ(stored_bytes(rows[1]), bytes_of(b));
  // The second name still has exactly fourteen digits before its extension, so a clash is settled
  // by another stamp and not by an added suffix. Code that reads these names can rely on that
  // form.
  EXPECT_TRUE(QFileInfo(second).fileName().contains(QRegularExpression(QStringLiteral("^report_3_\\d{14}\\.png$"))));
  EXPECT_EQ(panel->report_column()->report_image_path(), second);

  // Refused removal: nothing goes.
  dialogs.clear();
  // This answers the confirmation box. Unlike a file dialog, a confirmation with no queued answer
  // counts as yes, which the next removal uses.
  dialogs.answer(false);
  click(QStringLiteral("移除图片"));
  ASSERT_EQ(dialogs.calls().size(), 1u);
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("confirm"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("确认移除"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("确定移除当前毛发报告单图片？"));
  EXPECT_EQ(report_rows(pid).size(), 2u);
  if (!on_server()) {
    EXPECT_TRUE(QFileInfo::exists(second));
  }

  dialogs.clear();
  click(QStringLiteral("移除图片"));  // answered yes
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("info"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("移除"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("报告图片已移除"));
  if (!on_server()) {
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_TRUE(QFileInfo::exists(first));
  }
  // On the server the bytes went with their row.
  ASSERT_EQ(report_rows(pid).size(), 1u);
  // The remaining row must be the first upload, so its bytes are compared with a.png and not just
  // the number of rows.
  EXPECT_EQ(stored_bytes(report_rows(pid)[0]), bytes_of(a));
  // The column goes blank after a removal even though an older attachment exists; that one is
  // loaded when the patient is selected again.
  EXPECT_FALSE(panel->report_column()->report_image_path().has_value());
  EXPECT_EQ(image_label()->text(), QStringLiteral("（可上传外部毛发报告单图片，双击放大预览）"));
  EXPECT_EQ(file_label()->text(), QString());
  EXPECT_EQ(store::query(QStringLiteral("SELECT id FROM operation_logs WHERE action='移除报告图片' AND detail='id=3'"))
                .size(),
            1u);

  // Nothing to remove now; the first image comes back at the next refresh.
  dialogs.clear();
  click(QStringLiteral("移除图片"));
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("当前没有可移除的报告图片"));
  select(pid);
  EXPECT_EQ(panel->report_column()->report_image_path(), first);
  EXPECT_EQ(file_label()->text(), QFileInfo(first).fileName());
}

TEST_F(ReportAttachmentTest, AFileThatIsNotAnImageIsKeptButItsPreviewFails) {
  ScriptedDialogs dialogs;
  const qint64 pid = add_patient(QStringLiteral("赵六"), 5);
  select(pid);
  // The file dialog's filter also offers all files, so a user can choose something that is not a
  // picture. The upload accepts it and only the preview complains.
  const QString notes = QDir(src_dir.path()).filePath(QStringLiteral("notes.TXT"));
  {
    QFile f(notes);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an image\n");
  }
  dialogs.answer(notes);
  click(QStringLiteral("上传报告图片"));
  // The order is the file dialog, the preview warning, then the usual success message: a failed
  // preview does not undo the upload.
  ASSERT_EQ(dialogs.calls().size(), 3u);
  EXPECT_EQ(dialogs.calls()[1].kind, QStringLiteral("warn"));
  EXPECT_EQ(dialogs.calls()[1].title, QStringLiteral("预览失败"));
  EXPECT_TRUE(dialogs.calls()[1].text.startsWith(QStringLiteral("图片读取失败：")));
  EXPECT_EQ(dialogs.calls()[2].title, QStringLiteral("上传"));
  const store::Records rows = report_rows(pid);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].text(QStringLiteral("image_path")).endsWith(QStringLiteral(".txt")));
  EXPECT_EQ(image_label()->text(), QStringLiteral("（可上传外部毛发报告单图片，双击放大预览）"));

  // Every refresh warns again while it is the latest attachment.
  dialogs.clear();
  select(pid);
  ASSERT_EQ(dialogs.calls().size(), 1u);
  EXPECT_EQ(dialogs.last().title, QStringLiteral("预览失败"));

  // A registered file that is gone is neither shown nor removable (on the
  // server: a row whose bytes are gone).
  if (on_server())
    store::execute(QStringLiteral("UPDATE report_images SET picture = NULL, picture_sha256 = NULL, thumbnail = NULL"));
  else
    QFile::remove(rows[0].text(QStringLiteral("image_path")));
  dialogs.clear();
  select(pid);
  // A missing file is passed over without a box, in contrast to a file that is there but cannot be
  // read, which warned just above.
  EXPECT_TRUE(dialogs.calls().empty());
  click(QStringLiteral("移除图片"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("当前没有可移除的报告图片"));
}

TEST_F(ReportAttachmentTest, UploadWithoutAPatientIsRefusedAndTheTextReportShowsAHint) {
  ScriptedDialogs dialogs;
  select(std::nullopt);
  click(QStringLiteral("上传报告图片"));
  // One call means that the refusal comes before the file dialog is opened.
  ASSERT_EQ(dialogs.calls().size(), 1u);
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("提示"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("请先建档并选中患者"));
  // QDir::isEmpty() is also true for a folder that does not exist, so this holds whether or not
  // the image folder has been created.
  EXPECT_TRUE(QDir(store::image_dir()).isEmpty());
  QWidget* holder = child<QWidget>(QStringLiteral("report_text_holder"));
  QLabel* hint = holder->findChild<QLabel*>(QStringLiteral("report_text_hint"));
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->text(), QStringLiteral("请先建档并选中患者"));
}

TEST_F(ReportAttachmentTest, TextReportIsToggledAndFollowsThePatient) {
  ScriptedDialogs dialogs;
  const qint64 first = add_patient(QStringLiteral("甲一"));
  const qint64 second = add_patient(QStringLiteral("乙二"));
  select(first);
  QWidget* holder = child<QWidget>(QStringLiteral("report_text_holder"));
  // isHidden() reads the widget's own flag and not that of its parents, so these checks do not
  // depend on the panel's window being on screen.
  EXPECT_TRUE(holder->isHidden());
  EXPECT_EQ(button(QStringLiteral("显示文字报告 ▾")) != nullptr, true);
  click(QStringLiteral("显示文字报告 ▾"));
  EXPECT_FALSE(holder->isHidden());
  EXPECT_EQ(holder->height(), 240);
  ASSERT_NE(button(QStringLiteral("隐藏文字报告 ▴")), nullptr);

  // Joins the texts of the report labels that are not hidden. Labels without the "report_" prefix
  // are left out, and a hidden label holding the former patient's name would not count as shown.
  const auto shown_texts = [&] {
    QStringList out;
    for (QLabel* l : holder->findChildren<QLabel*>())
      if (!l->isHidden() && l->objectName().startsWith(QStringLiteral("report_"))) out << l->text();
    return out.join(QLatin1Char('\n'));
  };
  EXPECT_TRUE(shown_texts().contains(QStringLiteral("甲一")));
  select(second);
  // Changing the patient must keep the text report open and replace its content.
  EXPECT_FALSE(holder->isHidden());
  EXPECT_TRUE(shown_texts().contains(QStringLiteral("乙二")));
  EXPECT_FALSE(shown_texts().contains(QStringLiteral("甲一")));

  click(QStringLiteral("隐藏文字报告 ▴"));
  EXPECT_TRUE(holder->isHidden());
  ASSERT_NE(button(QStringLiteral("显示文字报告 ▾")), nullptr);
}

TEST_F(ReportAttachmentTest, DoubleClickOpensTheViewerAndTheReportButtonTheReport) {
  ScriptedDialogs dialogs;
  const qint64 pid = add_patient(QStringLiteral("钱七"));
  select(pid);
  // Without an image a double click does nothing.
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
  QCoreApplication::sendEvent(image_label(), &dbl);
  EXPECT_EQ(panel->findChild<QWidget*>(QStringLiteral("image_viewer")), nullptr);

  dialogs.answer(make_image(src_dir.path(), QStringLiteral("r.png"), 300, 200));
  click(QStringLiteral("上传报告图片"));
  QMouseEvent again(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(image_label(), &again);
  QWidget* viewer = panel->findChild<QWidget*>(QStringLiteral("image_viewer"));
  ASSERT_NE(viewer, nullptr);
  // The viewer is found as a descendant of the panel, which ties its lifetime to the panel, and
  // yet it must be a window of its own.
  EXPECT_TRUE(viewer->isWindow());
  EXPECT_EQ(viewer->windowTitle(), QStringLiteral("毛发报告单图片预览"));

  click(QStringLiteral("查看毛发报告单"));
  QWidget* report = panel->findChild<QWidget*>(QStringLiteral("report_window"));
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->windowTitle(), QStringLiteral("毛发检测报告单"));

  // Without a patient the report window refuses.
  select(std::nullopt);
  // Drops the calls recorded so far, among them the upload's, so that the refusal is the one call
  // counted.
  dialogs.clear();
  click(QStringLiteral("查看毛发报告单"));
  ASSERT_EQ(dialogs.calls().size(), 1u);
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("请先建档并选中患者"));
}

TEST_F(ReportAttachmentTest, OnlyPicturesInTheImageFolderAreShownOrRemoved) {
  if (on_server()) {  // a file outside the image folder where the database file would lie
    // The database file must exist on both back ends. Without it the row below could be passed
    // over merely because its file is missing, and the check of the folder limit would prove
    // nothing.
    QFile stand_in(store::db_path());
    ASSERT_TRUE(stand_in.open(QIODevice::WriteOnly));
  }
  ScriptedDialogs dialogs;
  const qint64 pid = add_patient(QStringLiteral("王五"), 3);
  const auto add_row = [&](const QString& path) {
    store::execute(
        QStringLiteral("INSERT INTO report_images (patient_id, image_path, created_at) VALUES (?, ?, '2024-05-01')"),
        {pid, path});
  };
  // The text begins with the image folder, but ".." leads out of it to the database file. A plain
  // comparison of the path's beginning would accept it, and a removal would then delete the
  // database.
  add_row(store::image_dir() + QStringLiteral("/../hair_management.db"));
  select(pid);
  EXPECT_FALSE(panel->report_column()->report_image_path().has_value());
  click(QStringLiteral("移除图片"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("当前没有可移除的报告图片"));
  EXPECT_TRUE(QFileInfo::exists(store::db_path()));

  // A row of a restored folder is read, and removed, from the current one.
  QDir().mkpath(store::image_dir());
  // The picture lies in the current folder under the same file name as the row's old path, whose
  // own folder does not exist here.
  const QString here = make_image(store::image_dir(), QStringLiteral("report_3_20240501093015.png"), 40, 30);
  const QString old_row = QStringLiteral("/old/place/data/images/report_3_20240501093015.png");
  add_row(old_row);
  select(pid);
  // The column reports the path as the row stores it, not the place where the file was found. This
  // row has the higher id, so it is the latest attachment.
  EXPECT_EQ(panel->report_column()->report_image_path(), old_row);
  EXPECT_TRUE(image_label()->text().isEmpty());  // the picture is shown
  dialogs.clear();
  click(QStringLiteral("移除图片"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("报告图片已移除"));
  EXPECT_FALSE(QFileInfo::exists(here));
  // The row left is the one that points at the database file; neither removal touched it.
  EXPECT_EQ(report_rows(pid).size(), 1u);
}
