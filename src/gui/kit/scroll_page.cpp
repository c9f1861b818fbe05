/*
 * Scrolls a page whose inner frame is sized by hand instead of by QScrollArea. The event filter
 * watches the viewport for a new size and the frame for changed content, and both lead to _fit(),
 * which sets the frame's size, the horizontal bar and the scroll step. Wheel turns are counted in
 * units of a tenth of the visible height.
 */
#include "gui/kit/scroll_page.h"

#include <QEvent>
#include <QFrame>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "gui/kit/pack_layout.h"
#include "gui/kit/theme.h"

namespace ui {

ScrollPage::ScrollPage(bool hscroll, QWidget* parent) : QScrollArea(parent), hscroll_(hscroll) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  setWidgetResizable(false);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(QString::fromLatin1(BG)));
  viewport()->setPalette(pal);
  viewport()->setBackgroundRole(QPalette::Window);
  viewport()->setAutoFillBackground(true);

  auto* frame = new QFrame;
  frame->setObjectName(QStringLiteral("scroll_inner"));
  frame->setPalette(pal);
  frame->setAutoFillBackground(true);
  new PackLayout(QBoxLayout::TopToBottom, frame);
  setWidget(frame);
  frame->installEventFilter(this);
  viewport()->installEventFilter(this);
}

int ScrollPage::unit() const { return std::max(1, viewport()->height() / 10); }

bool ScrollPage::eventFilter(QObject* watched, QEvent* e) {
  const bool relevant = (watched == viewport() && e->type() == QEvent::Resize) ||
                        (watched == widget() && e->type() == QEvent::LayoutRequest);
  // The base class handles the event first, because _fit() changes sizes itself.
  const bool handled = QScrollArea::eventFilter(watched, e);
  if (relevant) _fit();
  return handled;
}

void ScrollPage::_fit() {
  QWidget* frame = widget();
  // Resizing the frame or switching the bar can resize the viewport and come back here through
  // eventFilter(); the flag ends that loop.
  if (!frame || fitting_) return;
  const int avail = viewport()->width();
  if (avail <= 1) return;  // not laid out yet
  fitting_ = true;
  int w = avail;
  if (hscroll_) {
    int content_w = frame->sizeHint().width();
    if (content_w <= 0) content_w = avail;
    w = std::max(avail, content_w);
    // With 600 pixels available, content of 601 shows no bar and content of 602 does. The policy
    // is set before the viewport height is read below, since a bar takes some of that height.
    setHorizontalScrollBarPolicy(content_w > avail + 1 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  }
  QLayout* l = frame->layout();
  const int natural = l && l->hasHeightForWidth() ? l->totalHeightForWidth(w) : frame->sizeHint().height();
  frame->resize(w, std::max(natural, viewport()->height()));
  verticalScrollBar()->setSingleStep(unit());
  fitting_ = false;
}

void ScrollPage::wheelEvent(QWheelEvent* e) {
  // Only the page under the pointer scrolls, and the event stops here so
  // that an enclosing page never scrolls with it.
  const int units = wheel_units(e->angleDelta().y());
  // In a view 500 high a unit is 50: a delta of 120 moves up by 50, one of -240 down by 100. The
  // bar limits the value to its range.
  if (units != 0) verticalScrollBar()->setValue(verticalScrollBar()->value() + units * unit());
  e->accept();
}

}  // namespace ui
