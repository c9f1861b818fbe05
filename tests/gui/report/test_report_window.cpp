/*
 * Tests the report window and the text and PNG files it writes, together with font choice, line
 * wrapping and the picture viewer. The usual path is a patient row in the store, a window opened
 * on that patient, then a click on an export button while ScriptedDialogs answers the dialogs; the
 * file is compared with a report rebuilt through collect_report_data and report_sections. Order
 * matters: answers are queued before the click that uses them, and data added after opening must
 * not reach that window's export. The fixture fixes the clock, and its teardown removes open
 * windows and restores the dictionary that one test edits.
 */
#include <gtest/gtest.h>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QImageReader>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRawFont>
#include <QTemporaryDir>
#include <string_view>

#include "core/dermoscopy/assessment_trace.h"
#include "core/detection/detection_logic.h"
#include "core/detection/saved_assessment.h"
#include "core/dictionary/dictionary_logic.h"
#include "core/dictionary/dictionary_store.h"
#include "core/store/clock.h"
#include "core/store/db.h"
#include "gui/kit/images.h"
#include "gui/kit/theme.h"
#include "gui/report/report_window.h"
#include "support/find_child.h"
#include "support/report_printers.h"
#include "support/scripted_dialogs.h"
#include "support/temp_home.h"

using namespace report;

namespace {

qint64 add_patient(const QString& no, const QString& name) {
  return store::execute(QStringLiteral("INSERT INTO patients (patient_no, name, gender) VALUES (?, ?, '女')"),
                        {no, name});
}

// Writes a diagnosis, a detection and a treatment for one patient. The note runs to well over one
// line of the report image, which the wrapping test needs.
void add_full_detection(qint64 pid) {
  store::execute(
      QStringLiteral("INSERT INTO diagnosis (patient_id, disease_type, grade) VALUES (?, '雄激素性脱发', '中度')"),
      {pid});
  store::execute(
      QStringLiteral("INSERT INTO detections (patient_id, visit_date, follicle_density, hair_thickness, vellus_ratio, "
                     "oil, inflammation, scale, atrophy, grade, risk, report_note, thin_hair_ratio, "
                     "follicular_opening_lost, pull_test, signs_json) VALUES (?, '2025-06-10', 120, 62.5, 35, 2, 1, "
                     "1, 10, '中度', '中', ?, 24.6, 0, '弱阳性', ?)"),
      {pid,
       QStringLiteral("头顶及枕部可见多处圆形脱发斑，边界清楚，斑内皮肤光滑无红肿，患者自述近两月脱发明显加重，"
                      "夜间睡眠欠佳，工作压力大；建议复查甲状腺功能、血清铁蛋白与维生素D水平。"),
       QStringLiteral(R"({"exclamation_hair": 1, "broken_hair": 1, "short_vellus": 1, "yellow_dot": 1, )"
                      R"("black_dot": 1, "scale": 1, "cap_dilation": 1, "cap_morph": "点状", "cap_arr": "网状"})")});
  store::execute(QStringLiteral("INSERT INTO treatments (patient_id, plan_name, plan_details) VALUES (?, ?, ?)"),
                 {pid, QStringLiteral("斑秃-进展期方案"),
                  QStringLiteral("局部皮损内注射糖皮质激素；外用米诺地尔5%；准分子激光；心理疏导；每2周随访")});
}

QString read_utf8(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  return QString::fromUtf8(f.readAll());
}

// Gives an empty array when the file cannot be opened, where read_utf8 fails the test at once.
QByteArray read_bytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

QPushButton* button(QWidget* win, const char* name) { return find_child<QPushButton>(win, QString::fromLatin1(name)); }

class ReportWindowTest : public SeededHome {
 protected:
  void SetUp() override {
    SeededHome::SetUp();
    store::set_fixed_time(QDateTime(QDate(2025, 6, 15), QTime(10, 0, 0)));
    store::Record u;
    u.append(QStringLiteral("id"), 1);
    u.append(QStringLiteral("name"), QStringLiteral("张医生"));
    user = u;
    ASSERT_TRUE(out.isValid());
  }
  void TearDown() override {
    // A test that stops at a failed ASSERT leaves its window open; it is removed here so the next
    // test does not start with it.
    for (QWidget* w : QApplication::topLevelWidgets()) delete w;
    // The test of the kept assessment deletes a sign from the dictionary; putting the built-in
    // tables back keeps that from changing the reports of later tests.
    dict_store::reset_to_builtin();
    SeededHome::TearDown();
  }
  QString out_path(const QString& name) const { return QDir(out.path()).filePath(name); }

  // Passed to the window and to collect_report_data alike, so the window's report and the expected
  // one name the same doctor.
  std::optional<store::Record> user;
  QTemporaryDir out;
};

}  // namespace

TEST(ReportFonts, ChineseFacesWithBoldAndRegularApart) {
  const ReportFont regular = load_font(12, false);
  const ReportFont bold = load_font(22, true);
  // The checks below on separate files and on the face's name are meant for the Linux fonts, so a
  // font found under C:/ skips them.
  if (regular.file.startsWith(QLatin1String("C:/"))) GTEST_SKIP() << "Windows fonts in use";
  ASSERT_FALSE(regular.file.isEmpty()) << "no Chinese font file found";
  EXPECT_NE(regular.file, bold.file);
  EXPECT_FALSE(regular.bold);
  EXPECT_TRUE(bold.bold);
  EXPECT_EQ(regular.font.pixelSize(), 12);
  EXPECT_EQ(bold.font.pixelSize(), 22);
  if (regular.file.contains(QLatin1String("NotoSansCJK"))) {
    // The Simplified Chinese face of the collection, whatever its index.
    EXPECT_EQ(regular.family, QStringLiteral("Noto Sans CJK SC"));
    EXPECT_EQ(bold.family, QStringLiteral("Noto Sans CJK SC"));
    // The collection holds one face per region and its first face is not the Simplified Chinese
    // one, so index 0 would mean that the wrong face was taken.
    EXPECT_GT(regular.face_index, 0);
  }
  // Every character of the report is drawn from the chosen face, none as a box.
  const QRawFont raw = QRawFont::fromFont(regular.font);
  // A raw font answers for its own glyphs and does not fall back to another font, so a missing
  // character shows up here even where the screen would still draw it.
  for (const char32_t c : std::u32string_view(U"毛发检测报告单患者基本信息征象医嘱随访"))
    EXPECT_TRUE(raw.supportsCharacter(c)) << static_cast<unsigned>(c);
}

TEST(ReportFonts, WrapWithTheBodyFontStaysWithin752Pixels) {
  const ReportFont body = load_font(12, false);
  // Ten characters repeated 20 times make 200, each about 12 pixels wide in this font, so some
  // 2400 pixels against 752: at least four pieces. The digits follow without a blank, so a break
  // cannot count on finding one.
  const QString text = QStringLiteral("毛囊单位毛干数减少，").repeated(20) + QStringLiteral("12345678901234567890");
  const QStringList pieces = wrap(text, body, WRAP_W);
  ASSERT_GT(pieces.size(), 1);
  // Joining with nothing in between must give the input back: wrap may neither lose a character
  // nor add one at a break.
  EXPECT_EQ(pieces.join(QString()), text);
  const QFontMetricsF fm(body.font);
  for (qsizetype i = 0; i < pieces.size(); ++i) {
    EXPECT_LE(fm.horizontalAdvance(pieces[i]), WRAP_W);
    // The last piece is exempt, as it ends because the text does.
    if (i + 1 < pieces.size()) {
      // A piece is finished only when the next character would not fit.
      const QString next = pieces[i + 1].left(1);
      EXPECT_GT(fm.horizontalAdvance(pieces[i] + next), WRAP_W);
    }
  }
}

TEST(ReportPng, EncodedImageReadsBackPixelForPixel) {
  QImage img(37, 11, QImage::Format_RGB32);
  // The factors keep red at 252 and green at 230 at most, within a byte, while x * y reaches 360
  // and is brought back by the remainder. The colours change along both axes, so swapped rows or
  // channels would show.
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb(x * 7, y * 23, (x * y) % 256));
  const QByteArray png = encode_png(img);
  ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
  const QImage back = QImage::fromData(png, "png");
  ASSERT_FALSE(back.isNull());
  EXPECT_EQ(back.size(), img.size());
  EXPECT_FALSE(back.hasAlphaChannel());
  // The decoder picks its own pixel format, so the result is converted first and the comparison is
  // about the pixels.
  EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), img);
}

TEST_F(ReportWindowTest, NoDataImageIs840By689WithItsOutline) {
  const qint64 pid = add_patient(QStringLiteral("M1"), QStringLiteral("王芳"));
  const QImage img = build_report_image(report_sections(collect_report_data(user, pid)));
  ASSERT_EQ(img.size(), QSize(840, 689));
  EXPECT_FALSE(img.hasAlphaChannel());
  const QRgb grey = qRgb(200, 200, 200);
  const QRgb white = qRgb(255, 255, 255);
  // The outline sits 10 pixels inside the edge: its far corner is 840 - 1 - 10 = 829 across and
  // 689 - 1 - 10 = 678 down. White at 9 and at 11 shows that the line is one pixel wide there.
  EXPECT_EQ(img.pixel(10, 10), grey);
  EXPECT_EQ(img.pixel(829, 678), grey);
  EXPECT_EQ(img.pixel(10, 678), grey);
  EXPECT_EQ(img.pixel(420, 10), grey);
  EXPECT_EQ(img.pixel(9, 9), white);
  EXPECT_EQ(img.pixel(830, 679), white);
  EXPECT_EQ(img.pixel(11, 11), white);
  EXPECT_EQ(img.pixel(0, 0), white);
  // The heading is drawn in its navy colour in the band of its line (y 56 to 78).
  int navy = 0;
  for (int y = 56; y < 80; ++y)
    for (int x = 300; x < 540; ++x)
      if (qBlue(img.pixel(x, y)) > qRed(img.pixel(x, y)) + 30) ++navy;
  EXPECT_GT(navy, 50);
}

TEST_F(ReportWindowTest, NoPatientWarnsAndOpensNothing) {
  ScriptedDialogs dialogs;
  // std::nullopt stands for no patient chosen: the call must give null and show a single warning.
  EXPECT_EQ(open_report_window(user, nullptr, std::nullopt), nullptr);
  ASSERT_EQ(dialogs.calls().size(), 1u);
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("提示"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("请先建档并选中患者"));
}

TEST_F(ReportWindowTest, WindowShowsOneLabelPerSection) {
  const qint64 pid = add_patient(QStringLiteral("M2"), QStringLiteral("李雷"));
  QPointer<QWidget> win = open_report_window(user, nullptr, pid);
  ASSERT_TRUE(win);
  EXPECT_EQ(win->windowTitle(), QStringLiteral("毛发检测报告单"));
  // 780 × 740 where the whole frame fits the screen's work area (the test
  // screen is smaller than the window).
  const QRect avail = win->screen()->availableGeometry();
  // The smaller value wins in each direction: with 800 × 580 left after the frame's margins, the
  // window would be 780 × 580.
  EXPECT_EQ(win->size(), QSize(780, 740).boundedTo(avail.marginsRemoved(ui::FRAME_GUESS).size()));
  EXPECT_TRUE(avail.contains(win->geometry().marginsAdded(ui::FRAME_GUESS)));
  EXPECT_FALSE(win->isModal());
  EXPECT_EQ(button(win, "export_text")->text(), QStringLiteral("导出文本(TXT)"));
  EXPECT_EQ(button(win, "export_image")->text(), QStringLiteral("导出图片(PNG)"));
  EXPECT_EQ(button(win, "close")->text(), QStringLiteral("关闭"));

  const Sections secs = report_sections(collect_report_data(user, pid));
  // The section labels share the name prefix report_, which keeps other labels of the window out
  // of the count.
  const QList<QLabel*> labels = win->findChildren<QLabel*>(QRegularExpression(QStringLiteral("^report_")));
  ASSERT_EQ(labels.size(), static_cast<qsizetype>(secs.size()));
  // Compares the whole text, indent included, and gives the first label that matches, or null,
  // which is checked before the label is used.
  const auto label_of = [&](const QString& text) -> QLabel* {
    for (QLabel* l : labels)
      if (l->text() == text) return l;
    return nullptr;
  };
  QLabel* h2 = label_of(QStringLiteral("— 一、患者基本信息"));
  ASSERT_NE(h2, nullptr);
  EXPECT_EQ(h2->objectName(), QStringLiteral("report_h2"));
  EXPECT_TRUE(h2->font().bold());
  EXPECT_EQ(h2->font().pointSize(), 12);
  EXPECT_TRUE(h2->alignment() & Qt::AlignLeft);
  QLabel* kv = label_of(QStringLiteral("    性别：女"));
  ASSERT_NE(kv, nullptr);
  EXPECT_EQ(kv->font().pointSize(), 10);
  // This line is expected because the patient was added without a detection.
  QLabel* line = label_of(QStringLiteral("    暂无检测记录，请先在「智能毛发检测」录入并保存。"));
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->wordWrap());
  EXPECT_LE(line->maximumWidth(), 700);
  QLabel* sign = label_of(QStringLiteral("报告医师：张医生        （医师签字 / 盖章）"));
  ASSERT_NE(sign, nullptr);
  EXPECT_TRUE(sign->alignment() & Qt::AlignRight);
  QLabel* h1 = label_of(QStringLiteral("zuruvazova"));
  ASSERT_NE(h1, nullptr);
  EXPECT_TRUE(h1->alignment() & Qt::AlignHCenter);
  EXPECT_EQ(h1->font().pointSize(), 16);

  // Labels are stacked from top to bottom in section order, each 16
  // pixels in from the page's left edge.
  QCoreApplication::processEvents();
  // Positions are mapped to the window because a label's own y is relative to its parent; the
  // events processed just before let the layout settle.
  EXPECT_LT(h1->mapTo(win, QPoint()).y(), h2->mapTo(win, QPoint()).y());
  EXPECT_LT(h2->mapTo(win, QPoint()).y(), sign->mapTo(win, QPoint()).y());
  EXPECT_EQ(h2->x(), 16);
  EXPECT_EQ(line->x(), 16);

  button(win, "close")->click();
  // Closing defers the deletion, and no event loop is running here to carry it out. It is sent by
  // hand, after which the QPointer must be null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(win);
}

TEST_F(ReportWindowTest, EscapeClosesTheReportAndTheViewer) {
  const qint64 pid = add_patient(QStringLiteral("M2"), QStringLiteral("李雷"));
  QPointer<QWidget> win = open_report_window(user, nullptr, pid);
  // The window is waited for until it is active, since a key sent earlier might not reach the
  // handling that closes it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(win));
  QTest::keyClick(win, Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(win);
  const QString png = QDir(home()).filePath(QStringLiteral("a.png"));
  QImage img(40, 30, QImage::Format_RGB32);
  img.fill(Qt::white);
  ASSERT_TRUE(img.save(png));
  QPointer<QWidget> viewer = open_image_viewer(nullptr, png);
  ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
  QTest::keyClick(viewer, Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(viewer);
}

TEST_F(ReportWindowTest, TextExportWritesTheSnapshotTakenAtOpening) {
  const qint64 pid = add_patient(QStringLiteral("M3"), QStringLiteral("韩梅"));
  QPointer<QWidget> win = open_report_window(user, nullptr, pid);
  ASSERT_TRUE(win);
  // Taken before the detection is added, so it describes the patient as the window read it at
  // opening.
  const QString expected = sections_to_text(report_sections(collect_report_data(user, pid)));
  add_full_detection(pid);  // saved after the window opened

  ScriptedDialogs dialogs;
  dialogs.answer(out_path(QStringLiteral("report")));  // no extension: ".txt" is added
  button(win, "export_text")->click();
  ASSERT_EQ(dialogs.calls().size(), 2u);
  EXPECT_EQ(dialogs.calls()[0].kind, QStringLiteral("save"));
  EXPECT_EQ(dialogs.calls()[0].title, QStringLiteral("导出毛发报告单（文本）"));
  EXPECT_EQ(dialogs.calls()[0].text, QStringLiteral("文本文件 (*.txt);;所有文件 (*.*)"));
  // No file name is suggested here, while the PDF export proposes one.
  EXPECT_TRUE(dialogs.calls()[0].initial.isEmpty());
  const QString path = out_path(QStringLiteral("report.txt"));
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("info"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("导出成功"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("报告单已保存：") + path);

  const QByteArray bytes = read_bytes(path);
  // No byte order mark and no line break at the end: the file holds the result of sections_to_text
  // and nothing else.
  EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
  EXPECT_FALSE(bytes.endsWith('\n'));
  EXPECT_EQ(QString::fromUtf8(bytes), expected);
  EXPECT_TRUE(expected.contains(QStringLiteral("暂无检测记录，请先在「智能毛发检测」录入并保存。")));
  // Two empty lines before every chapter heading and before the signature.
  const QStringList lines = expected.split(QLatin1Char('\n'));
  int headings = 0;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    // A chapter line begins with its number, 一 to 五. Five chapters and the signature line make the
    // six counted below.
    const bool chapter = !lines[i].isEmpty() && QStringLiteral("一二三四五").contains(lines[i][0]);
    if (chapter || lines[i].startsWith(QStringLiteral("报告医师："))) {
      ++headings;
      ASSERT_GE(i, 2);
      EXPECT_TRUE(lines[i - 1].isEmpty() && lines[i - 2].isEmpty()) << lines[i].toStdString();
      EXPECT_FALSE(lines[i - 3].isEmpty());
    }
  }
  // If no heading were recognised, the checks inside the loop would not run and the test would
  // still pass; the count rules that out.
  EXPECT_EQ(headings, 6);

  // A file that exists is replaced; a name with its extension is kept.
  dialogs.answer(path);
  button(win, "export_text")->click();
  EXPECT_EQ(read_utf8(path), expected);
  // A second extension added to a full name would show up as report.txt.txt.
  EXPECT_FALSE(QFile::exists(path + QStringLiteral(".txt")));
}

TEST_F(ReportWindowTest, ImageExportAlwaysWritesPng) {
  const qint64 pid = add_patient(QStringLiteral("M4"), QStringLiteral("周芷"));
  QPointer<QWidget> win = open_report_window(user, nullptr, pid);
  ASSERT_TRUE(win);
  ScriptedDialogs dialogs;
  // Answers are taken by every dialog in turn, so each is queued before its click.
  dialogs.answer(out_path(QStringLiteral("image")));
  button(win, "export_image")->click();
  dialogs.answer(out_path(QStringLiteral("image.jpg")));
  button(win, "export_image")->click();
  // Two exports, each with a save dialog and a notice: calls 0 and 2 are the dialogs, 1 and 3 the
  // notices.
  ASSERT_EQ(dialogs.calls().size(), 4u);
  EXPECT_EQ(dialogs.calls()[0].title, QStringLiteral("导出毛发报告单（图片）"));
  EXPECT_EQ(dialogs.calls()[0].text, QStringLiteral("PNG 图片 (*.png);;所有文件 (*.*)"));
  EXPECT_EQ(dialogs.calls()[1].text, QStringLiteral("报告单图片已保存：") + out_path(QStringLiteral("image.png")));
  // A name ending in .jpg is kept as typed although the content is PNG, which is why the picture
  // is read below with the format named.
  EXPECT_EQ(dialogs.calls()[3].text, QStringLiteral("报告单图片已保存：") + out_path(QStringLiteral("image.jpg")));
  const QImage expected = build_report_image(report_sections(collect_report_data(user, pid)));
  for (const char* name : {"image.png", "image.jpg"}) {
    const QString path = out_path(QString::fromLatin1(name));
    EXPECT_EQ(QImage(path, "png").convertToFormat(QImage::Format_RGB32), expected) << name;
    EXPECT_TRUE(read_bytes(path).startsWith("\x89PNG\r\n\x1a\n")) << name;
    QImageReader reader(path);
    // Makes the reader go by the bytes, since the .jpg ending would point it to the wrong format.
    reader.setDecideFormatFromContent(true);
    EXPECT_EQ(reader.format(), QByteArray("png"));
    EXPECT_EQ(reader.size(), QSize(840, 689)) << name;
  }
}

TEST_F(ReportWindowTest, ABareNameNeverReplacesTheFileWithItsExtensionUnasked) {
  const qint64 pid = add_patient(QStringLiteral("M7"), QStringLiteral("冯七"));
  QPointer<QWidget> win = open_report_window(user, nullptr, pid);
  ASSERT_TRUE(win);
  for (const char* kind : {"text", "image"}) {
    const QString ext =
        QString::fromLatin1(kind) == QLatin1String("text") ? QStringLiteral(".txt") : QStringLiteral(".png");
    const QString path = out_path(QStringLiteral("report") + ext);
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier");
    old.close();
    // Made anew in each round, so the call count starts at zero for the text and again for the
    // image.
    ScriptedDialogs dialogs;
    dialogs.answer(out_path(QStringLiteral("report")));
    // Answers the question about the existing file; a no must leave its bytes alone.
    dialogs.answer(false);
    // The button's name is put together as export_text or export_image. The temporary array lives
    // until the whole expression is done, so the pointer stays valid through the click.
    button(win, (QStringLiteral("export_") + QString::fromLatin1(kind)).toLatin1().constData())->click();
    ASSERT_EQ(dialogs.calls().size(), 2u) << kind;
    EXPECT_EQ(dialogs.calls()[1].kind, QStringLiteral("confirm")) << kind;
    EXPECT_EQ(dialogs.calls()[1].text, QStringLiteral("文件已存在：%1\n是否覆盖？").arg(path)) << kind;
    EXPECT_EQ(read_bytes(path), QByteArray("earlier")) << kind;
    // Answered yes, it is replaced.
    dialogs.clear();
    dialogs.answer(out_path(QStringLiteral("report")));
    dialogs.answer(true);
    button(win, (QStringLiteral("export_") + QString::fromLatin1(kind)).toLatin1().constData())->click();
    EXPECT_NE(read_bytes(path), QByteArray("earlier")) << kind;
    EXPECT_EQ(dialogs.last().title, QStringLiteral("导出成功")) << kind;
  }
}

TEST_F(ReportWindowTest, CancelledAndFailedExports) {
  const qint64 pid = add_patient(QStringLiteral("M5"), QStringLiteral("吴刚"));
  QPointer<QWidget> win = open_report_window(user, nullptr, pid);
  ASSERT_TRUE(win);
  ScriptedDialogs dialogs;
  button(win, "export_text")->click();  // no answer queued: cancelled
  button(win, "export_image")->click();
  ASSERT_EQ(dialogs.calls().size(), 2u);
  EXPECT_EQ(dialogs.calls()[1].kind, QStringLiteral("save"));
  // Two cancelled saves must leave nothing behind, not even an empty file.
  EXPECT_TRUE(QDir(out.path()).isEmpty());

  dialogs.clear();
  // The folder missing/dir was not created, so the write fails and a warning takes the place of
  // the success notice.
  dialogs.answer(out_path(QStringLiteral("missing/dir/report.txt")));
  button(win, "export_text")->click();
  dialogs.answer(out_path(QStringLiteral("missing/dir/report.png")));
  button(win, "export_image")->click();
  ASSERT_EQ(dialogs.calls().size(), 4u);
  // Calls 0 and 2 are the save dialogs, 1 and 3 the warnings.
  for (int i : {1, 3}) {
    EXPECT_EQ(dialogs.calls()[i].kind, QStringLiteral("warn"));
    EXPECT_EQ(dialogs.calls()[i].title, QStringLiteral("导出失败"));
    EXPECT_FALSE(dialogs.calls()[i].text.isEmpty());
  }
  EXPECT_TRUE(win->isVisible());
}

TEST_F(ReportWindowTest, TwoWindowsKeepTheirOwnSections) {
  const qint64 pid = add_patient(QStringLiteral("M6"), QStringLiteral("郑和"));
  QPointer<QWidget> before = open_report_window(user, nullptr, pid);
  // Saved between the two openings: the first window must go on reporting no detection, while the
  // second must report this one.
  add_full_detection(pid);
  QPointer<QWidget> after = open_report_window(user, nullptr, pid);
  ASSERT_TRUE(before && after);
  ScriptedDialogs dialogs;
  dialogs.answer(out_path(QStringLiteral("a.txt")));
  button(before, "export_text")->click();
  dialogs.answer(out_path(QStringLiteral("b.txt")));
  button(after, "export_text")->click();
  EXPECT_TRUE(read_utf8(out_path(QStringLiteral("a.txt"))).contains(QStringLiteral("暂无检测记录，无法评估。")));
  const QString b = read_utf8(out_path(QStringLiteral("b.txt")));
  EXPECT_TRUE(b.contains(QStringLiteral("  检测日期：2025-06-10")));
  EXPECT_TRUE(b.contains(QStringLiteral("  【毛细血管】 毛囊间毛细血管扩张、形态：点状、排列：网状")));
  // Setting this variable to a file name keeps a picture of the second window. Without it the
  // branch is skipped, and the application setup inside it does not run.
  if (const QByteArray file = qgetenv("FOLIVRA_REPORT_WINDOW_PNG"); !file.isEmpty()) {
    ui::setup(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    QCoreApplication::processEvents();
    after->grab().save(QString::fromLocal8Bit(file), "png");
  }
}

TEST_F(ReportWindowTest, FullReportImageWrapsItsLongLines) {
  const qint64 pid = add_patient(QStringLiteral("M7"), QStringLiteral("孙丽"));
  add_full_detection(pid);
  const Sections secs = report_sections(collect_report_data(user, pid));
  const Measure measure = report_measure();
  const std::vector<DrawingLine> lines = drawing_lines(secs, measure);
  const QImage img = build_report_image(secs);
  int expected_h = 104;
  for (const DrawingLine& l : lines) {
    // A line takes its font's pixel size, its own gap and 4 more: a 12-pixel font with a gap of 6
    // adds 22. The image height must equal the whole sum, so a change to the spacing has to be
    // made here too.
    expected_h += font_spec(l.font).pixel_size + l.gap + 4;
    if (l.align == Align::left && l.font == FontRole::body) {
      // Every wrapped piece fits the text width once its prefix is taken off.
      const QString bare = l.text.startsWith(WRAP_PREFIX) ? l.text.mid(4) : l.text;
      // The prefix comes on top of the wrapped width, so a continued piece measured with it could
      // exceed WRAP_W though it was broken correctly.
      EXPECT_LE(measure(FontRole::body, bare), WRAP_W) << l.text.toStdString();
    }
  }
  EXPECT_EQ(img.height(), expected_h);
  EXPECT_GT(lines.size(), secs.size());  // the note and the advice were wrapped
  // FOLIVRA_REPORT_PNG=<file> keeps the exported picture for a look.
  if (const QByteArray file = qgetenv("FOLIVRA_REPORT_PNG"); !file.isEmpty()) {
    QFile f(QString::fromLocal8Bit(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(encode_png(img));
  }
}

TEST_F(ReportWindowTest, ViewerShrinksToFitButNeverEnlarges) {
  const QString big = out_path(QStringLiteral("big.png"));
  const QString small = out_path(QStringLiteral("small.png"));
  const auto pattern = [](int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    // Blocks of 3 by 5 pixels in two strong colours give many hard edges, where one resize filter
    // differs clearly from another; an even fill would hide the choice of filter.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) img.setPixel(x, y, ((x / 3 + y / 5) % 2) ? qRgb(250, 240, 10) : qRgb(20, 30, 200));
    return img;
  };
  ASSERT_TRUE(pattern(900, 450).save(big));
  ASSERT_TRUE(pattern(400, 300).save(small));
  // 900 × 450 is scaled by 780 / 900 to 780 × 390, which keeps its proportions; 400 × 300 fits
  // already and keeps its size.
  for (const auto& [path, shown] : {std::pair{big, QSize(780, 390)}, std::pair{small, QSize(400, 300)}}) {
    QPointer<QWidget> win = open_image_viewer(nullptr, path);
    ASSERT_TRUE(win);
    EXPECT_EQ(win->windowTitle(), QStringLiteral("毛发报告单图片预览"));
    EXPECT_EQ(win->size(), QSize(820, 760));
    auto* label = win->findChild<QLabel*>(QStringLiteral("viewer_picture"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->pixmap().size(), shown);
    // Shrunk with the Lanczos filter; a picture that fits is shown as it is.
    const QImage original(path);
    // An unchanged size means that no filter may run, so the shown pixels must equal those of the
    // file.
    const QImage want = shown == original.size() ? original : ui::lanczos_resize(original, shown);
    EXPECT_EQ(label->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
              want.convertToFormat(QImage::Format_RGB32));
    win->close();
  }
}

TEST_F(ReportWindowTest, ViewerRefusesAnUnreadableFile) {
  const QString path = out_path(QStringLiteral("broken.png"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not an image");
  f.close();
  ScriptedDialogs dialogs;
  // Counted before and after, to show that a refused picture leaves no hidden window behind.
  const int before = static_cast<int>(QApplication::topLevelWidgets().size());
  EXPECT_EQ(open_image_viewer(nullptr, path), nullptr);
  ASSERT_EQ(dialogs.calls().size(), 1u);
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("预览失败"));
  EXPECT_TRUE(dialogs.last().text.startsWith(QStringLiteral("图片读取失败：")));
  // Longer than the prefix alone, so something must follow the colon.
  EXPECT_GT(dialogs.last().text.size(), QStringLiteral("图片读取失败：").size());
  EXPECT_EQ(static_cast<int>(QApplication::topLevelWidgets().size()), before);
}

// The report shows the assessment under today's tables, as it always did: an
// assessment kept with the detection changes neither its text nor its image.
TEST_F(ReportWindowTest, TheKeptAssessmentLeavesTheReportAsItWas) {
  const qint64 pid = add_patient(QStringLiteral("M8"), QStringLiteral("周敏"));
  add_full_detection(pid);
  // Reads the store afresh at each call and returns the text and the PNG bytes together, so one
  // comparison covers both.
  const auto rendered = [&] {
    const Sections secs = report_sections(collect_report_data(user, pid));
    return std::pair{sections_to_text(secs), encode_png(build_report_image(secs))};
  };
  const auto keep = [&](bool kept) {
    // front() needs a row, which add_full_detection has written for this patient.
    const store::Record row =
        store::query(QStringLiteral("SELECT * FROM detections WHERE patient_id=?"), {pid}).front();
    const dermoscopy::Assessment a = dermoscopy::assess_detection(detection::assessment_input(row, "雄激素性脱发"));
    // An empty QVariant binds as NULL, so keep(false) clears the three columns that keep(true)
    // fills.
    store::execute(QStringLiteral("UPDATE detections SET assessment_json=?, assessment_rules_version=?, "
                                  "assessment_dictionary_sha256=? WHERE patient_id=?"),
                   {kept ? QVariant(detection::to_json_text(dermoscopy::assessment_to_json(a))) : QVariant(),
                    kept ? QVariant(dermoscopy::ASSESSMENT_RULES_VERSION) : QVariant(),
                    kept ? QVariant(detection::rules_dictionary_fingerprint()) : QVariant(), pid});
  };
  const auto before = rendered();
  keep(true);
  EXPECT_EQ(rendered(), before);

  // After an edit that changes the opinion the report follows today's
  // tables, whether or not an older opinion was kept.
  dictionary::delete_sign(QStringLiteral("black_dot"));
  // The row still holds the assessment worked out before the sign was deleted. The next call
  // clears it, and the report must come out the same in both states.
  const auto edited_kept = rendered();
  keep(false);
  EXPECT_EQ(rendered(), edited_kept);
  // Shows that the edit did change the text: black_dot is set in this detection's signs. Without
  // this check, equal reports would not prove that the current tables are used.
  EXPECT_NE(edited_kept.first, before.first);
}
