/*
 * Lays out boxes so that spare length collects at the end, and adds widgets to them.
 * PackLayout::setGeometry() asks _any_grows() whether to pass the full rectangle on to QBoxLayout
 * or to shorten it first. place() wraps a widget in a holder layout that carries its margins and
 * puts the holder into the parent's layout, which vbox() creates when there is none.
 */
#include "gui/kit/pack_layout.h"

#include <QPointer>
#include <QWidget>
#include <algorithm>

namespace ui {

PackLayout::PackLayout(Direction dir, QWidget* parent) : QBoxLayout(dir, parent) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(0);
}

bool PackLayout::_any_grows() const {
  const bool vertical = direction() == TopToBottom || direction() == BottomToTop;
  const Qt::Orientations along = vertical ? Qt::Vertical : Qt::Horizontal;
  for (int i = 0; i < count(); ++i) {
    QLayoutItem* item = itemAt(i);
    // Items of hidden widgets count as empty, so a hidden expanding widget does not stretch the
    // rest.
    if (item->isEmpty()) continue;
    if (stretch(i) > 0 || (item->expandingDirections() & along)) return true;
  }
  return false;
}

void PackLayout::setGeometry(const QRect& r) {
  if (_any_grows()) {
    QBoxLayout::setGeometry(r);
    return;
  }
  QRect packed = r;
  if (direction() == TopToBottom || direction() == BottomToTop) {
    // The height of wrapping content depends on the width it gets. With 300 pixels of room and a
    // natural height of 120 the items get 120; with only 80 they get 80.
    const int natural = hasHeightForWidth() ? heightForWidth(r.width()) : sizeHint().height();
    packed.setHeight(std::min(r.height(), natural));
  } else {
    packed.setWidth(std::min(r.width(), sizeHint().width()));
  }
  QBoxLayout::setGeometry(packed);
}

namespace {

QBoxLayout* box(QWidget* parent, QBoxLayout::Direction dir) {
  if (auto* existing = qobject_cast<QBoxLayout*>(parent->layout())) return existing;
  // A grid or other layout cannot be replaced here; null tells place() to use addItem() instead.
  if (parent->layout()) return nullptr;
  return new PackLayout(dir, parent);
}

}  // namespace

QBoxLayout* vbox(QWidget* parent) { return box(parent, QBoxLayout::TopToBottom); }
QBoxLayout* hbox(QWidget* parent) { return box(parent, QBoxLayout::LeftToRight); }

void place(QWidget* parent, QWidget* w, QMargins outer, int stretch, Qt::Alignment align) {
  auto* holder = new QVBoxLayout;
  holder->setContentsMargins(outer);
  holder->setSpacing(0);
  holder->addWidget(w, stretch, align);
  if (QBoxLayout* b = vbox(parent))
    b->addLayout(holder, stretch);
  else
    parent->layout()->addItem(holder);
  // A widget that is deleted takes its margins with it, so that panels that
  // rebuild their content on every refresh leave no empty holders behind.
  QPointer<QVBoxLayout> guard(holder);
  // The guard is null if the holder went first, and deleting null does nothing.
  QObject::connect(w, &QObject::destroyed, [guard] { delete guard.data(); });
}

}  // namespace ui
