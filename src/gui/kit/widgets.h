#pragma once
#include <QCoreApplication>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <vector>

class QAbstractItemModel;
class QAbstractItemView;
class QBoxLayout;
class QFont;
class QLabel;
class QPlainTextEdit;
class QTreeView;
class QWidget;

// Shared pieces of every panel: the widget-still-exists test, scrolling
// pages and scrollable tables.
namespace ui {

class RowsModel;
class ScrollPage;

// Yes while the widget exists; no once it has been destroyed, and no when
// the application itself has already gone. Late handlers (resize
// notifications, calls made when the event loop is next idle) ask this
// before touching their widgets.
template <typename T>
bool widget_alive(const QPointer<T>& w) {
  return QCoreApplication::instance() != nullptr && !w.isNull();
}

// Read-only texts longer than this are shown in a text view, not a label.
inline constexpr int LONG_TEXT_CHARS = 500;

// A read-only plain-text view of `text` in `font`, at most `max_lines` lines
// high (it scrolls beyond), wrapping at the view's width. Long read-only texts go
// here rather than into a word-wrapped label, whose size hints are computed
// over the whole text on every layout pass.
QPlainTextEdit* text_view(QWidget* parent, const QString& text, const QFont& font, int max_lines = 8);

// Runs `fn` on the next turn of the event loop once the widget's window is
// on screen (exposed) — at once on the next turn when it already is — so
// that work a user does not wait for comes after the window is painted.
// Nothing runs when the widget is gone by then.
void when_on_screen(QWidget* w, std::function<void()> fn);

// Deletes every widget inside `w` at once, so that nothing of the old
// contents can still be found or painted once new contents are in.
void clear_widget(QWidget* w);

// A picture's label shows a message in place of the picture (none chosen, the
// file missing): the label keeps its caption as its accessible name and
// exposes the message as its description, so a screen reader hears both.
// An empty message clears the description with the text.
void show_message(QLabel* label, const QString& message);

// Puts a vertically scrolling page into `parent` (filling and growing in
// its layout) and returns the inner frame for the content; the frame has a
// top-down PackLayout (ui::vbox). With `hscroll` false (fit mode) the
// content is always exactly as wide as the view; with `hscroll` true
// (on-demand mode) it keeps the width it asks for and a horizontal bar
// appears when that is more than 1 pixel wider than the view. One wheel
// notch scrolls a tenth of the visible height; only the page under the
// pointer scrolls.
QWidget* add_scroll(QWidget* parent, bool hscroll = true);
// The page of an inner frame made by add_scroll, or null.
ScrollPage* scroll_page_of(QWidget* inner);

// How scrollable_tree places and sizes its table. Set fields directly or
// chain: ui::TreeOptions().named("检测记录").margins_of({0, 4, 0, 4}).rows(8)
struct TreeOptions {
  QString name;               // accessible name: the title of the table's section
  QMargins margins{};         // outer margins in the parent, e.g. {0, 4, 0, 4}
  bool fill = true;           // fill and grow in both directions
  int height_rows = 0;        // height asked for, in rows (0: no preference)
  bool multi_select = false;  // extended selection (Ctrl/Shift) instead of one row

  TreeOptions& named(const QString& n) {
    name = n;
    return *this;
  }
  TreeOptions& margins_of(QMargins m) {
    margins = m;
    return *this;
  }
  TreeOptions& no_fill() {
    fill = false;
    return *this;
  }
  TreeOptions& rows(int n) {
    height_rows = n;
    return *this;
  }
  TreeOptions& multi() {
    multi_select = true;
    return *this;
  }
};

// Adds the columns to the row's horizontal layout so that they share its
// width equally at every width, whatever their contents ask for, and none
// gets narrower than the widest of them needs. Call once they are built.
void add_equal_columns(QBoxLayout* row, const std::vector<QWidget*>& columns);

// A table (FitTreeView over a RowsModel with these headings), placed in the
// parent's layout. Its columns share the width equally on every resize, as
// far as their headings and texts allow (FitTreeView); it has its own
// scroll bars. Fill it through rows_model(view).
QTreeView* scrollable_tree(QWidget* parent, const QStringList& headings, const TreeOptions& options = {});
// The same table over another model (headings and all), which it takes over.
QTreeView* scrollable_tree(QWidget* parent, QAbstractItemModel* model, const TreeOptions& options = {});

// The view's RowsModel, or null when it has another model.
RowsModel* rows_model(const QAbstractItemView* view);
// The selected row (the first one when several are), or -1.
int selected_row(const QAbstractItemView* view);
// All selected rows, ascending.
QList<int> selected_rows(const QAbstractItemView* view);
// Selects and shows one row (−1 clears the selection).
void select_row(QAbstractItemView* view, int row);

}  // namespace ui
