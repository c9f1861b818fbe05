/*
 * Lays a second picture over a first by a transform and shows the pair side by side, overlaid,
 * blinking or as a difference. Transforms here run from the second picture to the first.
 * add_alignment_row adds the buttons and loads the pictures on a worker thread; its finish handler
 * then uses a stored alignment, a fresh automatic registration, or points picked by hand in
 * ManualAlignWindow. New transforms pass through keep_and_show, which stores them in the pictures'
 * own pixels, while show_aligned scales them back to the smaller working copies that
 * make_aligned_pair warps. PairCanvas then draws the result in the first working copy's pixels.
 */
#include "gui/pictures/aligned_view.h"

#include <QButtonGroup>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtConcurrent>
#include <cmath>

#include "core/alignment/alignment_store.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/theme.h"
#include "gui/pictures/picture.h"

namespace pictures {

using alignment::Homography;

// Qt multiplies row vectors from the left, while `h` is laid out row by row for column vectors, so
// the matrix is handed over transposed. The shift in h[2] and h[5] thus lands in Qt's dx and dy,
// and the perspective terms h[6] and h[7] in m13 and m23.
QTransform to_qtransform(const Homography& h) {
  return QTransform(h[0], h[3], h[6], h[1], h[4], h[7], h[2], h[5], h[8]);
}

// Makes three images of the first picture's size, so that one pixel position means the same spot
// in each. `h` has to map pixels of `second` to pixels of `first` as passed in, not to those of
// larger originals.
AlignedPair make_aligned_pair(const QImage& first, const QImage& second, const Homography& h) {
  AlignedPair out;
  out.first = first.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  out.warped = QImage(first.size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels. The transparent fill marks where the second picture does
  // not reach, which the alpha test below relies on.
  out.warped.fill(Qt::transparent);
  const QTransform t = to_qtransform(h);
  {
    // The painter lives in its own block so that it has finished with `warped` before the scan
    // lines are read.
    QPainter p(&out.warped);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setTransform(t);
    p.drawImage(0, 0, second);
  }
  // The area covered by both pictures, in the first's pixels. With two 1000 x 800 pictures and a
  // plain shift of 200 to the right, it runs from x = 200 to 1000.
  out.common = QPolygonF(QRectF(first.rect())).intersected(t.map(QPolygonF(QRectF(second.rect()))));
  out.difference = QImage(first.size(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < first.height(); ++y) {
    const auto* a = reinterpret_cast<const QRgb*>(out.first.constScanLine(y));
    const auto* b = reinterpret_cast<const QRgb*>(out.warped.constScanLine(y));
    auto* d = reinterpret_cast<QRgb*>(out.difference.scanLine(y));
    for (int x = 0; x < first.width(); ++x) {
      // Pixels the second picture covers partly or not at all become mid grey instead of a false
      // difference. This includes the smoothed rim of the warped picture, where alpha lies between
      // 0 and 255.
      if (qAlpha(b[x]) < 255) {
        d[x] = qRgb(128, 128, 128);
        continue;
      }
      // Absolute difference per channel, so equal pixels turn black: (200, 120, 40) against (180,
      // 130, 40) gives (20, 10, 0).
      d[x] = qRgb(std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                  std::abs(qBlue(a[x]) - qBlue(b[x])));
    }
  }
  return out;
}

// ---------------------------------------------------------------------------

PairCanvas::PairCanvas(const AlignedPair& pair, QWidget* parent)
    : QWidget(parent),
      first_(QPixmap::fromImage(pair.first)),
      warped_(QPixmap::fromImage(pair.warped)),
      difference_(QPixmap::fromImage(pair.difference)) {
  common_.addPolygon(pair.common);
  common_.closeSubpath();
  bounds_ = pair.common.boundingRect();
  // pane_transform divides by the width and height of these bounds, so pictures without overlap
  // fall back to the whole first picture.
  if (bounds_.isEmpty()) bounds_ = QRectF(pair.first.rect());
  setObjectName(QStringLiteral("aligned_canvas"));
  setAccessibleName(QStringLiteral("对齐后的图像"));
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(400, 300);
}

void PairCanvas::set_view(View v) {
  view_ = v;
  update();
}

void PairCanvas::set_opacity(double o) {
  opacity_ = std::clamp(o, 0.0, 1.0);
  update();
}

void PairCanvas::toggle_blink() {
  blink_second_ = !blink_second_;
  update();
}

// Zoom 1 fits the common area into the pane and is the lower limit; 16 is the upper. The pan is
// left as it is, so zooming out to 1 does not centre the picture again; fit() does.
void PairCanvas::zoom_by(double factor) {
  zoom_ = std::clamp(zoom_ * factor, 1.0, 16.0);
  update();
}

void PairCanvas::fit() {
  zoom_ = 1;
  pan_ = {};
  update();
}

// The pane's rectangle in widget coordinates, inside a margin of 2 pixels. Side by side, two equal
// panes leave a gap of 6: in a widget 808 wide each is 399, the first starting at 2 and the second
// at 407. In the other views `i` makes no difference.
QRectF PairCanvas::pane(int i) const {
  const QRectF all = QRectF(rect()).adjusted(2, 2, -2, -2);
  if (view_ != View::side_by_side) return all;
  const double w = (all.width() - 6) / 2;
  return {all.left() + i * (w + 6), all.top(), w, all.height()};
}

// Maps the first picture's pixels to the widget. The calls read backwards: a point is first taken
// relative to the panned centre, then scaled, then moved to the middle of the pane. Common bounds
// of 1000 x 500 in a pane of 500 x 400 fit at min(0.5, 0.8) = 0.5, so zoom 2 draws them at scale
// 1. Both panes use the same zoom_ and pan_, which keeps them in step.
QTransform PairCanvas::pane_transform(int i) const {
  const QRectF p = pane(i);
  const double f = std::min(p.width() / bounds_.width(), p.height() / bounds_.height()) * zoom_;
  const QPointF c = bounds_.center() + pan_;
  QTransform t;
  t.translate(p.center().x(), p.center().y());
  t.scale(f, f);
  t.translate(-c.x(), -c.y());
  return t;
}

QPointF PairCanvas::to_widget(QPointF image_point, int pane) const { return pane_transform(pane).map(image_point); }

void PairCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(64, 64, 64));
  const int panes = view_ == View::side_by_side ? 2 : 1;
  for (int i = 0; i < panes; ++i) {
    p.save();
    // Set before the transform, so this clip is in widget coordinates and keeps a zoomed picture
    // out of the neighbouring pane.
    p.setClipRect(pane(i));
    const QTransform t = pane_transform(i);
    // Smooths when shrinking only; enlarged pixels keep hard edges, so that fine detail is not
    // blurred.
    p.setRenderHint(QPainter::SmoothPixmapTransform, t.m11() < 1);
    p.setTransform(t);
    // Now in image coordinates, and intersected with the pane clip rather than replacing it: just
    // the area common to both pictures is drawn.
    p.setClipPath(common_, Qt::IntersectClip);
    QString label;
    switch (view_) {
      case View::side_by_side:
        p.drawPixmap(0, 0, i == 0 ? first_ : warped_);
        label = i == 0 ? QStringLiteral("第 1 张") : QStringLiteral("第 2 张（已对齐）");
        break;
      case View::overlay:
        p.drawPixmap(0, 0, first_);
        // Set after the first picture is drawn, so only the second one is translucent.
        p.setOpacity(opacity_);
        p.drawPixmap(0, 0, warped_);
        label = QStringLiteral("叠加 %1%").arg(std::lround(opacity_ * 100));
        break;
      case View::blink:
        p.drawPixmap(0, 0, blink_second_ ? warped_ : first_);
        label = blink_second_ ? QStringLiteral("第 2 张") : QStringLiteral("第 1 张");
        break;
      case View::difference:
        p.drawPixmap(0, 0, difference_);
        label = QStringLiteral("差异");
        break;
    }
    // Drops the clips, the transform and the opacity, so the caption below is drawn at a fixed
    // size in widget coordinates.
    p.restore();
    const QRectF tag(pane(i).topLeft() + QPointF(6, 6), QSizeF(150, 22));
    p.fillRect(tag, QColor(0, 0, 0, 150));
    p.setPen(Qt::white);
    p.setFont(ui::font(9));
    p.drawText(tag.adjusted(6, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, label);
  }
}

void PairCanvas::wheelEvent(QWheelEvent* e) {
  // 1.25 and 0.8 are reciprocals, so a step in and a step out cancel unless a zoom limit was hit.
  // A purely horizontal wheel movement is accepted without effect.
  if (e->angleDelta().y() != 0) zoom_by(e->angleDelta().y() > 0 ? 1.25 : 0.8);
  e->accept();
}

void PairCanvas::mousePressEvent(QMouseEvent* e) {
  last_drag_ = e->position().toPoint();
  setFocus();
}

// Divides the mouse path by the scale so that the picture stays under the cursor: 10 widget pixels
// at scale 2 are 5 image pixels. The sign is negative because pan_ moves the point shown at the
// centre, opposite to the picture. Pane 0 serves for both, as their scales are equal.
void PairCanvas::mouseMoveEvent(QMouseEvent* e) {
  if (!(e->buttons() & Qt::LeftButton)) return;
  const double f = pane_transform(0).m11();
  pan_ -= QPointF(e->position().toPoint() - last_drag_) / f;
  last_drag_ = e->position().toPoint();
  update();
}

void PairCanvas::keyPressEvent(QKeyEvent* e) {
  // A tenth of the longer side, less when zoomed in, so a key press moves the view by a similar
  // distance on screen: bounds 1000 wide at zoom 4 give 25 image pixels.
  const double step = std::max(bounds_.width(), bounds_.height()) * 0.1 / zoom_;
  switch (e->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      zoom_by(1.25);
      break;
    case Qt::Key_Minus:
      zoom_by(0.8);
      break;
    case Qt::Key_0:
      fit();
      break;
    case Qt::Key_Left:
      pan_.rx() -= step;
      update();
      break;
    case Qt::Key_Right:
      pan_.rx() += step;
      update();
      break;
    case Qt::Key_Up:
      pan_.ry() -= step;
      update();
      break;
    case Qt::Key_Down:
      pan_.ry() += step;
      update();
      break;
    default:
      // The base class leaves an unhandled key to the parent; this is how Escape gets from the
      // focused canvas to AlignedWindow and closes it.
      QWidget::keyPressEvent(e);
  }
}

// ---------------------------------------------------------------------------

namespace {

// The shortcut is shown in the tooltip as well, as in "叠加（Alt+2）". QAbstractButton::setText
// replaces the shortcut, so a caller that changes the text later has to set the key again.
QPushButton* tool_button(const QString& text, const QKeySequence& key, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setAccessibleName(text);
  b->setShortcut(key);
  b->setToolTip(QStringLiteral("%1（%2）").arg(text, key.toString(QKeySequence::NativeText)));
  return b;
}

}  // namespace

// The canvas makes its own pixmaps from `pair`, so the pair need not outlive the constructor. The
// window deletes itself when closed, and is to be created with new.
AlignedWindow::AlignedWindow(const AlignedPair& pair, const QString& note, QWidget* owner)
    : QWidget(owner, Qt::Window) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("aligned_compare"));
  setWindowTitle(QStringLiteral("对齐对比"));
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(8, 8, 8, 8);
  auto* bar = new QHBoxLayout;
  auto* group = new QButtonGroup(this);
  const struct {
    const char* text;
    const char* key;
    PairCanvas::View view;
    const char* name;
  } views[] = {
      {"并排", "Alt+1", PairCanvas::View::side_by_side, "view_side_by_side"},
      {"叠加", "Alt+2", PairCanvas::View::overlay, "view_overlay"},
      {"闪烁", "Alt+3", PairCanvas::View::blink, "view_blink"},
      {"差异", "Alt+4", PairCanvas::View::difference, "view_difference"},
  };
  canvas_ = new PairCanvas(pair, this);
  for (const auto& v : views) {
    QPushButton* b = tool_button(QString::fromUtf8(v.text), QKeySequence(QString::fromLatin1(v.key)), this);
    b->setObjectName(QLatin1String(v.name));
    b->setCheckable(true);
    // Only marks the button; choose() is not called here, so the canvas's own starting view has to
    // be the same one. QButtonGroup is exclusive by default, so checking a button later unchecks
    // the previous one.
    b->setChecked(v.view == PairCanvas::View::side_by_side);
    group->addButton(b);
    const PairCanvas::View view = v.view;
    connect(b, &QPushButton::clicked, this, [this, view] { choose(view); });
    bar->addWidget(b);
  }
  bar->addSpacing(12);
  auto* opacity_label = new QLabel(QStringLiteral("不透明度"), this);
  opacity_ = new QSlider(Qt::Horizontal, this);
  opacity_->setObjectName(QStringLiteral("overlay_opacity"));
  opacity_->setAccessibleName(QStringLiteral("叠加不透明度"));
  opacity_->setRange(0, 100);
  opacity_->setValue(50);
  opacity_->setMaximumWidth(160);
  opacity_label->setBuddy(opacity_);
  // Connected after setValue, because the handler switches to the overlay view and would otherwise
  // do so while the window is being built. Moving the slider to 30 sets opacity 0.3 and brings up
  // the overlay from another view.
  connect(opacity_, &QSlider::valueChanged, this, [this](int v) {
    canvas_->set_opacity(v / 100.0);
    if (canvas_->view() != PairCanvas::View::overlay) choose(PairCanvas::View::overlay);
  });
  bar->addWidget(opacity_label);
  bar->addWidget(opacity_);
  bar->addStretch(1);
  QPushButton* in = tool_button(QStringLiteral("放大"), QKeySequence::ZoomIn, this);
  QPushButton* out = tool_button(QStringLiteral("缩小"), QKeySequence::ZoomOut, this);
  QPushButton* whole = tool_button(QStringLiteral("适合窗口"), QKeySequence(QStringLiteral("Ctrl+0")), this);
  in->setObjectName(QStringLiteral("zoom_in"));
  out->setObjectName(QStringLiteral("zoom_out"));
  whole->setObjectName(QStringLiteral("zoom_fit"));
  connect(in, &QPushButton::clicked, canvas_, [this] { canvas_->zoom_by(1.25); });
  connect(out, &QPushButton::clicked, canvas_, [this] { canvas_->zoom_by(0.8); });
  connect(whole, &QPushButton::clicked, canvas_, &PairCanvas::fit);
  for (QPushButton* b : {in, out, whole}) bar->addWidget(b);
  lay->addLayout(bar);
  auto* info = new QLabel(note + QStringLiteral("　空格键切换闪烁；滚轮或 +/− 缩放，拖动或方向键平移，两侧同步"), this);
  info->setObjectName(QStringLiteral("aligned_note"));
  info->setFont(ui::font(9));
  info->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(ui::MUTED)));
  info->setWordWrap(true);
  lay->addWidget(info);
  lay->addWidget(canvas_, 1);

  // The timer runs only in the blink view: choose() starts it there and stops it for the other
  // views.
  blink_.setInterval(500);
  connect(&blink_, &QTimer::timeout, canvas_, &PairCanvas::toggle_blink);
  // As a window shortcut, Space arrives here even when a button has the focus, instead of pressing
  // that button. The first press enters the blink view, later ones swap the pictures at once.
  auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
  connect(space, &QShortcut::activated, this, [this] {
    if (canvas_->view() != PairCanvas::View::blink) {
      choose(PairCanvas::View::blink);
      return;
    }
    canvas_->toggle_blink();
    blink_.start();  // the next automatic change a full half second later
  });
  // Lets the arrow and zoom keys work without a click on the canvas first.
  canvas_->setFocus();
}

void AlignedWindow::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(e);
}

// The one way to change the view, keeping canvas, checked button and timer in agreement. `names`
// is indexed by the enum value, so it has to follow the order of PairCanvas::View and match the
// object names given in the constructor. setChecked does not emit clicked, so the button does not
// call back into this method.
void AlignedWindow::choose(PairCanvas::View v) {
  canvas_->set_view(v);
  const char* names[] = {"view_side_by_side", "view_overlay", "view_blink", "view_difference"};
  if (auto* b = findChild<QPushButton*>(QLatin1String(names[static_cast<int>(v)]))) b->setChecked(true);
  if (v == PairCanvas::View::blink)
    blink_.start();
  else
    blink_.stop();
}

// ---------------------------------------------------------------------------

PointPicker::PointPicker(const QImage& image, const QString& name, QWidget* parent)
    : QWidget(parent), pixmap_(QPixmap::fromImage(image)), image_size_(image.size()) {
  setAccessibleName(name);
  setMinimumSize(320, 260);
  setCursor(Qt::CrossCursor);
}

// Fits the whole image, centred, inside a margin of 4 pixels. An image of 1600 x 1200 in a widget
// of 808 x 608 gets scale 0.5 with its corner at (4, 4). Points are kept in image pixels and
// mapped through this on use, so resizing the widget does not shift them on the picture.
QTransform PointPicker::view() const {
  const QRectF area = QRectF(rect()).adjusted(4, 4, -4, -4);
  const double s = std::min(area.width() / image_size_.width(), area.height() / image_size_.height());
  QTransform t;
  t.translate(area.center().x() - s * image_size_.width() / 2, area.center().y() - s * image_size_.height() / 2);
  t.scale(s, s);
  return t;
}

QPointF PointPicker::to_widget(QPointF p) const { return view().map(p); }

void PointPicker::remove_last() {
  if (points_.empty()) return;
  points_.pop_back();
  update();
  Q_EMIT changed();
}

void PointPicker::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setRenderHint(QPainter::Antialiasing);
  p.save();
  p.setTransform(view());
  p.drawPixmap(0, 0, pixmap_);
  p.restore();
  p.setFont(ui::font(9));
  // Markers are drawn after the image transform is dropped, so they keep their size at any scale.
  // The number shows which point on the other picture this one is paired with.
  for (size_t i = 0; i < points_.size(); ++i) {
    const QPointF c = to_widget(points_[i]);
    p.setPen(QPen(QColor(QLatin1String(ui::PRIMARY)), 2));
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(c, 10, 10);
    p.drawLine(c - QPointF(14, 0), c - QPointF(10, 0));
    p.drawLine(c + QPointF(10, 0), c + QPointF(14, 0));
    p.drawText(QRectF(c - QPointF(10, 10), QSizeF(20, 20)), Qt::AlignCenter, QString::number(i + 1));
  }
}

// A press within 12 pixels of a marker, slightly more than its radius of 10, takes hold of it;
// elsewhere it adds a point. The first marker in range wins. Presses off the image, or once
// MAX_POINTS are set, are ignored. A new point emits placed() and not changed(), since
// ManualAlignWindow records one entry in order_ per placed().
void PointPicker::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const QPointF at = e->position();
  for (size_t i = 0; i < points_.size(); ++i) {
    if (QLineF(at, to_widget(points_[i])).length() <= 12) {
      dragging_ = static_cast<int>(i);
      return;
    }
  }
  // Back from widget to image pixels: with the scale 0.5 and corner (4, 4), a press at (404, 304)
  // is image point (800, 600).
  const QPointF image_point = view().inverted().map(at);
  if (points_.size() >= MAX_POINTS || !QRectF(QPointF(0, 0), QSizeF(image_size_)).contains(image_point)) return;
  points_.push_back(image_point);
  update();
  Q_EMIT placed();
}

// Moves the held marker, stopping at the image's edge when the cursor leaves it. dragging_ is -1
// while no marker is held.
void PointPicker::mouseMoveEvent(QMouseEvent* e) {
  if (dragging_ < 0) return;
  QPointF p = view().inverted().map(e->position());
  p.setX(std::clamp(p.x(), 0.0, double(image_size_.width())));
  p.setY(std::clamp(p.y(), 0.0, double(image_size_.height())));
  points_[static_cast<size_t>(dragging_)] = p;
  update();
  Q_EMIT changed();
}

void PointPicker::mouseReleaseEvent(QMouseEvent*) { dragging_ = -1; }

// Hands `done` the transform from `second` to `first`, in the pixels of the images passed in. The
// window closes after that and deletes itself.
ManualAlignWindow::ManualAlignWindow(const QImage& first, const QImage& second,
                                     std::function<void(const Homography&)> done, QWidget* owner)
    : QWidget(owner, Qt::Window), done_(std::move(done)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("manual_align"));
  setWindowTitle(QStringLiteral("手动对齐"));
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(8, 8, 8, 8);
  auto* hint = new QLabel(
      QStringLiteral("在两张图像上按相同顺序各点选 3~4 个对应点（如毛囊、痣、发际线拐角），可拖动标记调整位置"), this);
  hint->setFont(ui::font(9));
  hint->setWordWrap(true);
  lay->addWidget(hint);
  auto* row = new QHBoxLayout;
  pickers_[0] = new PointPicker(first, QStringLiteral("第 1 张（参照）"), this);
  pickers_[1] = new PointPicker(second, QStringLiteral("第 2 张（将对齐到第 1 张）"), this);
  for (int i = 0; i < 2; ++i) {
    auto* col = new QVBoxLayout;
    auto* caption = new QLabel(pickers_[i]->accessibleName(), this);
    caption->setFont(ui::font(9));
    col->addWidget(caption);
    col->addWidget(pickers_[i], 1);
    row->addLayout(col, 1);
    pickers_[i]->setObjectName(QStringLiteral("picker_%1").arg(i));
    connect(pickers_[i], &PointPicker::placed, this, [this, i] {
      // order_ lists which picker got each point, so undo can step back across both pictures.
      // Drags are not recorded, and undo therefore removes a moved point instead of moving it
      // back.
      order_.push_back(i);
      refresh();
    });
    connect(pickers_[i], &PointPicker::changed, this, &ManualAlignWindow::refresh);
  }
  lay->addLayout(row, 1);
  auto* buttons = new QHBoxLayout;
  undo_ = tool_button(QStringLiteral("撤销"), QKeySequence::Undo, this);
  undo_->setObjectName(QStringLiteral("undo_point"));
  apply_ = tool_button(QStringLiteral("应用对齐"), QKeySequence(QStringLiteral("Ctrl+Return")), this);
  apply_->setObjectName(QStringLiteral("apply_alignment"));
  connect(undo_, &QPushButton::clicked, this, &ManualAlignWindow::undo);
  connect(apply_, &QPushButton::clicked, this, &ManualAlignWindow::apply);
  buttons->addStretch(1);
  buttons->addWidget(undo_);
  buttons->addWidget(apply_);
  lay->addLayout(buttons);
  refresh();
}

// Removes the newest point, on whichever picture it was placed. remove_last() already triggers
// refresh() through changed(), but at that moment order_ still holds the entry; the refresh after
// pop_back is the one that disables the button when nothing is left.
void ManualAlignWindow::undo() {
  if (order_.empty()) return;
  pickers_[order_.back()]->remove_last();
  order_.pop_back();
  refresh();
}

// Applying needs equally many points on both sides and at least three: 3 and 3 will do, 4 and 3
// will not.
void ManualAlignWindow::refresh() {
  const size_t a = pickers_[0]->points().size(), b = pickers_[1]->points().size();
  apply_->setEnabled(a == b && a >= 3);
  undo_->setEnabled(!order_.empty());
}

// Points are paired by their index, so both sides must be picked in the same order. The second
// picture's points come first, as the transform runs from it to the first. When no transform
// results, or an implausible one, the window stays open with its points for correction.
void ManualAlignWindow::apply() {
  const auto h = alignment::from_points(pickers_[1]->points(), pickers_[0]->points());
  if (!h) {
    ui::warn(QStringLiteral("手动对齐"), QStringLiteral("所选的点无法确定对齐，请选取不在同一直线上的点"), this);
    return;
  }
  if (!alignment::plausible(*h, pickers_[1]->image_size().width(), pickers_[1]->image_size().height())) {
    ui::warn(QStringLiteral("手动对齐"), QStringLiteral("所选的点得到的对齐不合理，请检查两侧点的顺序是否一致"), this);
    return;
  }
  done_(*h);
  close();
}

// ---------------------------------------------------------------------------

namespace {

// Both pictures as working copies, and the automatic registration of them
// when it was asked for.
struct Loaded {
  Picture first, second;
  // None when registration was not asked for, and also when either picture could not be decoded.
  std::optional<alignment::Registration> registration;
};

QImage grey(const QImage& img) { return img.convertToFormat(QImage::Format_Grayscale8); }

// Takes a transform between working copies to one between the pictures'
// own pixels, and back.
Homography to_original(const Homography& work, const Loaded& l) {
  const double s1x = double(l.first.image.width()) / l.first.original.width();
  const double s1y = double(l.first.image.height()) / l.first.original.height();
  const double s2x = double(l.second.image.width()) / l.second.original.width();
  const double s2y = double(l.second.image.height()) / l.second.original.height();
  return alignment::compose(alignment::scaling(1 / s1x, 1 / s1y),
                            alignment::compose(work, alignment::scaling(s2x, s2y)));
}

// The inverse of to_original, with the factors swapped. In the same example, x = 400 in the second
// working copy becomes 800, the stored transform takes it to 1600, and 0.25 brings it to 400.
Homography to_work(const Homography& original, const Loaded& l) {
  const double s1x = double(l.first.image.width()) / l.first.original.width();
  const double s1y = double(l.first.image.height()) / l.first.original.height();
  const double s2x = double(l.second.image.width()) / l.second.original.width();
  const double s2y = double(l.second.image.height()) / l.second.original.height();
  return alignment::compose(alignment::scaling(s1x, s1y),
                            alignment::compose(original, alignment::scaling(1 / s2x, 1 / s2y)));
}

QString method_note(const alignment::StoredAlignment& a) {
  const QString how = a.method == alignment::Method::automatic
                          ? QStringLiteral("自动对齐（一致匹配点 %1 个）").arg(a.inliers)
                          : QStringLiteral("手动对齐");
  return QStringLiteral("%1 · %2 · %3").arg(how, a.username, a.created_at);
}

// Centres `w` at `size`, or at most 95 % of a small screen.
void show_centred(QWidget* w, QSize size) {
  // Width and height are limited separately: 1100 x 720 on an available 1000 x 900 becomes 950 x
  // 720.
  if (const QScreen* screen = w->screen()) size = size.boundedTo(screen->availableGeometry().size() * 0.95);
  ui::center_window(w, size.width(), size.height());
  w->show();
}

// `original` is in the pictures' own pixels, so stored and fresh alignments take the same path.
// The window has no other keeper than its owner and its delete-on-close attribute.
void show_aligned(const Loaded& l, const Homography& original, const QString& note, QWidget* owner) {
  show_centred(new AlignedWindow(make_aligned_pair(l.first.image, l.second.image, to_work(original, l)), note, owner),
               {1100, 720});
}

// Keeps the alignment and opens the aligned comparison.
void keep_and_show(const AlignmentSource& src, const Loaded& l, const Homography& work, alignment::Method method,
                   int inliers, QWidget* owner) {
  const Homography original = to_original(work, l);
  // A failed save is reported but does not stop the comparison from opening, as the transform is
  // still at hand.
  try {
    alignment::save_alignment(src.first_id, src.second_id, original, method, inliers, src.user);
  } catch (const store::DbError& e) {
    ui::warn(QStringLiteral("对齐对比"), QStringLiteral("对齐结果保存失败：%1").arg(QString::fromStdString(e.what())),
             owner);
  }
  // Read back so that the caption shows the user and time as stored; without a record the caption
  // stays empty.
  const std::optional<alignment::StoredAlignment> kept = alignment::load_alignment(src.first_id, src.second_id);
  show_aligned(l, original, kept ? method_note(*kept) : QString(), owner);
}

// The callback runs long after this call has returned, so it holds its own copies of the source
// and the pictures. The comparison gets `owner` as its parent and not the manual window, which
// closes right after the callback and would take a child with it.
void open_manual(const AlignmentSource& src, const Loaded& l, QWidget* owner) {
  auto* w = new ManualAlignWindow(
      l.first.image, l.second.image,
      [src, l, owner](const Homography& h) { keep_and_show(src, l, h, alignment::Method::manual, 0, owner); }, owner);
  show_centred(w, {1100, 640});
}

}  // namespace

void add_alignment_row(QWidget* win, QGridLayout* grid, int row, const AlignmentSource& source) {
  auto* bar = new QWidget(win);
  bar->setObjectName(QStringLiteral("alignment_bar"));
  auto* lay = new QHBoxLayout(bar);
  lay->setContentsMargins(0, 6, 0, 0);
  std::vector<QPushButton*> buttons;
  if (alignment::automatic_available()) {
    auto* b = tool_button(QStringLiteral("对齐对比"), QKeySequence(QStringLiteral("Alt+A")), bar);
    b->setObjectName(QStringLiteral("align_automatic"));
    buttons.push_back(b);
  }
  auto* manual = tool_button(QStringLiteral("手动对齐"), QKeySequence(QStringLiteral("Alt+M")), bar);
  manual->setObjectName(QStringLiteral("align_manual"));
  buttons.push_back(manual);
  auto* busy = new QProgressBar(bar);
  busy->setObjectName(QStringLiteral("align_progress"));
  busy->setAccessibleName(QStringLiteral("正在对齐"));
  busy->setRange(0, 0);  // no measure of progress: a moving bar
  busy->setMaximumWidth(160);
  busy->hide();
  auto* status = new QLabel(bar);
  status->setObjectName(QStringLiteral("align_status"));
  status->setFont(ui::font(9));
  for (QPushButton* b : buttons) lay->addWidget(b);
  lay->addWidget(busy);
  lay->addWidget(status);
  lay->addStretch(1);
  grid->addWidget(bar, row, 0, 1, 2);

  // Both buttons run through this. The automatic one first looks for a stored alignment and
  // registers only when there is none; the manual one ignores a stored alignment and begins a new
  // selection. It captures by value because it is called after add_alignment_row has returned.
  const auto start = [=](bool automatic) {
    const std::optional<alignment::StoredAlignment> kept =
        automatic ? alignment::load_alignment(source.first_id, source.second_id) : std::nullopt;
    const bool run = automatic && !kept;
    // Keeps a second load from starting while this one runs; the finish handler enables the
    // buttons again.
    for (QPushButton* b : buttons) b->setEnabled(false);
    busy->show();
    status->setText(run ? QStringLiteral("正在对齐…") : QStringLiteral("正在读取图像…"));
    auto* watcher = new QFutureWatcher<Loaded>(bar);
    // With `bar` as context and as the watcher's parent, closing the window early drops the
    // handler, so it does not touch deleted widgets.
    QObject::connect(watcher, &QFutureWatcher<Loaded>::finished, bar, [=] {
      // Deferred, since the watcher is still emitting its signal here and its result is read
      // below.
      watcher->deleteLater();
      for (QPushButton* b : buttons) b->setEnabled(true);
      busy->hide();
      status->clear();
      const Loaded l = watcher->result();
      for (const Picture* p : {&l.first, &l.second}) {
        if (p->image.isNull() || !p->original.isValid()) {
          ui::warn(QStringLiteral("对齐对比"),
                   p->missing() ? QStringLiteral("图像文件不存在") : QStringLiteral("无法预览：%1").arg(p->error), win);
          return;
        }
      }
      // From here both pictures are loaded. A stored alignment is shown as it is, without being
      // saved again.
      if (kept) {
        show_aligned(l, kept->transform, method_note(*kept), win);
      } else if (!automatic) {
        open_manual(source, l, win);
      } else if (l.registration && l.registration->transform) {
        keep_and_show(source, l, *l.registration->transform, alignment::Method::automatic, l.registration->inliers,
                      win);
      } else if (ui::confirm(QStringLiteral("对齐对比"), l.registration->refusal, win)) {
        // Reached when an automatic run gave no transform. The registration itself is present
        // then, because a run with both pictures decoded sets it, so its refusal text can serve as
        // the question that offers the manual way.
        open_manual(source, l, win);
      }
    });
    // The future is set after the handler is connected, so a quick finish is not missed. The
    // worker captures just the source and the flag and touches no widgets; load errors travel back
    // in the result and are reported by the handler.
    watcher->setFuture(QtConcurrent::run(&decode_pool(), [source, run] {
      const QSize box(alignment::WORK_SIDE, alignment::WORK_SIDE);
      Loaded l{load_file(source.first_file, box), load_file(source.second_file, box), std::nullopt};
      if (run && !l.first.image.isNull() && !l.second.image.isNull()) {
        // Named copies, because register_pair receives bare pointers into them and they must last
        // through the call. The row length is passed along since QImage pads its scan lines, so it
        // can exceed the width.
        const QImage a = grey(l.first.image), b = grey(l.second.image);
        l.registration = alignment::register_pair({a.constBits(), a.width(), a.height(), int(a.bytesPerLine())},
                                                  {b.constBits(), b.width(), b.height(), int(b.bytesPerLine())});
      }
      return l;
    }));
  };
  // The same condition as above decides whether the front button is the automatic one. Without it
  // the front button is the manual one, which would then start both ways.
  if (alignment::automatic_available())
    QObject::connect(buttons.front(), &QPushButton::clicked, bar, [start] { start(true); });
  QObject::connect(manual, &QPushButton::clicked, bar, [start] { start(false); });
}

}  // namespace pictures
