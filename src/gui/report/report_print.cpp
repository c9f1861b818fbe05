/*
 * Draws report pages, laid out in points, onto a PDF writer or a printer. Both routes measure text
 * with print_measure on the very device they draw on, pass the result to layout_report_pages and
 * draw each page with paint_page, so line breaks and drawn widths agree. For PDF, write_pdf sets
 * up the device, lets a callback paint and hands the bytes and the drawn texts to pdf::finish. The
 * preview dialog calls print_report whenever it asks for its pages.
 */
#include "gui/report/report_print.h"

#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <map>

#include "core/store/clock.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/theme.h"
#include "gui/report/report_window.h"

namespace report {
namespace {

// At this resolution device_scale gives 1200 / 72, about 16.67 device pixels to a point.
constexpr int PDF_DPI = 1200;

// Device pixels per point.
double device_scale(const QPaintDevice* device) { return device->logicalDpiX() / 72.0; }

QColor to_qcolor(Rgb c) { return QColor(c.r, c.g, c.b); }

// Zero margins put the painter's origin at the paper's corner, which is where paint_page counts
// from.
QPageLayout a4(QPageLayout::Orientation orientation) {
  return QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF(0, 0, 0, 0));
}

}  // namespace

// Only the family is taken from load_font; the 12 passed there has no effect, since the size is
// set in points below.
QFont print_qfont(FontRole role) {
  const PrintFont wanted = print_font(role);
  // The family of the image's font file for this weight.
  QFont f(load_font(12, wanted.bold).family);
  f.setPointSizeF(wanted.point_size);
  f.setWeight(wanted.bold ? QFont::Bold : QFont::Normal);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

// Metrics and scale are taken when this is called, so the device needs its final resolution
// beforehand. Copies of the returned function share one metrics map, and a role outside the five
// listed would make at() throw.
Measure print_measure(const QPaintDevice* device) {
  auto metrics = std::make_shared<std::map<FontRole, QFontMetricsF>>();
  for (FontRole r : {FontRole::h1, FontRole::title, FontRole::center, FontRole::h2, FontRole::body})
    metrics->emplace(r, QFontMetricsF(print_qfont(r), device));
  const double scale = device_scale(device);
  return [metrics, scale](FontRole role, const QString& text) {
    return metrics->at(role).horizontalAdvance(text) / scale;
  };
}

void paint_page(QPainter& p, const ReportPage& page) {
  const double k = device_scale(p.device());
  p.setRenderHint(QPainter::Antialiasing);
  for (const PageRule& r : page.rules) {
    p.setPen(QPen(to_qcolor(r.color), r.width * k, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(r.x1 * k, r.y1 * k), QPointF(r.x2 * k, r.y2 * k));
  }
  for (const PageText& t : page.texts) {
    const QFont f = print_qfont(t.font);
    p.setFont(f);
    p.setPen(to_qcolor(t.color));
    // drawText places the baseline while t.y is the top of the text, so the ascent is added. It
    // was measured on the device and is already in device pixels, hence not multiplied by k.
    p.drawText(QPointF(t.x * k, t.y * k + QFontMetricsF(f, p.device()).ascent()), t.text);
  }
}

std::vector<QStringList> page_texts(const std::vector<ReportPage>& pages) {
  std::vector<QStringList> out;
  for (const ReportPage& page : pages) {
    QStringList texts;
    for (const PageText& t : page.texts) texts << t.text;
    out.push_back(texts);
  }
  return out;
}

// Resolution and page layout are set before the painter starts, because the callback measures and
// draws by them. The inner scope ends painter and writer before the buffer is read; ending the
// painter is what completes the PDF data.
QByteArray write_pdf(QPageLayout::Orientation orientation, const pdf::Info& info, int dpi, const PaintPages& paint) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  std::vector<QStringList> texts;
  {
    QPdfWriter writer(&buffer);
    writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
    writer.setResolution(dpi);
    writer.setPageLayout(a4(orientation));
    writer.setTitle(info.title);
    writer.setCreator(QStringLiteral("Folivra"));
    QPainter painter(&writer);
    texts = paint(writer, painter);
    painter.end();
  }
  return pdf::finish(buffer.data(), texts, info);
}

QByteArray report_pdf(const Sections& secs, const pdf::Info& info) {
  return write_pdf(QPageLayout::Portrait, info, PDF_DPI, [&secs](QPagedPaintDevice& device, QPainter& painter) {
    const std::vector<ReportPage> pages = layout_report_pages(secs, print_measure(&device));
    for (size_t i = 0; i < pages.size(); ++i) {
      // The painter starts on an open first page, so three pages need two newPage() calls.
      if (i > 0) device.newPage();
      paint_page(painter, pages[i]);
    }
    return page_texts(pages);
  });
}

void print_report(QPrinter* printer, const Sections& secs) {
  // Full page mode moves the origin from the printable area to the paper's corner, as paint_page
  // expects.
  printer->setFullPage(true);
  printer->setPageLayout(a4(QPageLayout::Portrait));
  const std::vector<ReportPage> pages = layout_report_pages(secs, print_measure(printer));
  QPainter painter(printer);
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) printer->newPage();
    paint_page(painter, pages[i]);
  }
}

QString pdf_file_name(const QString& patient_no, const QString& date) {
  // Both values go in with one arg() call, so a "%2" inside the patient number is not taken for a
  // placeholder. The number "A/12" becomes "A_12" in the name.
  QString name = QStringLiteral("毛发检测报告_%1_%2.pdf").arg(patient_no, date);
  return name.replace(QRegularExpression(QStringLiteral(R"([\\/:*?"<>|\x00-\x1f])")), QStringLiteral("_"));
}

void _export_pdf(QWidget* win, const Sections& secs, const ReportData& d) {
  // The dash stays when no row carries the label; if several did, the last would win.
  QString patient_no = DASH;
  for (const auto& [label, value] : d.patient)
    if (label == QStringLiteral("病案号")) patient_no = value;
  QByteArray data;
  try {
    data = report_pdf(secs, {d.title, d.doctor, store::current_time()});
  } catch (const pdf::PdfError& e) {
    ui::warn(QStringLiteral("导出失败"), QString::fromUtf8(e.what()), win);
    return;
  }
  const QString path =
      export_file(data, QStringLiteral("导出毛发报告单（PDF）"), QStringLiteral("PDF 文件 (*.pdf);;所有文件 (*.*)"),
                  QStringLiteral(".pdf"), pdf_file_name(patient_no, d.report_date), win);
  // An empty path means the user cancelled or export_file has already reported the failure, so
  // nothing more is said.
  if (!path.isEmpty()) ui::info(QStringLiteral("导出成功"), QStringLiteral("报告PDF已保存：%1").arg(path), win);
}

QPrintPreviewDialog* open_print_preview(QWidget* win, const Sections& secs) {
  // The dialog owns its printer.
  auto* dialog = new QPrintPreviewDialog(win);
  dialog->printer()->setResolution(PDF_DPI);
  dialog->printer()->setPageLayout(a4(QPageLayout::Portrait));
  dialog->setObjectName(QStringLiteral("print_preview"));
  dialog->setWindowTitle(QStringLiteral("打印预览 - 毛发检测报告单"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The sections are captured by copy because the dialog outlives this call and may ask for its
  // pages again, for instance after a change of page settings.
  QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog,
                   [secs](QPrinter* p) { print_report(p, secs); });
  if (QPrinterInfo::availablePrinterNames().isEmpty()) {
    // Without a printer the preview's print button would write an unfinished
    // PDF through a dialog of its own; the report's PDF export does it right.
    const QString print_text = QCoreApplication::translate("QPrintPreviewDialog", "Print");
    // The button is found by its text, translated with the dialog's own context so that it matches
    // in whatever language is loaded. If the texts differ, no action is disabled.
    for (QAction* a : dialog->findChildren<QAction*>())
      if (a->text() == print_text) a->setEnabled(false);
    auto* note = new QLabel(NO_PRINTER_NOTE, dialog);
    note->setObjectName(QStringLiteral("no_printer_note"));
    note->setWordWrap(true);
    note->setContentsMargins(8, 4, 8, 4);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(ui::DANGER)));
    if (dialog->layout()) dialog->layout()->addWidget(note);
  }
  dialog->resize(900, 760);
  // open() returns at once, so the caller gets the pointer while the dialog is showing. It becomes
  // invalid once the dialog is closed.
  dialog->open();
  return dialog;
}

}  // namespace report
