#pragma once
#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/report/image_layout.h"
#include "core/report/report.h"
#include "core/report/sections.h"

class QWidget;

// The renderings of the detection report that need a display: the labels of
// the report window (also used by the detection panel's report column), the
// PNG image, the two exports, and the viewer of an attached report image.
namespace report {

// A font of the report image. `file` and `face_index` say which font file
// and face of a collection were taken; both are empty / -1 when no file
// loaded and `font` is the toolkit's default at the requested pixel size.
struct ReportFont {
  QFont font;
  QString file;
  int face_index = -1;
  QString family;
  int pixel_size = 12;
  bool bold = false;  // the face taken is a bold face
};

// The font files searched for the report image, in order: the four Windows
// files, then Noto Sans CJK (bold, regular), WenQuanYi and Droid Sans
// Fallback. The first entry of a bold/regular pair marked bold is passed over
// by regular requests.
struct FontCandidate {
  QString file;
  bool bold_face;       // a bold face: only bold requests take it
  QString face_family;  // the family to take from a collection; empty: by index
};
const std::vector<FontCandidate>& font_candidates();

// The first font file of font_candidates() that exists and loads, at
// `size` pixels. Bold requests take face 1 of "msyhbd.ttc" (face 0 when
// that is missing); a collection with a `face_family` gives the face of that
// family (the Simplified Chinese face of Noto Sans CJK); other files give
// face 0. Without any loadable file, the default font at `size` pixels.
ReportFont load_font(int size, bool bold);

// wrap() with the advance widths of `font`.
QStringList wrap(const QString& text, const ReportFont& font, double max_w);

// The measuring function of the image layout, over the five loaded fonts.
Measure report_measure();

// The report as an RGB image 840 pixels wide.
QImage build_report_image(const Sections& secs);

// The PNG file data of an image (8-bit RGB).
QByteArray encode_png(const QImage& image);

// Puts one label per section into `parent`, stacked from top to bottom in
// its vertical layout (created when it has none). The labels are named
// "report_<kind>" (objectName) for tests.
void _render_widget(QWidget* parent, const Sections& secs);

// Opens the report window "毛发检测报告单" for patient `pid` with `user`
// (the logged-in user) as the doctor, owned by `master` (not modal, deleted
// when closed). The section list is computed
// once here; both exports use it. Without a patient it warns "提示" /
// "请先建档并选中患者" and returns nullptr.
QWidget* open_report_window(const std::optional<store::Record>& user, QWidget* master, std::optional<qint64> pid);

// Asks for a file name (title, suggested name) and writes `image` there as
// PNG data whatever the extension; a name without an extension gets ".png",
// and when a file of that fuller name exists the user is asked before it is
// replaced. The file is written whole or not at all (a failure warns
// "导出失败"). Returns the path written, or empty when nothing was.
QString export_png(const QImage& image, const QString& title, const QString& suggested = {}, QWidget* parent = nullptr);

// The same for any file data: a save dialog with `filter`, `ext` added to a
// name without an extension (asking before an existing file of that name is
// replaced), the file written whole or not at all; a failure warns
// "导出失败". Returns the path written, or empty when nothing was.
QString export_file(const QByteArray& data, const QString& title, const QString& filter, const QString& ext,
                    const QString& suggested = {}, QWidget* parent = nullptr);

// The two export buttons of the report window. A name chosen without an
// extension gets ".txt" / ".png". Failures warn "导出失败".
void _export_text(QWidget* win, const Sections& secs);
void _export_image(QWidget* win, const Sections& secs);

// Shows the image file at `path` in the window "毛发报告单图片预览", shrunk
// to fit 780 × 700 with a Lanczos filter. An unreadable file warns "预览失败"
// and returns nullptr without opening a window.
QWidget* open_image_viewer(QWidget* master, const QString& path);

}  // namespace report
