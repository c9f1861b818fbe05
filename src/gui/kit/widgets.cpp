/*
 * Helpers that build and drive the common widgets of a page: read-only text, scroll areas, equal
 * columns and row-based trees. Widgets go to a Qt parent, which then owns them, and the scroll and
 * tree builders also place theirs in the parent's layout. The selection helpers work on row
 * numbers of the view's current model and accept a null view.
 */
#include "gui/kit/widgets.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <algorithm>

#include "gui/kit/fit_tree_view.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/rows_model.h"
#include "gui/kit/scroll_page.h"

namespace ui {

QPlainTextEdit* text_view(QWidget* parent, const QString& text, const QFont& font, int max_lines) {
  auto* view = new QPlainTextEdit(parent);
  view->setFont(font);
  view->setReadOnly(true);
  view->setPlainText(text);
  view->setTabChangesFocus(true);
  view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  const QFontMetrics fm(view->font());
  // Room for max_lines lines plus both frame edges and 8 spare pixels: with a line spacing of 16,
  // 5 lines and a frame of 1, that is 80 + 2 + 8 = 90.
  view->setFixedHeight(fm.lineSpacing() * max_lines + 2 * view->frameWidth() + 8);
  view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return view;
}

namespace {

// Watches a window until it is exposed, then hands `fn` to the event loop
// and goes. A child of the widget, so it goes with it.
class ExposeWaiter : public QObject {
 public:
  ExposeWaiter(QWidget* w, QWindow* handle, std::function<void()> fn) : QObject(w), fn_(std::move(fn)) {
    handle->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
      // The filter goes first, since fn_ is moved out below and a second expose must not schedule
      // it again. The widget is the timer's context, so fn is dropped if the widget dies before
      // the event loop gets to it.
      watched->removeEventFilter(this);
      QTimer::singleShot(0, parent(), std::move(fn_));
      deleteLater();
    }
    return false;
  }

 private:
  std::function<void()> fn_;
};

}  // namespace

void when_on_screen(QWidget* w, std::function<void()> fn) {
  QWindow* handle = w->window()->windowHandle();
  // Without a native window there is nothing to watch, so fn just waits for the event loop, as it
  // does when the window is already exposed.
  if (handle && !handle->isExposed()) {
    new ExposeWaiter(w, handle, std::move(fn));
    return;
  }
  QTimer::singleShot(0, w, std::move(fn));
}

void show_message(QLabel* label, const QString& message) {
  label->setText(message);
  label->setAccessibleDescription(message);
}

// Deletes at once, so pointers to the old children dangle afterwards; the emptied layout stays
// installed for refilling.
void clear_widget(QWidget* w) {
  if (QLayout* lay = w->layout()) {
    while (QLayoutItem* item = lay->takeAt(0)) {
      delete item->widget();
      delete item;
    }
  }
  // Catches children that were never in the layout or sat in a nested one, whose item has no
  // widget().
  qDeleteAll(w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

QWidget* add_scroll(QWidget* parent, bool hscroll) {
  auto* page = new ScrollPage(hscroll, parent);
  place(parent, page, {}, 1);
  return page->inner();
}

ScrollPage* scroll_page_of(QWidget* inner) {
  if (!inner || !inner->parentWidget()) return nullptr;
  // The inner widget's parent is the scroll area's viewport, and the page is the viewport's
  // parent.
  auto* page = qobject_cast<ScrollPage*>(inner->parentWidget()->parentWidget());
  return page && page->inner() == inner ? page : nullptr;
}

void add_equal_columns(QBoxLayout* row, const std::vector<QWidget*>& columns) {
  int min_w = 0;
  for (QWidget* col : columns) min_w = std::max(min_w, col->minimumSizeHint().width());
  for (QWidget* col : columns) {
    QSizePolicy sp = col->sizePolicy();
    // Ignored drops the size hints, so equal stretch gives equal widths; the widest minimum is
    // therefore set by hand. Minimums of 120 and 200 give both columns at least 200.
    sp.setHorizontalPolicy(QSizePolicy::Ignored);
    sp.setHorizontalStretch(1);
    col->setSizePolicy(sp);
    col->setMinimumWidth(min_w);
    row->addWidget(col, 1);
  }
}

QTreeView* scrollable_tree(QWidget* parent, const QStringList& headings, const TreeOptions& options) {
  return scrollable_tree(parent, new RowsModel(headings), options);
}

QTreeView* scrollable_tree(QWidget* parent, QAbstractItemModel* model, const TreeOptions& options) {
  auto* view = new FitTreeView(parent);
  // The view owns the model from here on, so a model must not be shared between trees.
  model->setParent(view);
  view->setModel(model);
  view->set_height_rows(options.height_rows);
  if (options.multi_select) view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  if (!options.name.isEmpty()) {
    view->setAccessibleName(options.name);
    view->header()->setAccessibleName(options.name + QStringLiteral("表头"));
  }
  if (options.fill) {
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    place(parent, view, options.margins, 1);
  } else {
    view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    place(parent, view, options.margins, 0);
  }
  return view;
}

RowsModel* rows_model(const QAbstractItemView* view) {
  return view ? qobject_cast<RowsModel*>(view->model()) : nullptr;
}

QList<int> selected_rows(const QAbstractItemView* view) {
  QList<int> rows;
  if (!view || !view->selectionModel()) return rows;
  for (const QModelIndex& i : view->selectionModel()->selectedRows()) rows.append(i.row());
  // Selection order follows the user's clicks; sorting makes selected_row() return the topmost
  // row.
  std::sort(rows.begin(), rows.end());
  return rows;
}

int selected_row(const QAbstractItemView* view) {
  const QList<int> rows = selected_rows(view);
  return rows.isEmpty() ? -1 : rows.first();
}

void select_row(QAbstractItemView* view, int row) {
  if (!view || !view->model() || !view->selectionModel()) return;
  // With 3 rows, -1 and 3 both clear the selection, while 0 to 2 select.
  if (row < 0 || row >= view->model()->rowCount()) {
    view->selectionModel()->clearSelection();
    return;
  }
  const QModelIndex i = view->model()->index(row, 0);
  view->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->scrollTo(i);
}

}  // namespace ui
