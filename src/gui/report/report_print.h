#pragma once
#include <QByteArray>
#include <QFont>
#include <QPageLayout>
#include <QStringList>
#include <functional>
#include <vector>

#include "core/pdf/pdf_finish.h"
#include "core/report/page_layout.h"
#include "core/report/report.h"
#include "core/report/sections.h"

class QPagedPaintDevice;
class QPainter;
class QPaintDevice;
class QPrinter;
class QPrintPreviewDialog;
class QWidget;

// The detection report on paper: the PDF export and the printer, both
// drawing the pages of layout_report_pages.
namespace report {

// The printed report's font of `role`: the report image's font files at the
// print size (points), unhinted so that widths measure alike on every device.
QFont print_qfont(FontRole role);

// Advance widths in points of the print fonts, as `device` sets them.
Measure print_measure(const QPaintDevice* device);

// Draws one page onto a painter whose device is the whole sheet (its origin
// the paper's top-left corner).
void paint_page(QPainter& painter, const ReportPage& page);

// The texts each page draws, in drawing order.
std::vector<QStringList> page_texts(const std::vector<ReportPage>& pages);

// A PDF/A-1b document on A4 sheets of `orientation`, the device set at
// `dpi` dots an inch (whole sheets, no margins). `paint` draws every
// page (calling newPage() between them) and returns the texts it drew per
// page, in drawing order; the document's text layer is made from them (see
// pdf::finish), with the title, author and creation date of `info`. Throws
// pdf::PdfError when the document cannot be finished.
using PaintPages = std::function<std::vector<QStringList>(QPagedPaintDevice& device, QPainter& painter)>;
QByteArray write_pdf(QPageLayout::Orientation orientation, const pdf::Info& info, int dpi, const PaintPages& paint);

// The report as a PDF/A-1b document on A4 portrait.
QByteArray report_pdf(const Sections& secs, const pdf::Info& info);

// Prints the report's pages on `printer` (A4 portrait, the whole sheet).
void print_report(QPrinter* printer, const Sections& secs);

// "毛发检测报告_{patient_no}_{date}.pdf", with characters a file name cannot
// hold replaced by "_".
QString pdf_file_name(const QString& patient_no, const QString& date);

// The "导出PDF" button of the report window: the PDF of `secs` with the
// title, doctor and date of `d`, saved under a name the user chooses
// (".pdf" added to a name without an extension).
void _export_pdf(QWidget* win, const Sections& secs, const ReportData& d);

// The "打印…" button: a print preview of the report's pages, window-modal
// over `win` and deleted when closed. Without an installed printer it still
// previews, says so, and its print button is disabled (the PDF export
// serves instead).
QPrintPreviewDialog* open_print_preview(QWidget* win, const Sections& secs);

// The note the preview shows when no printer is installed.
inline const QString NO_PRINTER_NOTE =
    QStringLiteral("未检测到已安装的打印机：可以预览版面，打印请先安装打印机，或使用「导出PDF」。");

}  // namespace report
