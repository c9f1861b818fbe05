#include "gui/timeline/timeline_window.h"

#include <QEvent>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/archive/patient_records.h"
#include "core/report/page_layout.h"
#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "core/store/text_rules.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/guard.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"
#include "gui/pictures/picture.h"
#include "gui/pictures/picture_windows.h"
#include "gui/report/report_print.h"
#include "gui/report/report_window.h"
#include "gui/shell/app_state.h"
#include "gui/shell/base_panel.h"

namespace {

constexpr double WHEEL_ZOOM = 0.8;  // one wheel step in; its inverse out
constexpr double BUTTON_ZOOM = 0.5;
const QSize MIN_SIZE(640, 420);
constexpr int PAN_UNITS_PER_DAY = 10;
constexpr double TITLE_HEIGHT = 54;  // the title above an exported picture
// The PDF: A4 landscape at the screen's resolution, 10 mm margins, room for
// the page number, and at most three months a page.
constexpr int PDF_DPI = 96;
constexpr double PDF_MARGIN = 38;
constexpr double PDF_FOOTER = 22;
constexpr int PDF_MONTHS = 3;

// A photo's small picture shrunk on decode to fit a thumbnail's box; null
// when it cannot be read. Runs on the worker threads as well as on the GUI thread.
QImage thumbnail(const store::PictureSource& source) {
  const int side = static_cast<int>(timeline::THUMB);
  return pictures::load_source(source, QSize(side, side)).image;
}

// Paints lanes at the origin: names and scales, the plot's items clipped to
// the plot, and the thumbnails (a grey box until decoded, a note when the
// picture could not be read).
void paint_lanes(QPainter& p, const timeline::Layout& layout, const QHash<int, QPixmap>& thumbs) {
  p.setRenderHint(QPainter::Antialiasing);
  ui::paint_items(p, layout.labels);
  p.save();
  p.setClipRect(QRectF(layout.plot_left - 1, 0, layout.plot_right - layout.plot_left + 2, layout.height));
  ui::paint_items(p, layout.items);
  p.setFont(ui::font(7));
  for (const timeline::Thumb& t : layout.thumbs) {
    const auto it = thumbs.constFind(t.photo);
    p.setPen(QColor(QLatin1String(ui::BORDER)));
    p.setBrush(QColor(QLatin1String(ui::BG)));
    p.drawRect(t.box);
    if (it == thumbs.constEnd()) continue;
    if (it->isNull()) {
      p.setPen(QColor(QLatin1String(ui::MUTED)));
      p.drawText(t.box, Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("无法读取"));
      continue;
    }
    const QSizeF size = it->size();
    const QPointF at(t.box.center().x() - size.width() / 2, t.box.center().y() - size.height() / 2);
    p.drawPixmap(at, *it);
  }
  p.restore();
}

}  // namespace

// ---- Canvas and axis ----

TimelineCanvas::TimelineCanvas(QWidget* parent, const timeline::Layout& layout, const QHash<int, QPixmap>& thumbs)
    : QWidget(parent), layout_(layout), thumbs_(thumbs) {
  setObjectName(QStringLiteral("timeline_canvas"));
  setAccessibleName(QStringLiteral("病程时间轴"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
}

QSize TimelineCanvas::sizeHint() const { return {static_cast<int>(layout_.width), static_cast<int>(layout_.height)}; }

bool TimelineCanvas::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (const timeline::Mark* m = timeline::hit(layout_, help->pos()))
      QToolTip::showText(help->globalPos(), m->tip, this, m->rect.toAlignedRect());
    else
      QToolTip::hideText();
    return true;
  }
  return QWidget::event(event);
}

void TimelineCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint_lanes(p, layout_, thumbs_);
  Q_EMIT painted();
}

void TimelineCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    if (const timeline::Mark* m = timeline::hit(layout_, event->position()); m && m->photo >= 0) {
      Q_EMIT photo_clicked(m->photo);
      return;
    }
  QWidget::mousePressEvent(event);
}

TimelineAxis::TimelineAxis(QWidget* parent, const timeline::Layout& layout) : QWidget(parent), layout_(layout) {
  setObjectName(QStringLiteral("timeline_axis"));
  setAccessibleName(QStringLiteral("时间轴刻度"));
  setFixedHeight(static_cast<int>(timeline::AXIS_HEIGHT));
  setToolTip(QStringLiteral("在时间轴上滚动滚轮可缩放"));
}

void TimelineAxis::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  ui::paint_items(p, layout_.axis);
}

void TimelineAxis::wheelEvent(QWheelEvent* event) {
  const int steps = event->angleDelta().y() / 120;
  if (steps != 0) Q_EMIT zoom(event->position().x(), steps);
  event->accept();
}

// ---- Window ----

TimelineWindow::TimelineWindow(AppState& app, qint64 patient_id, QWidget* owner)
    : QWidget(owner, Qt::Window), app_(app), patient_id_(patient_id), today_(store::today_date()) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("timeline_window"));
  const std::optional<store::Record> p = archive::name_and_number(patient_id);
  const QString name = p ? p->text(QStringLiteral("name")) : QString();
  patient_no_ = p ? p->text(QStringLiteral("patient_no")) : QString();
  title_ = QStringLiteral("病程时间轴 - %1（%2）").arg(name, patient_no_);
  setWindowTitle(title_);
  records_ = timeline::read_records(patient_id);
  timeline::keep_permitted(records_, app_.user ? app_.user->text(QStringLiteral("role")) : QString());
  span_ = timeline::axis_span(records_, today_);
  view_ = timeline::full_view(span_);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  build_toolbar(outer);
  build_lanes(outer);

  // Up to 1800 wide, and as tall as its lanes need: the lanes keep their
  // heights (those of the exported picture and PDF), so on a tall screen the
  // window is shorter rather than the lanes stretched. Both within the
  // screen, centred on the owner.
  const int width = std::min(1800, ui::window_room(this, owner).width());
  // Laid out for the width the lanes will have once shown (the window's,
  // less the scroll bar), so that the thumbnails on screen start decoding
  // while the window appears.
  relayout(width - scroll_->verticalScrollBar()->sizeHint().width());
  // The position bar shows once zoomed in: room for it too.
  const int height = outer->itemAt(0)->sizeHint().height() + static_cast<int>(timeline::AXIS_HEIGHT) +
                     pan_->sizeHint().height() + static_cast<int>(std::ceil(layout_.height));
  ui::fit_window(this, QSize(width, height).expandedTo(MIN_SIZE), owner);
  ui::close_on_escape(this);
}

// The zoom and export buttons and the visible range.
void TimelineWindow::build_toolbar(QBoxLayout* outer) {
  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(10, 6, 10, 6);
  row->setSpacing(6);
  const auto add = [&](QPushButton* b, const char* object_name) {
    b->setObjectName(QLatin1String(object_name));
    row->addWidget(b);
  };
  const auto zoom_centre = [this](double factor) {
    return [this, factor] { zoom_at((layout_.plot_left + layout_.plot_right) / 2, factor); };
  };
  add(ui::btn_ghost(bar, QStringLiteral("放大"), zoom_centre(BUTTON_ZOOM)), "zoom_in");
  add(ui::btn_ghost(bar, QStringLiteral("缩小"), zoom_centre(1 / BUTTON_ZOOM)), "zoom_out");
  add(ui::btn_ghost(bar, QStringLiteral("重置缩放"), [this] { reset_zoom(); }), "reset_zoom");
  add(ui::btn_primary(bar, QStringLiteral("导出图片"), [this] { export_image(); }), "export_image");
  add(ui::btn_ghost(bar, QStringLiteral("导出PDF"), [this] { export_pdf(); }), "export_pdf");
  range_ = ui::text_label(bar, {}, ui::font(9), ui::MUTED);
  range_->setObjectName(QStringLiteral("timeline_range"));
  row->addWidget(range_, 1);
  // The hint wraps where the screen is narrow, so that the window fits it.
  QLabel* hint = ui::text_label(bar, QStringLiteral("滚轮：在日期轴上缩放，在下方滚动"), ui::font(9), ui::MUTED);
  hint->setWordWrap(true);
  row->addWidget(hint);
  outer->addWidget(bar);
}

// The axis above the lanes, the position bar and the scrolling lanes.
void TimelineWindow::build_lanes(QBoxLayout* outer) {
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  scroll_->setAccessibleName(QStringLiteral("病程时间轴"));
  scroll_->viewport()->installEventFilter(this);

  // The axis stays above the lanes while they scroll; it ends where the
  // lanes end, left of their scroll bar.
  auto* axis_row = new QWidget(this);
  auto* axis_lay = new QHBoxLayout(axis_row);
  axis_lay->setContentsMargins(0, 0, 0, 0);
  axis_lay->setSpacing(0);
  axis_ = new TimelineAxis(axis_row, layout_);
  axis_lay->addWidget(axis_, 1);
  axis_lay->addSpacing(scroll_->verticalScrollBar()->sizeHint().width());
  outer->addWidget(axis_row);
  connect(axis_, &TimelineAxis::zoom, this,
          ui::guarded([this](double x, int steps) { zoom_at(x, std::pow(WHEEL_ZOOM, steps)); }));

  pan_ = new QScrollBar(Qt::Horizontal, this);
  pan_->setObjectName(QStringLiteral("timeline_pan"));
  pan_->setAccessibleName(QStringLiteral("时间轴位置"));
  pan_->setFocusPolicy(Qt::StrongFocus);  // the arrow keys move the view along the axis
  outer->addWidget(pan_);
  connect(pan_, &QScrollBar::valueChanged, this, ui::guarded([this](int v) {
            view_ = timeline::moved(view_, span_, static_cast<double>(v) / PAN_UNITS_PER_DAY);
            relayout();
          }));

  canvas_ = new TimelineCanvas(scroll_, layout_, thumbs_);
  scroll_->setWidget(canvas_);
  outer->addWidget(scroll_, 1);
  connect(canvas_, &TimelineCanvas::photo_clicked, this, ui::guarded([this](int i) { open_photo(i); }));
  connect(canvas_, &TimelineCanvas::painted, this, [this] {
    if (!decode_after_paint_) return;
    decode_after_paint_ = false;
    // After the frame has been put on the screen.
    QTimer::singleShot(0, this, ui::guarded([this] { decode_thumbnails(); }));
  });
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          ui::guarded([this](int) { decode_thumbnails(); }));
}

bool TimelineWindow::eventFilter(QObject* watched, QEvent* event) {
  // The lanes follow the width of the area they are shown in.
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize &&
      scroll_->viewport()->width() != static_cast<int>(layout_.width))
    relayout();
  return QWidget::eventFilter(watched, event);
}

void TimelineWindow::relayout(std::optional<int> width_before_shown) {
  const double width = std::max(width_before_shown.value_or(scroll_->viewport()->width()), 400);
  layout_ = timeline::layout_timeline(records_, span_, view_, width, today_);
  canvas_->setMinimumHeight(static_cast<int>(std::ceil(layout_.height)));
  canvas_->updateGeometry();
  canvas_->update();
  axis_->update();
  range_->setText(range_text(view_));
  QStringList summary;
  for (const timeline::Lane& l : layout_.lanes) summary << l.name;
  canvas_->setAccessibleDescription(summary.isEmpty() ? QStringLiteral("暂无病程记录")
                                                      : summary.join(QStringLiteral("、")));
  sync_scroll_bar();
  // Before the window is shown the thumbnails start decoding at once, so
  // that they are ready as it appears; on screen (a zoom, a move, a new
  // width) the lanes are painted first.
  if (isVisible())
    decode_after_paint_ = true;
  else
    decode_thumbnails();
}

QString TimelineWindow::range_text(const timeline::View& view) const {
  return QStringLiteral("显示 %1 至 %2（共 %3 天）")
      .arg(store::date_text(span_.first.addDays(static_cast<qint64>(std::floor(view.from)))),
           store::date_text(span_.first.addDays(static_cast<qint64>(std::ceil(view.to)) - 1)))
      .arg(static_cast<qint64>(std::round(view.days())));
}

void TimelineWindow::sync_scroll_bar() {
  const double total = static_cast<double>(span_.days());
  const QSignalBlocker block(pan_);
  pan_->setRange(0, static_cast<int>(std::lround((total - view_.days()) * PAN_UNITS_PER_DAY)));
  pan_->setPageStep(static_cast<int>(std::lround(view_.days() * PAN_UNITS_PER_DAY)));
  pan_->setSingleStep(PAN_UNITS_PER_DAY);
  pan_->setValue(static_cast<int>(std::lround(view_.from * PAN_UNITS_PER_DAY)));
  pan_->setVisible(view_ != timeline::full_view(span_));
}

void TimelineWindow::zoom_at(double x, double factor) {
  view_ = timeline::zoomed(view_, span_, timeline::day_at(x, view_, layout_.width), factor);
  relayout();
}

void TimelineWindow::reset_zoom() {
  view_ = timeline::full_view(span_);
  relayout();
}

void TimelineWindow::decode_thumbnails() {
  // Only decoding and resampling run on the worker threads; the pixmaps and
  // the canvas stay on this (the GUI) thread. The watchers are children of
  // the window, so a window closed while decoding receives nothing.
  const QRect shown = QRect(QPoint(0, scroll_->verticalScrollBar()->value()), scroll_->viewport()->size());
  std::vector<const timeline::Thumb*> wanted;
  for (const timeline::Thumb& t : layout_.thumbs)
    if (!thumbs_.contains(t.photo) && !pending_.contains(t.photo)) wanted.push_back(&t);
  std::stable_sort(wanted.begin(), wanted.end(), [&](const timeline::Thumb* a, const timeline::Thumb* b) {
    return shown.intersects(a->box.toAlignedRect()) > shown.intersects(b->box.toAlignedRect());
  });
  std::vector<int> photos;
  for (const timeline::Thumb* t : wanted) photos.push_back(t->photo);
  const std::vector<store::PictureSource> sources = photo_sources(photos);
  for (size_t i = 0; i < photos.size(); ++i) {
    const int photo = photos[i];
    const store::PictureSource source = sources[i];
    if (source.missing()) {
      thumbs_.insert(photo, QPixmap());
      update_thumbnail(photo);
      continue;
    }
    pending_.insert(photo);
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, ui::guarded([this, watcher, photo] {
              thumbs_.insert(photo, QPixmap::fromImage(watcher->result()));
              pending_.remove(photo);
              watcher->deleteLater();
              update_thumbnail(photo);
            }));
    watcher->setFuture(QtConcurrent::run(&pictures::decode_pool(), [source] { return thumbnail(source); }));
  }
}

void TimelineWindow::update_thumbnail(int photo) {
  for (const timeline::Thumb& t : layout_.thumbs)
    if (t.photo == photo) canvas_->update(t.box.toAlignedRect().adjusted(-1, -1, 1, 1));
}

store::PictureRow TimelineWindow::photo_row(int photo) const {
  const timeline::Photo& ph = records_.photos.at(static_cast<size_t>(photo));
  return {store::PictureTable::Images, ph.id, patient_id_, ph.stored_path};
}

std::vector<store::PictureSource> TimelineWindow::photo_sources(const std::vector<int>& photos) const {
  std::vector<store::PictureRow> rows;
  for (int photo : photos) rows.push_back(photo_row(photo));
  try {
    return store::thumbnail_sources(rows);
  } catch (const std::exception& e) {
    // The lanes stay usable; the thumbnails say they cannot be read.
    std::fprintf(stderr, "timeline thumbnails: %s\n", e.what());
    return std::vector<store::PictureSource>(rows.size());
  }
}

void TimelineWindow::open_photo(int photo) {
  const timeline::Photo& ph = records_.photos.at(static_cast<size_t>(photo));
  std::optional<QSize> main_window;
  if (app_.main_win) main_window = app_.main_win->size();
  const pictures::Picture pic = pictures::view_archive_image(photo_row(photo), ph.type, main_window);
  if (pic.missing())
    ui::warn(QStringLiteral("查看失败"), QStringLiteral("找不到该影像的文件"), this);
  else if (pic.image.isNull())
    ui::warn(QStringLiteral("查看失败"), pic.error, this);
}

QHash<int, QPixmap> TimelineWindow::all_thumbnails(const timeline::Layout& layout) const {
  // The thumbnails decoded so far, those not decoded yet read here.
  QHash<int, QPixmap> thumbs = thumbs_;
  std::vector<int> photos;
  for (const timeline::Thumb& t : layout.thumbs)
    if (!thumbs.contains(t.photo)) photos.push_back(t.photo);
  const std::vector<store::PictureSource> sources = photo_sources(photos);
  for (size_t i = 0; i < photos.size(); ++i)
    thumbs.insert(photos[i], sources[i].missing() ? QPixmap() : QPixmap::fromImage(thumbnail(sources[i])));
  return thumbs;
}

QStringList TimelineWindow::paint_sheet(QPainter& p, const timeline::Layout& layout, const QHash<int, QPixmap>& thumbs,
                                        const QString& range) const {
  const double w = layout.width;
  const QString stamp = range + QStringLiteral("    导出于 ") + store::now();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(QLatin1String(ui::PRIMARY_D)));
  p.setFont(ui::font(13, true));
  p.drawText(QRectF(14, 6, w - 28, 26), Qt::AlignLeft | Qt::AlignVCenter, title_);
  p.setPen(QColor(QLatin1String(ui::MUTED)));
  p.setFont(ui::font(9));
  p.drawText(QRectF(14, 30, w - 28, 20), Qt::AlignLeft | Qt::AlignVCenter, stamp);
  p.translate(0, TITLE_HEIGHT);
  ui::paint_items(p, layout.axis);
  p.translate(0, timeline::AXIS_HEIGHT);
  paint_lanes(p, layout, thumbs);
  // The texts in the order they were drawn.
  QStringList texts{title_, stamp};
  for (const ui::ChartItems* items : {&layout.axis, &layout.labels, &layout.items})
    for (const ui::ChartItem& it : *items)
      if (it.kind == ui::ChartItem::Kind::Text && !it.text.isEmpty()) texts << it.text;
  for (const timeline::Thumb& t : layout.thumbs)
    if (const auto it = thumbs.constFind(t.photo); it != thumbs.constEnd() && it->isNull())
      texts << QStringLiteral("无法读取");
  return texts;
}

QImage TimelineWindow::render_image() {
  const QHash<int, QPixmap> thumbs = all_thumbnails(layout_);
  const int w = static_cast<int>(std::ceil(layout_.width));
  const int h = static_cast<int>(std::ceil(TITLE_HEIGHT + timeline::AXIS_HEIGHT + layout_.height));
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  paint_sheet(p, layout_, thumbs, range_->text());
  p.end();
  return img;
}

QByteArray TimelineWindow::render_pdf() {
  const QString author = app_.user ? app_.user->text(QStringLiteral("name")) : QString();
  return report::write_pdf(
      QPageLayout::Landscape, {title_, author, store::current_time()}, PDF_DPI,
      [this](QPagedPaintDevice& device, QPainter& p) {
        // The device is set at the screen's 96 dots an inch, so the lanes are
        // laid out in the pixels and point sizes of the window and then
        // scaled onto the sheet.
        const double page_w = device.width();
        const double page_h = device.height();
        const double width = page_w - 2 * PDF_MARGIN;
        const std::vector<timeline::View> views = timeline::month_pages(span_, PDF_MONTHS);
        std::vector<QStringList> texts;
        for (size_t i = 0; i < views.size(); ++i) {
          if (i > 0) device.newPage();
          const timeline::Layout layout = timeline::layout_timeline(records_, span_, views[i], width, today_);
          const double sheet_h = TITLE_HEIGHT + timeline::AXIS_HEIGHT + layout.height;
          const double scale = std::min(1.0, (page_h - 2 * PDF_MARGIN - PDF_FOOTER) / sheet_h);
          p.save();
          p.translate(PDF_MARGIN + (width - width * scale) / 2, PDF_MARGIN);
          p.scale(scale, scale);
          QStringList page = paint_sheet(p, layout, all_thumbnails(layout), range_text(views[i]));
          p.restore();
          const QString number = report::page_number_text(static_cast<int>(i) + 1, static_cast<int>(views.size()));
          p.setPen(QColor(QLatin1String(ui::MUTED)));
          p.setFont(ui::font(9));
          p.drawText(QRectF(PDF_MARGIN, page_h - PDF_MARGIN - PDF_FOOTER, width, PDF_FOOTER), Qt::AlignCenter, number);
          page << number;
          texts.push_back(page);
        }
        return texts;
      });
}

void TimelineWindow::export_image() {
  const QString path = report::export_png(render_image(), QStringLiteral("导出病程时间轴（图片）"),
                                          QStringLiteral("病程时间轴_%1.png").arg(patient_no_), this);
  if (!path.isEmpty()) ui::info(QStringLiteral("导出成功"), QStringLiteral("病程时间轴图片已保存：%1").arg(path), this);
}

void TimelineWindow::export_pdf() {
  QByteArray pdf_bytes;
  try {
    pdf_bytes = render_pdf();
  } catch (const pdf::PdfError& e) {
    ui::warn(QStringLiteral("导出失败"), QString::fromUtf8(e.what()), this);
    return;
  }
  const QString path = report::export_file(pdf_bytes, QStringLiteral("导出病程时间轴（PDF）"),
                                           QStringLiteral("PDF 文件 (*.pdf);;所有文件 (*.*)"), QStringLiteral(".pdf"),
                                           QStringLiteral("病程时间轴_%1.pdf").arg(patient_no_), this);
  if (!path.isEmpty()) ui::info(QStringLiteral("导出成功"), QStringLiteral("病程时间轴PDF已保存：%1").arg(path), this);
}

TimelineWindow* open_timeline(AppState& app, QWidget* owner) {
  const PatientId p = require_patient(app, owner);
  if (!p) return nullptr;
  try {
    auto* win = new TimelineWindow(app, *p, owner);
    win->show();
    return win;
  } catch (const store::DbError& e) {
    ui::warn(QStringLiteral("数据库错误"), QString::fromUtf8(e.what()), owner);
    return nullptr;
  }
}
