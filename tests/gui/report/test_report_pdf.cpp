/*
 * Checks the report's PDF output from the outside: a patient is written to the store, the report
 * window is opened on it, a button is clicked under scripted dialog answers, and command-line
 * tools read the resulting file. The expected text is rebuilt through collect_report_data,
 * report_sections and sections_to_text, so the store must not change between export and
 * comparison. The print test compares the preview's page count with a layout worked out here, and
 * the last test calls write_pdf directly to look at the text layer alone. The fixture fixes the
 * clock, which makes dates in names and metadata exact.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/store/clock.h"
#include "core/store/db.h"
#include "gui/report/report_print.h"
#include "gui/report/report_window.h"
#include "support/scripted_dialogs.h"
#include "support/temp_home.h"

using namespace report;

namespace {

// The output of one of poppler's or qpdf's tools; the test fails when the
// tool cannot run.
QString tool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  // A tool that cannot start or runs past 60 seconds makes this false. EXPECT is used because
  // ASSERT cannot stand in a function that returns a value, so the caller goes on with whatever
  // output there is.
  EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString() << " did not run (tools/setup installs it)";
  EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Takes out line breaks as well as spaces, so a text wrapped in the PDF compares equal to its
// unwrapped source.
QString no_blanks(QString s) { return s.remove(QRegularExpression(QStringLiteral("\\s+"))); }

// Birth date and phone may be left out. The value handed back is used as the patient id for the
// rows and windows that follow.
qint64 add_patient(const QString& no, const QString& name, const QString& birth = {}, const QString& phone = {}) {
  return store::execute(
      QStringLiteral("INSERT INTO patients (patient_no, name, gender, birth_date, phone) VALUES (?, ?, '女', ?, ?)"),
      {no, name, birth, phone});
}

// A detection with every kind of value the report shows: digits after Latin
// letters, units, bullets, warnings, characters whose glyphs the font shares
// with radicals (毛 比 非 高 风).
void add_detection(qint64 pid, const QString& note, const QString& plan, const QString& details) {
  store::execute(QStringLiteral("INSERT INTO diagnosis (patient_id, disease_type, grade) VALUES (?, '斑秃', '重度')"),
                 {pid});
  store::execute(
      QStringLiteral("INSERT INTO detections (patient_id, visit_date, follicle_density, hair_thickness, vellus_ratio, "
                     "oil, inflammation, scale, atrophy, grade, risk, report_note, thin_hair_ratio, "
                     "follicular_opening_lost, pull_test, signs_json) VALUES (?, '2025-06-10', 120.5, 62.5, 35, 2, 1, "
                     "1, 10, '重度', '高', ?, 24.6, 1, '阳性', ?)"),
      {pid, note,
       QStringLiteral(R"({"exclamation_hair": 1, "broken_hair": 1, "short_vellus": 1, "yellow_dot": 1, )"
                      R"("black_dot": 1, "scale": 1, "cap_dilation": 1, "cap_morph": "点状", "cap_arr": "网状"})")});
  store::execute(QStringLiteral("INSERT INTO treatments (patient_id, plan_name, plan_details) VALUES (?, ?, ?)"),
                 {pid, plan, details});
}

// `n` characters of report-like text.
QString long_text(int n) {
  // The piece has 53 characters, so long_text(500) joins ten of them to 530 and cuts the end off;
  // long_text(20) ends inside the first piece's number.
  const QString piece = QStringLiteral("毛囊比例非高风险M20250610123456，直径62.5μm，密度120.5个/cm²；AGA-3级 ");
  QString s;
  while (s.size() < n) s += piece;
  return s.left(n);
}

class ReportPdfTest : public SeededHome {
 protected:
  void SetUp() override {
    SeededHome::SetUp();
    // The date shows up in the suggested file name and the time in the PDF's metadata, so both can
    // be compared as constants.
    store::set_fixed_time(QDateTime(QDate(2025, 6, 15), QTime(10, 0, 0)));
    ASSERT_TRUE(out.isValid());
  }
  void TearDown() override {
    // A failed ASSERT leaves a test early with its window still open; deleting the leftovers here
    // keeps them from reaching the next test.
    for (QWidget* w : QApplication::topLevelWidgets()) delete w;
    SeededHome::TearDown();
  }
  std::optional<store::Record> user_named(const QString& name) {
    store::Record u;
    u.append(QStringLiteral("id"), 1);
    u.append(QStringLiteral("name"), name);
    return u;
  }
  // Exports the report window's PDF to `name` in the output folder.
  QString export_pdf(QWidget* win, const QString& name) {
    ScriptedDialogs dialogs;
    const QString path = QDir(out.path()).filePath(name);
    dialogs.answer(path);
    auto* b = win->findChild<QPushButton*>(QStringLiteral("export_pdf"));
    EXPECT_NE(b, nullptr);
    // EXPECT does not stop the function, so the click is guarded: a missing button is reported as
    // a failure instead of crashing the run.
    if (b) b->click();
    // The record is copied out because `dialogs` ends with this function, while the caller still
    // checks how the export finished.
    calls = dialogs.calls();
    return path;
  }

  QTemporaryDir out;
  std::vector<ui::DialogCall> calls;
};

}  // namespace

TEST_F(ReportPdfTest, TextLayerHoldsEveryLineOfTheTextExport) {
  // `make` is a function so that a case's rows are written when its turn comes. `min_pages` is a
  // lower bound, since the exact count depends on how the text breaks.
  struct Case {
    const char* name;
    QString doctor;
    std::function<qint64()> make;
    int min_pages;
  };
  const std::vector<Case> cases = {
      {"full", QStringLiteral("张医生"),
       [] {
         const qint64 pid = add_patient(QStringLiteral("M20250101083000"), QStringLiteral("李毛毛"),
                                        QStringLiteral("1990-05-01"), QStringLiteral("13800138000"));
         add_detection(pid, QStringLiteral("头顶毛发稀疏，比上次高，非瘢痕性。"), QStringLiteral("斑秃-进展期方案"),
                       QStringLiteral("局部注射；外用米诺地尔5%；每2周随访"));
         return pid;
       },
       1},
      {"empty", QStringLiteral("王医生"),
       [] { return add_patient(QStringLiteral("M20250202090000"), QStringLiteral("赵非")); }, 1},
      {"longest", long_text(500),
       [] {
         const qint64 pid = add_patient(long_text(500), long_text(500), long_text(500), long_text(500));
         add_detection(pid, long_text(10000), long_text(500), long_text(10000));
         return pid;
       },
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qint64 pid = c.make();
    const std::optional<store::Record> user = user_named(c.doctor);
    QPointer<QWidget> win = open_report_window(user, nullptr, pid);
    ASSERT_TRUE(win);
    const QString path = export_pdf(win, QString::fromLatin1(c.name) + QStringLiteral(".pdf"));
    ASSERT_FALSE(calls.empty());
    ASSERT_EQ(calls.back().title, QStringLiteral("导出成功"));

    const QString text = tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    // From a line such as "Pages: 4" this takes what follows the label, up to the end of the line,
    // and turns it into 4. A missing label gives 0, which fails the check against `min_pages`.
    const int pages = tool(QStringLiteral("pdfinfo"), {path})
                          .section(QStringLiteral("Pages:"), 1)
                          .section(QLatin1Char('\n'), 0, 0)
                          .trimmed()
                          .toInt();
    EXPECT_GE(pages, c.min_pages);
    // Page numbers only on a report of several pages; taken out before the
    // text is compared, since they fall inside lines that run across pages.
    const QRegularExpression number(QStringLiteral("第\\s*(\\d+)\\s*页\\s*/\\s*共\\s*(\\d+)\\s*页"));
    EXPECT_EQ(static_cast<int>(text.count(number)), pages > 1 ? pages : 0);
    if (pages > 1) {
      // The first and last numbers are looked up by value, so the right count of wrong numbers
      // does not pass.
      EXPECT_TRUE(no_blanks(text).contains(QStringLiteral("第1页/共%1页").arg(pages)));
      EXPECT_TRUE(no_blanks(text).contains(QStringLiteral("第%1页/共%1页").arg(pages)));
    }
    QString body = text;
    body.remove(number);
    body = no_blanks(body);

    // Every line of the text export, in order. Blanks are left out of the
    // comparison: the PDF wraps long lines, and pdftotext sets its own
    // blanks for the indents and gaps it sees.
    const QString expected = sections_to_text(report_sections(collect_report_data(user, pid)));
    // The search starts where the previous match ended: a line of 5 characters found at 12 moves
    // the start to 17. This checks the order, and a line that occurs twice in the export must
    // occur twice in the PDF.
    qsizetype at = 0;
    for (const QString& line : expected.split(QLatin1Char('\n'))) {
      const QString want = no_blanks(line);
      if (want.isEmpty()) continue;
      const qsizetype found = body.indexOf(want, at);
      // indexOf gives -1 for a missing line; the test stops here, before `at` is worked out from
      // that -1.
      ASSERT_GE(found, 0) << "missing: " << line.left(80).toStdString() << "\nnear: " << body.mid(at, 80).toStdString();
      at = found + want.size();
    }
    // The range covers the CJK and Kangxi radicals. A glyph shared by 毛 and its radical must read
    // back as the ordinary character, or a search for the patient's name could miss it.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[\\x{2E80}-\\x{2FDF}]"))));

    // Every font is embedded.
    const QStringList fonts =
        tool(QStringLiteral("pdffonts"), {path}).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    // The two heading lines of pdffonts are already dropped by mid(2); without this check an empty
    // list would let the loop pass with nothing tested.
    EXPECT_FALSE(fonts.isEmpty());
    // The three columns are embedded, subset and ToUnicode map: the first and last must be yes,
    // the middle one may be either.
    for (const QString& f : fonts)
      EXPECT_TRUE(f.contains(QRegularExpression(QStringLiteral("\\byes\\s+(yes|no)\\s+yes\\b")))) << f.toStdString();
    win->close();
  }
}

TEST_F(ReportPdfTest, ExportFollowsTheSaveRulesAndCarriesItsMetadata) {
  const qint64 pid = add_patient(QStringLiteral("M20250303101010"), QStringLiteral("钱高"));
  QPointer<QWidget> win = open_report_window(user_named(QStringLiteral("张医生")), nullptr, pid);
  ASSERT_TRUE(win);
  const QString bare = QDir(out.path()).filePath(QStringLiteral("report"));
  const QString path = bare + QStringLiteral(".pdf");
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier");
  }
  ScriptedDialogs dialogs;
  auto* b = win->findChild<QPushButton*>(QStringLiteral("export_pdf"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->text(), QStringLiteral("导出PDF"));
  // A bare name gets ".pdf"; the file of that name is replaced only when
  // the user says yes.
  dialogs.answer(bare);
  // This answers the confirm dialog with no, so the export ends after two dialogs and the old
  // bytes must survive.
  dialogs.answer(false);
  b->click();
  ASSERT_EQ(dialogs.calls().size(), 2u);
  EXPECT_EQ(dialogs.calls()[0].kind, QStringLiteral("save"));
  EXPECT_EQ(dialogs.calls()[0].title, QStringLiteral("导出毛发报告单（PDF）"));
  EXPECT_EQ(dialogs.calls()[0].text, QStringLiteral("PDF 文件 (*.pdf);;所有文件 (*.*)"));
  EXPECT_EQ(dialogs.calls()[0].initial, QStringLiteral("毛发检测报告_M20250303101010_2025-06-15.pdf"));
  EXPECT_EQ(dialogs.calls()[1].kind, QStringLiteral("confirm"));
  QFile kept(path);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("earlier"));
  kept.close();

  // Empties the record, so the count below starts at zero: save, confirm and success notice make
  // three.
  dialogs.clear();
  dialogs.answer(bare);
  dialogs.answer(true);
  b->click();
  ASSERT_EQ(dialogs.calls().size(), 3u);
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("info"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("导出成功"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("报告PDF已保存：") + path);

  const QString info = tool(QStringLiteral("pdfinfo"), {QStringLiteral("-isodates"), path});
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+毛发检测报告单（皮肤镜）\n"))))
      << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Author:\\s+张医生\n"))));
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("CreationDate:\\s+2025-06-15T10:00:00"))));
  // A4 is 210 × 297 mm, which is 595.28 × 841.89 points; the pattern takes either neighbouring
  // whole number, with or without decimals.
  EXPECT_TRUE(info.contains(
      QRegularExpression(QStringLiteral("Page size:\\s+59[56](\\.\\d+)? x 84[12](\\.\\d+)? pts \\(A4\\)"))));
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\n"))));
  // PDF/A-1b by its metadata (Debian ships no PDF/A validator): the
  // identification, the same author and date as the document information,
  // the output intent; and a file qpdf reads without a fault.
  const QString xmp = tool(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), path});
  EXPECT_TRUE(xmp.contains(QStringLiteral(R"(pdfaid:part="1")"))) << xmp.toStdString();
  EXPECT_TRUE(xmp.contains(QStringLiteral(R"(pdfaid:conformance="B")")));
  EXPECT_TRUE(xmp.contains(QStringLiteral("<rdf:li>张医生</rdf:li>")));
  EXPECT_TRUE(xmp.contains(QRegularExpression(QStringLiteral("xmp:CreateDate=\"2025-06-15T10:00:00"))));
  QFile pdf_file(path);
  ASSERT_TRUE(pdf_file.open(QIODevice::ReadOnly));
  const QByteArray bytes = pdf_file.readAll();
  // PDF/A-1 builds on PDF 1.4, so a later version in the header would not fit the identification
  // checked above.
  EXPECT_TRUE(bytes.startsWith("%PDF-1.4"));
  EXPECT_TRUE(bytes.contains("/S /GTS_PDFA1") || bytes.contains("/S/GTS_PDFA1"));
  EXPECT_TRUE(bytes.contains("<x:xmpmeta"));  // the packet is stored unfiltered
  // The output is not needed: tool() fails the test on an exit code other than 0, and qpdf returns
  // one for warnings as well as errors.
  tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});

  // A folder that does not exist: a warning, nothing written, the window open.
  dialogs.clear();
  dialogs.answer(QDir(out.path()).filePath(QStringLiteral("missing/dir/report.pdf")));
  b->click();
  ASSERT_EQ(dialogs.calls().size(), 2u);
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("导出失败"));
  EXPECT_FALSE(dialogs.last().text.isEmpty());
  EXPECT_TRUE(win->isVisible());
}

TEST_F(ReportPdfTest, PrintPreviewShowsThePdfPages) {
  const qint64 pid = add_patient(long_text(20), QStringLiteral("孙比"));
  add_detection(pid, long_text(3000), QStringLiteral("方案"), long_text(200));
  const std::optional<store::Record> user = user_named(QStringLiteral("张医生"));
  QPointer<QWidget> win = open_report_window(user, nullptr, pid);
  ASSERT_TRUE(win);
  auto* b = win->findChild<QPushButton*>(QStringLiteral("print"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->text(), QStringLiteral("打印…"));
  // The click returns with the preview still open, so the dialog can be found by name among the
  // window's children.
  b->click();
  QPointer<QPrintPreviewDialog> dialog = win->findChild<QPrintPreviewDialog*>(QStringLiteral("print_preview"));
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  auto* preview = dialog->findChild<QPrintPreviewWidget*>();
  ASSERT_NE(preview, nullptr);
  preview->updatePreview();
  // The writer serves as a measuring device for print_measure, so page breaks can be worked out
  // here and compared with the preview's.
  QPdfWriter probe(QDir(out.path()).filePath(QStringLiteral("probe.pdf")));
  probe.setResolution(1200);
  const auto pages = layout_report_pages(report_sections(collect_report_data(user, pid)), print_measure(&probe));
  ASSERT_GT(pages.size(), 1u);
  EXPECT_EQ(preview->pageCount(), static_cast<int>(pages.size()));

  // The outcome depends on the machine: with a printer installed the note must be absent, and the
  // checks in the branch below are skipped.
  const bool printers = !QPrinterInfo::availablePrinterNames().isEmpty();
  auto* note = dialog->findChild<QLabel*>(QStringLiteral("no_printer_note"));
  EXPECT_EQ(note != nullptr, !printers);
  if (!printers) {
    EXPECT_EQ(note->text(), NO_PRINTER_NOTE);
    EXPECT_TRUE(note->isVisible());
    // Counts the matches, since the loop would pass without checking anything if no action's text
    // matched. The text goes through Qt's translation so that it matches in a translated interface
    // too.
    int print_actions = 0;
    for (QAction* a : dialog->findChildren<QAction*>())
      if (a->text() == QCoreApplication::translate("QPrintPreviewDialog", "Print")) {
        ++print_actions;
        EXPECT_FALSE(a->isEnabled());
      }
    EXPECT_EQ(print_actions, 1);
  }
  dialog->close();
  // The deletion is deferred when the dialog closes, and no event loop is running here to carry it
  // out, so it is sent by hand before the QPointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(dialog);
}

TEST_F(ReportPdfTest, TextLayerComesFromTheDrawnTextsOnlyWhenTheyPairWithTheGlyphs) {
  const QString drawn = QStringLiteral("毛发 M2024-06 比 •");
  // Draws the same text at each call but reports `told` to write_pdf as the text drawn, so the two
  // can be made to disagree.
  const auto pdf_text = [&](const QStringList& told) {
    const QByteArray data =
        write_pdf(QPageLayout::Portrait, {QStringLiteral("标题"), QStringLiteral("作者"), store::current_time()}, 1200,
                  [&](QPagedPaintDevice&, QPainter& p) {
                    p.setFont(print_qfont(FontRole::body));
                    p.drawText(QPointF(1000, 1000), drawn);
                    return std::vector<QStringList>{told};
                  });
    const QString path = QDir(out.path()).filePath(QStringLiteral("probe.pdf"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    f.close();
    return tool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).trimmed();
  };
  EXPECT_EQ(no_blanks(pdf_text({drawn})), no_blanks(drawn));
  // Told one character too many, the glyphs cannot be paired: the font keeps
  // the toolkit's own map rather than one shifted by a character (which
  // would read 高毛发…).
  const QString unpaired = pdf_text({QStringLiteral("高") + drawn});
  EXPECT_FALSE(unpaired.startsWith(QStringLiteral("高"))) << unpaired.toStdString();
  // The check starts at 发 because 毛 is among the characters whose glyph is shared with a radical,
  // and the toolkit's map may give either.
  EXPECT_TRUE(unpaired.contains(QStringLiteral("发 M"))) << unpaired.toStdString();
}
