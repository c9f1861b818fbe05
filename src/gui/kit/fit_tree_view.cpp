#include "gui/kit/fit_tree_view.h"

#include <QEvent>
#include <QFontMetrics>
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
  if (!content_widths_.empty()) {
    const auto width = [this](int i) {
      return static_cast<size_t>(i) < content_widths_.size() ? content_widths_[static_cast<size_t>(i)] : 20;
    };
    int sum = 0;
    for (int i = 0; i < h->count(); ++i)
      if (!h->isSectionHidden(i)) sum += width(i);
    for (int i = 0; i < h->count(); ++i)
      if (!h->isSectionHidden(i)) h->resizeSection(i, width(i) + (i == stretch_ ? std::max(0, w - sum) : 0));
  } else {
    const int each = column_width(w, shown);
    for (int i = 0; i < h->count(); ++i)
      if (!h->isSectionHidden(i)) h->resizeSection(i, each);
  }
  setHorizontalScrollBarPolicy(h->length() > w + 2 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void FitTreeView::set_content_widths(std::vector<int> widths, int stretch) {
  content_widths_ = std::move(widths);
  stretch_ = stretch;
  fit_columns();
}

int FitTreeView::content_width(int column, const QString& sample, const QFont* bold) const {
  // Room for the cell's and the heading's padding of the house style.
  constexpr int PAD = 18;
  const QString heading = model() ? model()->headerData(column, Qt::Horizontal).toString() : QString();
  int w = std::max(fontMetrics().horizontalAdvance(sample), header()->fontMetrics().horizontalAdvance(heading));
  if (bold) w = std::max(w, QFontMetrics(*bold).horizontalAdvance(sample));
  return w + PAD;
}

bool FitTreeView::eventFilter(QObject* watched, QEvent* e) {
  const bool handled = QTreeView::eventFilter(watched, e);
  if (watched == viewport() && e->type() == QEvent::Resize) fit_columns();
  return handled;
}

}  // namespace ui
