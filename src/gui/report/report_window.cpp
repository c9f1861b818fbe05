/*
 * Shows a patient's report in a window and exports it as text, PNG, PDF or print.
 * open_report_window collects the data once and turns it into sections; the window and its buttons
 * all work from copies of these, so they agree with each other even if the stored data changes
 * meanwhile. The image route lays the sections out with report_measure and paints them with the
 * same cached fonts, then encode_png and export_file write the result. Font files are tried in a
 * fixed order of preference, and print_qfont takes its families from the same search.
 */
#include "gui/report/report_window.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <array>
#include <map>

#include "gui/kit/dialogs.h"
#include "gui/kit/images.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"
#include "gui/pictures/picture.h"
#include "gui/pictures/picture_windows.h"
#include "gui/report/report_print.h"
#include "gui/shell/base_panel.h"

namespace report {
namespace {

// The families of every face of a font file, in face order, registered with
// the toolkit once per file; empty when the file does not load.
const QStringList& file_families(const QString& file) {
  // A file that is missing or fails to load is cached too, as an empty list, so it is not tried
  // again while the program runs. The returned reference points into the cache and a later
  // insertion may move it: use it before asking for another file.
  static QHash<QString, QStringList> cache;
  const auto it = cache.constFind(file);
  if (it != cache.constEnd()) return *it;
  QStringList families;
  if (QFileInfo::exists(file)) {
    const int id = QFontDatabase::addApplicationFont(file);
    if (id >= 0) families = QFontDatabase::applicationFontFamilies(id);
  }
  return *cache.insert(file, families);
}

QFont make_font(const QString& family, int size, bool bold) {
  QFont f(family);
  // The size is in pixels, so the image comes out the same size whatever the screen's resolution.
  f.setPixelSize(size);
  f.setWeight(bold ? QFont::Bold : QFont::Normal);
  return f;
}

// The five image fonts, loaded once: font files do not change while the
// program runs.
const std::map<FontRole, ReportFont>& image_fonts() {
  static const std::map<FontRole, ReportFont> fonts = [] {
    std::map<FontRole, ReportFont> m;
    for (FontRole r : {FontRole::h1, FontRole::title, FontRole::center, FontRole::h2, FontRole::body}) {
      const FontSpec wanted = font_spec(r);
      m.emplace(r, load_font(wanted.pixel_size, wanted.bold));
    }
    return m;
  }();
  return fonts;
}

// CRC-32 of PNG chunks (ISO 3309, the polynomial of zlib).
quint32 png_crc(const QByteArray& type_and_data) {
  // Each entry is one byte value carried through eight shifts. For n = 128, seven shifts bring it
  // down to 1 and the eighth yields the polynomial itself, so t[128] is 0xEDB88320.
  static const std::array<quint32, 256> table = [] {
    std::array<quint32, 256> t{};
    for (quint32 n = 0; n < 256; ++n) {
      quint32 c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // PNG wants the register to start with all bits set and the result inverted; without either,
  // readers reject the chunk.
  quint32 c = 0xFFFFFFFFu;
  for (const char ch : type_and_data) c = table[(c ^ static_cast<quint8>(ch)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// PNG stores numbers with the highest byte first, whatever the machine's order: 780 is 0x30C and
// becomes 00 00 03 0C.
void append_be32(QByteArray& out, quint32 v) {
  out.append(static_cast<char>(v >> 24)).append(static_cast<char>(v >> 16));
  out.append(static_cast<char>(v >> 8)).append(static_cast<char>(v));
}

// The length counts the data alone, while the checksum covers the type and the data. `type` must
// have at least four characters. A chunk without data, such as IEND, gets length 0 and a checksum
// over its type.
void append_chunk(QByteArray& out, const char* type, const QByteArray& data) {
  append_be32(out, static_cast<quint32>(data.size()));
  const QByteArray body = QByteArray(type, 4) + data;
  out.append(body);
  append_be32(out, png_crc(body));
}

}  // namespace

// The report is mostly white with text: rows without a filter and the
// fastest deflate level give a file smaller than the toolkit's writer does,
// several times faster (its adaptive filters dominate the export time).
QByteArray encode_png(const QImage& image) {
  // The header below declares three bytes per pixel, so any other format is converted first, which
  // also drops an alpha channel.
  const QImage img = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
  const int w = img.width();
  const int h = img.height();
  QByteArray raw;
  // One filter byte and three bytes per pixel for each row: an image 2 wide and 3 high takes 3 × 7
  // = 21 bytes.
  raw.reserve(static_cast<qsizetype>(h) * (3 * w + 1));
  for (int y = 0; y < h; ++y) {
    raw.append('\0');  // filter type None
    // QImage pads rows to a multiple of four bytes, and the padding must not get into the file. A
    // row 5 pixels wide occupies 16 bytes, of which 15 are copied.
    raw.append(reinterpret_cast<const char*>(img.constScanLine(y)), 3 * w);
  }
  QByteArray out("\x89PNG\r\n\x1a\n", 8);
  QByteArray header;
  append_be32(header, static_cast<quint32>(w));
  append_be32(header, static_cast<quint32>(h));
  // The explicit length is needed because the zero bytes would otherwise end the string early.
  header.append(QByteArray("\x08\x02\x00\x00\x00", 5));  // 8 bits, RGB, deflate, filter method 0, no interlace
  append_chunk(out, "IHDR", header);
  // qCompress gives a zlib stream behind a four-byte length.
  append_chunk(out, "IDAT", qCompress(raw, 1).mid(4));
  append_chunk(out, "IEND", {});
  return out;
}

namespace {

QColor to_qcolor(Rgb c) { return QColor(c.r, c.g, c.b); }

// The file to write for a chosen name: the name with `ext` added when it
// has no extension. The file dialog asked about replacing the name it was
// given, not the fuller one: when that exists the user is asked here, and
// the answer no gives the empty text.
QString target_path(const QString& chosen, const QString& ext, QWidget* parent = nullptr) {
  // Any suffix counts, not just `ext`: "report" becomes "report.txt", but "report.v2" is kept as
  // it is.
  if (!QFileInfo(chosen).suffix().isEmpty()) return chosen;
  const QString path = chosen + ext;
  if (QFileInfo::exists(path) &&
      !ui::confirm(QStringLiteral("确认覆盖"), QStringLiteral("文件已存在：%1\n是否覆盖？").arg(path), parent))
    return {};
  return path;
}

// How a section looks in the window. `above` and `below` become the label's top and bottom margins
// in pixels. A long text shown in a text view takes only the size and weight from here.
struct LabelStyle {
  int point_size;
  bool bold;
  const char* color;  // nullptr: the theme's default
  Qt::Alignment align;
  int above;
  int below;
};

// The switch has no default, so a compiler can warn when a new kind is missing; the return after
// it catches values outside the listed kinds.
LabelStyle label_style(SectionKind kind) {
  switch (kind) {
    case SectionKind::blank:
      return {9, false, nullptr, Qt::AlignHCenter, 0, 0};
    case SectionKind::h1:
      return {16, true, ui::TEXT, Qt::AlignHCenter, 6, 6};
    case SectionKind::title:
      return {14, true, ui::TEXT, Qt::AlignHCenter, 1, 1};
    case SectionKind::center:
      return {9, false, ui::MUTED, Qt::AlignHCenter, 1, 1};
    case SectionKind::h2:
      return {12, true, ui::PRIMARY_D, Qt::AlignLeft, 10, 2};
    case SectionKind::kv:
      return {10, false, ui::TEXT, Qt::AlignLeft, 0, 0};
    case SectionKind::line:
      return {10, false, ui::TEXT, Qt::AlignLeft, 0, 0};
    case SectionKind::sign:
      return {10, false, ui::TEXT, Qt::AlignRight, 14, 2};
  }
  return {9, false, nullptr, Qt::AlignLeft, 0, 0};
}

// The text as the window shows it, with indents and marks added. A kv section with text "年龄" and
// value "32" becomes "    年龄：32".
QString label_text(const Section& s) {
  switch (s.kind) {
    case SectionKind::blank:
      return QStringLiteral(" ");
    case SectionKind::h2:
      return QStringLiteral("— ") + s.text;
    case SectionKind::kv:
      return QStringLiteral("    ") + s.text + QStringLiteral("：") + s.value;
    case SectionKind::line:
      return QStringLiteral("    ") + s.text;
    default:
      return s.text;
  }
}

}  // namespace

const std::vector<FontCandidate>& font_candidates() {
  // The order is the order of preference, and a bold file stands before the regular one of its
  // family so that a bold request meets it first. The first entry must stay in front, as load_font
  // recognises it by that position to choose its face.
  static const std::vector<FontCandidate> files = {
      {QStringLiteral("C:/Windows/Fonts/msyhbd.ttc"), true, {}},
      {QStringLiteral("C:/Windows/Fonts/msyh.ttc"), false, {}},
      {QStringLiteral("C:/Windows/Fonts/simhei.ttf"), false, {}},
      {QStringLiteral("C:/Windows/Fonts/simsun.ttc"), false, {}},
      {QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"), true, QStringLiteral("Noto Sans CJK SC")},
      {QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"), false,
       QStringLiteral("Noto Sans CJK SC")},
      {QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"), false, QStringLiteral("WenQuanYi Micro Hei")},
      {QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"), false, QStringLiteral("WenQuanYi Zen Hei")},
      {QStringLiteral("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"), false, {}},
  };
  return files;
}

// Takes the first candidate that loads. A regular request skips the bold files; a bold one accepts
// a regular file when no bold file comes before it. The weight and the returned bold flag follow
// the file found, not the request, so a bold request may come back as not bold.
ReportFont load_font(int size, bool bold) {
  const QString yahei_bold = font_candidates().front().file;
  for (const FontCandidate& c : font_candidates()) {
    if (c.bold_face && !bold) continue;
    const QStringList& families = file_families(c.file);
    if (families.isEmpty()) continue;
    int face = 0;
    if (c.file == yahei_bold) {
      // This entry names no family to look for, so the face is chosen by position: the second if
      // the file has one, otherwise the first.
      face = families.size() > 1 ? 1 : 0;
    } else if (!c.face_family.isEmpty()) {
      face = static_cast<int>(families.indexOf(c.face_family));
      // A file that loads but lacks the named family still serves, with its first face.
      if (face < 0) face = 0;
    }
    const QString family = families[face];
    return {make_font(family, size, c.bold_face), c.file, face, family, size, c.bold_face};
  }
  // No candidate loaded: the application's default font is used, marked by an empty file name and
  // face -1.
  QFont f;
  f.setPixelSize(size);
  return {f, {}, -1, f.family(), size, false};
}

// Measures with this font's metrics in pixels and leaves the line breaking to the general wrap(),
// so max_w is in pixels too.
QStringList wrap(const QString& text, const ReportFont& font, double max_w) {
  const QFontMetricsF fm(font.font);
  return wrap(
      text, [&fm](const QString& t) { return fm.horizontalAdvance(t); }, max_w);
}

// Widths in pixels from the same cached fonts that build_report_image paints with; other fonts
// would make lines overrun the places laid out for them. Copies of the function share one metrics
// map.
Measure report_measure() {
  auto metrics = std::make_shared<std::map<FontRole, QFontMetricsF>>();
  for (const auto& [role, f] : image_fonts()) metrics->emplace(role, QFontMetricsF(f.font));
  return [metrics](FontRole role, const QString& text) { return metrics->at(role).horizontalAdvance(text); };
}

QImage build_report_image(const Sections& secs) {
  const ImageLayout layout = layout_report_image(secs, report_measure());
  QImage img(layout.width, layout.height, QImage::Format_RGB32);
  img.fill(to_qcolor(layout.background));
  QPainter p(&img);
  // Smoothing is off for the border, so its one-pixel lines stay sharp; it is turned on for text
  // afterwards.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(to_qcolor(layout.border.color), 0));
  p.setBrush(Qt::NoBrush);
  // QRect counts both corner points as inside, so the width is right - left. The outline reaches
  // one pixel further: with left 10 and right 770 the rectangle is 760 wide and its lines fall on
  // columns 10 and 770.
  p.drawRect(
      QRect(QPoint(layout.border.left, layout.border.top), QPoint(layout.border.right - 1, layout.border.bottom - 1)));
  p.setRenderHint(QPainter::TextAntialiasing, true);
  const auto& fonts = image_fonts();
  for (const PlacedText& t : layout.texts) {
    if (t.text.isEmpty()) continue;
    const QFont& f = fonts.at(t.font).font;
    p.setFont(f);
    p.setPen(to_qcolor(t.color));
    // t.y is the top of the text while drawText wants the baseline, hence the added ascent.
    p.drawText(QPointF(t.x, t.y + QFontMetricsF(f).ascent()), t.text);
  }
  p.end();
  return img;
}

// Gives the parent a vertical layout and adds one widget per section in order. Object names come
// from the section's kind, so sections of the same kind share a name and looking one up by name is
// ambiguous.
void _render_widget(QWidget* parent, const Sections& secs) {
  QBoxLayout* layout = ui::vbox(parent);
  for (const Section& s : secs) {
    const LabelStyle st = label_style(s.kind);
    // The length is that of the decorated text, indents included. The colour, alignment and
    // margins of the style are not applied to the text view.
    if (label_text(s).size() > ui::LONG_TEXT_CHARS) {
      QPlainTextEdit* view = ui::text_view(parent, label_text(s), ui::font(st.point_size, st.bold));
      view->setObjectName(QStringLiteral("report_") + kind_name(s.kind));
      // Cut to 40 characters, since the whole text would be unwieldy as a name for assistive
      // tools.
      view->setAccessibleName(label_text(s).left(40));
      view->setMaximumWidth(700);
      layout->addWidget(view);
      continue;
    }
    auto* label = new QLabel(label_text(s), parent);
    label->setObjectName(QStringLiteral("report_") + kind_name(s.kind));
    label->setAlignment(st.align | Qt::AlignVCenter);
    label->setContentsMargins(0, st.above, 0, st.below);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Values are shown literally: with automatic detection, text that looks like markup would be
    // rendered as such.
    label->setTextFormat(Qt::PlainText);
    label->setFont(ui::font(st.point_size, st.bold));
    if (st.color) label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(st.color)));
    if (s.kind == SectionKind::line) {
      label->setWordWrap(true);
      label->setMaximumWidth(700);
    }
    layout->addWidget(label);
  }
}

void _export_text(QWidget* win, const Sections& secs) {
  Q_UNUSED(win);  // the dialogs are not tied to the window
  QString path =
      ui::save_file(QStringLiteral("导出毛发报告单（文本）"), QStringLiteral("文本文件 (*.txt);;所有文件 (*.*)"));
  if (path.isEmpty()) return;
  path = target_path(path, QStringLiteral(".txt"));
  if (path.isEmpty()) return;
  QString text = sections_to_text(secs);
#ifdef Q_OS_WIN
  // The file is opened without text mode, so line ends have to be converted by hand on Windows.
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
#endif
  QSaveFile file(path);
  const QByteArray bytes = text.toUtf8();
  // A short write counts as a failure, and commit() runs only after all bytes are written. Until
  // then an existing file of that name keeps its old content, and an early return discards the new
  // data.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    ui::warn(QStringLiteral("导出失败"), file.errorString());
    return;
  }
  ui::info(QStringLiteral("导出成功"), QStringLiteral("报告单已保存：%1").arg(path));
}

// Returns the path actually written, which may be the chosen name plus `ext`. It is empty when the
// user cancels, declines to overwrite or the write fails; only the last shows a warning here, so
// callers need to announce nothing but success.
QString export_file(const QByteArray& data, const QString& title, const QString& filter, const QString& ext,
                    const QString& suggested, QWidget* parent) {
  const QString chosen = ui::save_file(title, filter, suggested, parent);
  if (chosen.isEmpty()) return {};
  const QString path = target_path(chosen, ext, parent);
  if (path.isEmpty()) return {};
  // The old file stays whole until the new one is complete.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
    ui::warn(QStringLiteral("导出失败"), file.errorString(), parent);
    return {};
  }
  return path;
}

QString export_png(const QImage& image, const QString& title, const QString& suggested, QWidget* parent) {
  // Always PNG data, whatever extension the name was given.
  return export_file(encode_png(image), title, QStringLiteral("PNG 图片 (*.png);;所有文件 (*.*)"),
                     QStringLiteral(".png"), suggested, parent);
}

void _export_image(QWidget* win, const Sections& secs) {
  Q_UNUSED(win);
  const QString path = export_png(build_report_image(secs), QStringLiteral("导出毛发报告单（图片）"));
  // Silent on an empty path, as export_file has already shown any write error.
  if (!path.isEmpty()) ui::info(QStringLiteral("导出成功"), QStringLiteral("报告单图片已保存：%1").arg(path));
}

// Returns null after a warning when there is no patient. Otherwise the window deletes itself on
// closing, so a pointer kept by the caller is invalid from then on.
QWidget* open_report_window(const std::optional<store::Record>& user, QWidget* master, std::optional<qint64> pid) {
  if (!pid) {
    ui::warn(QStringLiteral("提示"), NO_PATIENT, master);
    return nullptr;
  }
  const ReportData data = collect_report_data(user, *pid);
  const Sections secs = report_sections(data);

  auto* win = new QWidget(master, Qt::Window);
  win->setAttribute(Qt::WA_DeleteOnClose);
  win->setObjectName(QStringLiteral("report_window"));
  win->setWindowTitle(QStringLiteral("毛发检测报告单"));
  // 780 × 740 where the screen has room; shorter on small screens, the
  // report scrolling inside. Centred on the window it was opened from.
  ui::fit_window(win, QSize(780, 740), master);
  ui::close_on_escape(win);
  auto* outer = new QVBoxLayout(win);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* bar = new QWidget(win);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 6, 8, 6);
  row->setSpacing(4);
  // The button handlers hold copies of the sections, and the PDF one of the data too, because the
  // local variables are gone once this function returns.
  QPushButton* text_btn = ui::btn_ghost(bar, QStringLiteral("导出文本(TXT)"), [win, secs] { _export_text(win, secs); });
  text_btn->setObjectName(QStringLiteral("export_text"));
  QPushButton* image_btn =
      ui::btn_ghost(bar, QStringLiteral("导出图片(PNG)"), [win, secs] { _export_image(win, secs); });
  image_btn->setObjectName(QStringLiteral("export_image"));
  QPushButton* pdf_btn =
      ui::btn_ghost(bar, QStringLiteral("导出PDF"), [win, secs, data] { _export_pdf(win, secs, data); });
  pdf_btn->setObjectName(QStringLiteral("export_pdf"));
  QPushButton* print_btn = ui::btn_ghost(bar, QStringLiteral("打印…"), [win, secs] { open_print_preview(win, secs); });
  print_btn->setObjectName(QStringLiteral("print"));
  QPushButton* close_btn = ui::btn_primary(bar, QStringLiteral("关闭"), [win] { win->close(); });
  close_btn->setObjectName(QStringLiteral("close"));
  row->addWidget(text_btn);
  row->addWidget(image_btn);
  row->addWidget(pdf_btn);
  row->addWidget(print_btn);
  row->addStretch(1);
  row->addWidget(close_btn);
  outer->addWidget(bar);

  QWidget* page = ui::add_scroll(win, false);
  // This creates the page's layout, so it must run before the margins are set through
  // page->layout().
  _render_widget(page, secs);
  // Every line 16 pixels from the window's edges, second lines of wrapped
  // texts included.
  page->layout()->setContentsMargins(16, 8, 16, 16);

  win->show();
  return win;
}

// Returns null after a warning that gives the reason when the file cannot be read as an image.
QWidget* open_image_viewer(QWidget* master, const QString& path) {
  // Shrunk to fit 780 × 700 (never enlarged) with the Lanczos filter.
  const pictures::Picture pic = pictures::load_file(path, VIEWER_BOX);
  if (pic.image.isNull()) {
    ui::warn(QStringLiteral("预览失败"), QStringLiteral("图片读取失败：%1").arg(pic.error), master);
    return nullptr;
  }
  return pictures::open_viewer(pic.image, QStringLiteral("毛发报告单图片预览"), {{820, 760}, 10, true, master});
}

}  // namespace report
