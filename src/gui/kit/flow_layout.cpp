#include "gui/kit/flow_layout.h"

#include <QWidget>
#include <algorithm>

namespace ui {

namespace {

int height_of(const QLayoutItem* item, int width) {
  return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

}  // namespace

FlowLayout::FlowLayout(QWidget* parent, int hspacing, int vspacing)
    : QLayout(parent), hspacing_(hspacing), vspacing_(vspacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::set_grid(int max_columns) {
  max_columns_ = std::max(0, max_columns);
  invalidate();
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int FlowLayout::cell_width() const {
  int w = 0;
  for (const QLayoutItem* item : items_)
    if (!item->isEmpty()) w = std::max({w, item->sizeHint().width(), item->minimumSize().width()});
  return w;
}

int FlowLayout::columns_for(int width) const {
  if (max_columns_ <= 0) return 1;
  const int cell = std::max(1, cell_width());
  const int fit = (width + hspacing_) / (cell + hspacing_);
  return std::clamp(fit, 1, max_columns_);
}

int FlowLayout::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  return arrange(QRect(0, 0, width, 0), false) + m.top() + m.bottom();
}

QSize FlowLayout::minimumSize() const {
  // Never narrower than the widest item needs: that one then has a row
  // alone. An item whose size policy lets it shrink (a file name that may be
  // cut) asks only for its minimum; a grid's cells all for the common width.
  const QMargins m = contentsMargins();
  int w = 0;
  if (max_columns_ > 0) {
    w = cell_width();
  } else {
    for (const QLayoutItem* item : items_)
      if (!item->isEmpty()) w = std::max(w, item->minimumSize().width());
  }
  w += m.left() + m.right();
  return QSize(w, heightForWidth(w));
}

QSize FlowLayout::sizeHint() const {
  // Everything in one row (one grid row of the most columns).
  const QMargins m = contentsMargins();
  int w = 0;
  int shown = 0;
  if (max_columns_ > 0) {
    for (const QLayoutItem* item : items_) shown += item->isEmpty() ? 0 : 1;
    const int cols = std::min(max_columns_, std::max(1, shown));
    w = cols * cell_width() + (cols - 1) * hspacing_;
  } else {
    for (const QLayoutItem* item : items_) {
      if (item->isEmpty()) continue;
      w += (shown++ ? hspacing_ : 0) + item->sizeHint().width();
    }
  }
  w += m.left() + m.right();
  return QSize(w, heightForWidth(w));
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& outer, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect r = outer.marginsRemoved(m);
  const int width = std::max(1, r.width());
  std::vector<QLayoutItem*> shown;
  for (QLayoutItem* item : items_)
    if (!item->isEmpty()) shown.push_back(item);
  if (shown.empty()) return 0;

  int y = r.y();
  if (max_columns_ > 0) {
    const int cols = columns_for(width);
    const int cell = std::max(1, (width - (cols - 1) * hspacing_) / cols);
    for (size_t start = 0; start < shown.size(); start += size_t(cols)) {
      int row_h = 0;
      for (size_t i = start; i < std::min(shown.size(), start + size_t(cols)); ++i)
        row_h = std::max(row_h, height_of(shown[i], cell));
      // Each cell as tall as it asks, at the top of its row, so that the
      // fields of one row line up.
      if (apply)
        for (size_t i = start; i < std::min(shown.size(), start + size_t(cols)); ++i) {
          const int col = int(i - start);
          shown[i]->setGeometry(QRect(r.x() + col * (cell + hspacing_), y, cell, height_of(shown[i], cell)));
        }
      y += row_h + vspacing_;
    }
    return y - vspacing_ - r.y();
  }

  // Plain flow: fill a row with as many items as fit, then share the row's
  // spare width among the items that expand.
  size_t start = 0;
  while (start < shown.size()) {
    size_t end = start;
    int used = 0;
    while (end < shown.size()) {
      const int w = std::min(width, shown[end]->sizeHint().width());
      const int need = used + (end > start ? hspacing_ : 0) + w;
      if (end > start && need > width) break;
      used = need;
      ++end;
    }
    int growing = 0;
    for (size_t i = start; i < end; ++i)
      if (shown[i]->expandingDirections() & Qt::Horizontal) ++growing;
    const int spare = std::max(0, width - used);
    int row_h = 0;
    std::vector<int> widths;
    int given = 0;
    for (size_t i = start; i < end; ++i) {
      int w = std::min(width, shown[i]->sizeHint().width());
      if (growing && (shown[i]->expandingDirections() & Qt::Horizontal)) {
        // The last growing item takes the rounding remainder.
        const int share = spare / growing;
        w += ++given == growing ? spare - share * (growing - 1) : share;
      }
      widths.push_back(w);
      row_h = std::max(row_h, height_of(shown[i], w));
    }
    if (apply) {
      int x = r.x();
      // Items of different heights (a plain and a primary button) are
      // centred on their row.
      for (size_t i = start; i < end; ++i) {
        const int w = widths[i - start];
        const int h = height_of(shown[i], w);
        shown[i]->setGeometry(QRect(x, y + (row_h - h) / 2, w, h));
        x += w + hspacing_;
      }
    }
    y += row_h + vspacing_;
    start = end;
  }
  return y - vspacing_ - r.y();
}

}  // namespace ui
