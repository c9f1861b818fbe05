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
  // Rows beyond those on screen measured for a column's width: enough for a
  // page of any list, and a list of any length measures no more.
  header()->setResizeContentsPrecision(200);
  viewport()->installEventFilter(this);
  connect(header(), &QHeaderView::sectionCountChanged, this, [this] {
    needs_known_ = false;
    fit_columns();
  });
  QTimer::singleShot(0, this, [this] { fit_columns(); });
  // Polished now, so that a row laid out before the view is shown (a row
  // selected and scrolled to at once) already gets the style's row height.
  ensurePolished();
}

void FitTreeView::setModel(QAbstractItemModel* model) {
  QTreeView::setModel(model);
  if (!model) return;
  // New or changed rows may need wider columns: measured once the changes
  // of one turn of the event loop are in.
  const auto remeasure = [this] {
    needs_known_ = false;
    if (fit_posted_) return;
    fit_posted_ = true;
    QTimer::singleShot(0, this, [this] {
      fit_posted_ = false;
      fit_columns();
    });
  };
  connect(model, &QAbstractItemModel::modelReset, this, remeasure);
  connect(model, &QAbstractItemModel::rowsInserted, this, remeasure);
  connect(model, &QAbstractItemModel::dataChanged, this, remeasure);
  connect(model, &QAbstractItemModel::layoutChanged, this, remeasure);
  connect(model, &QAbstractItemModel::headerDataChanged, this, remeasure);
  remeasure();
}

void FitTreeView::changeEvent(QEvent* e) {
  QTreeView::changeEvent(e);
  // The view keeps the height of its uniform rows; a new style may change it.
  if (e->type() == QEvent::StyleChange) scheduleDelayedItemsLayout();
  if (e->type() == QEvent::StyleChange || e->type() == QEvent::FontChange) needs_known_ = false;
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
    // Equal shares, the columns that need more taking what they need: a
    // column whose need is above the share of the columns left over is
    // given its need, until the share of the rest covers all of theirs.
    const std::vector<int>& need = needs();
    std::vector<bool> own(static_cast<size_t>(h->count()), false);
    int rest = w;
    int sharing = shown;
    for (bool changed = true; changed && sharing > 0;) {
      changed = false;
      const int each = column_width(rest, sharing);
      for (int i = 0; i < h->count(); ++i) {
        const auto at = static_cast<size_t>(i);
        if (h->isSectionHidden(i) || own[at] || need[at] <= each) continue;
        own[at] = true;
        rest -= need[at];
        --sharing;
        changed = true;
      }
    }
    const int each = column_width(std::max(rest, 0), sharing);
    for (int i = 0; i < h->count(); ++i)
      if (!h->isSectionHidden(i))
        h->resizeSection(i, own[static_cast<size_t>(i)] ? need[static_cast<size_t>(i)] : each);
  }
  setHorizontalScrollBarPolicy(h->length() > w + 2 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void FitTreeView::set_content_widths(std::vector<int> widths, int stretch) {
  content_widths_ = std::move(widths);
  stretch_ = stretch;
  fit_columns();
}

int FitTreeView::text_need(int column) const {
  return std::max({20, header()->sectionSizeHint(column), sizeHintForColumn(column)});
}

const std::vector<int>& FitTreeView::needs() {
  const int n = header()->count();
  if (!needs_known_ || static_cast<int>(needs_.size()) != n) {
    needs_.assign(static_cast<size_t>(n), 20);
    for (int i = 0; i < n; ++i) needs_[static_cast<size_t>(i)] = text_need(i);
    needs_known_ = true;
  }
  return needs_;
}

int FitTreeView::needed_width() {
  const QHeaderView* h = header();
  int sum = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
  for (int i = 0; i < h->count(); ++i) {
    if (h->isSectionHidden(i)) continue;
    const auto at = static_cast<size_t>(i);
    if (!content_widths_.empty())
      sum += at < content_widths_.size() ? content_widths_[at] : 20;
    else
      sum += needs()[at];
  }
  return sum;
}

int FitTreeView::content_width(int column, const QString& sample, const QFont* bold) const {
  // Room for the cell's and the heading's padding of the house style.
  constexpr int PAD = 18;
  int w = fontMetrics().horizontalAdvance(sample);
  if (bold) w = std::max(w, QFontMetrics(*bold).horizontalAdvance(sample));
  // The heading as the header draws it: its font and padding, and room for
  // the sort indicator where the header shows one.
  header()->ensurePolished();
  return std::max(w + PAD, header()->sectionSizeHint(column));
}

bool FitTreeView::eventFilter(QObject* watched, QEvent* e) {
  const bool handled = QTreeView::eventFilter(watched, e);
  if (watched == viewport() && e->type() == QEvent::Resize) fit_columns();
  return handled;
}

}  // namespace ui
