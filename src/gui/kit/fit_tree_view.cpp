#include "gui/kit/fit_tree_view.h"

#include <QEvent>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

namespace ui {

namespace {
constexpr int ROW_HEIGHT = 26;
}

FitTreeView::FitTreeView(QWidget* parent) : QTreeView(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  header()->setSectionResizeMode(QHeaderView::Interactive);
  header()->setMinimumSectionSize(20);
  header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  viewport()->installEventFilter(this);
  connect(header(), &QHeaderView::sectionCountChanged, this, [this] { fit_columns(); });
  QTimer::singleShot(0, this, [this] { fit_columns(); });
  // Polished now, so that a row laid out before the view is shown (a row
  // selected and scrolled to at once) already gets the style's row height.
  ensurePolished();
}

void FitTreeView::changeEvent(QEvent* e) {
  QTreeView::changeEvent(e);
  // The view keeps the height of its uniform rows; a new style may change it.
  if (e->type() == QEvent::StyleChange) scheduleDelayedItemsLayout();
}

void FitTreeView::set_height_rows(int rows) {
  height_rows_ = std::max(0, rows);
  updateGeometry();
}

QSize FitTreeView::sizeHint() const {
  QSize s = QTreeView::sizeHint();
  if (height_rows_ > 0) s.setHeight(header()->sizeHint().height() + height_rows_ * ROW_HEIGHT + 2 * frameWidth());
  return s;
}

int FitTreeView::column_width(int width, int columns) { return columns > 0 ? std::max(20, width / columns) : 0; }

void FitTreeView::fit_columns() {
  const int w = viewport()->width();
  if (w <= 1) return;
  QHeaderView* h = header();
  const int shown = h->count() - h->hiddenSectionCount();
  if (shown <= 0) return;
  const int each = column_width(w, shown);
  for (int i = 0; i < h->count(); ++i)
    if (!h->isSectionHidden(i)) h->resizeSection(i, each);
  setHorizontalScrollBarPolicy(h->length() > w + 2 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

bool FitTreeView::eventFilter(QObject* watched, QEvent* e) {
  const bool handled = QTreeView::eventFilter(watched, e);
  if (watched == viewport() && e->type() == QEvent::Resize) fit_columns();
  return handled;
}

}  // namespace ui
