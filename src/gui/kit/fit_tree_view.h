#pragma once
#include <QTreeView>
#include <vector>

namespace ui {

// A table view (headings only, no root decoration) whose columns share its
// width equally as far as their texts allow: on every resize, and once when
// the event loop is next idle, each shown column becomes max(20, width div
// columns) wide, replacing any widths set before, except that no column is
// narrower than its heading and the texts of its rows need (measured when
// the rows change); the columns that need no more share what the others
// leave. The horizontal bar shows only when the columns together are more
// than 2 pixels wider than the view.
class FitTreeView : public QTreeView {
  Q_OBJECT
 public:
  explicit FitTreeView(QWidget* parent = nullptr);

  // The height asked for, in rows of 26 pixels (0: the default size hint).
  void set_height_rows(int rows);
  int height_rows() const { return height_rows_; }
  QSize sizeHint() const override;
  void setModel(QAbstractItemModel* model) override;

  // Column widths for a view `width` pixels wide with `columns` columns.
  static int column_width(int width, int columns);

  // Applies the column and scroll-bar rules now.
  void fit_columns();

  // The width the whole view needs for every shown column to be whole: the
  // columns' widths of set_content_widths, else what their texts need, with
  // the frame and the vertical bar.
  int needed_width();

  // Columns sized to their content instead of equal shares: each column
  // gets its width, the `stretch` column also what the view has to spare;
  // the horizontal bar shows when they are wider than the view.
  void set_content_widths(std::vector<int> widths, int stretch);
  // A column of free text (a result, a reason): the one column whose texts
  // may be cut where the view is narrow (with an ellipsis); -1: none.
  void set_free_text(int column) { free_text_ = column; }
  int free_text() const { return free_text_; }
  // A column wide enough for `sample` in the view's font (and in `bold`
  // when rows may show in it) and for the column's heading as the header
  // draws it.
  int content_width(int column, const QString& sample, const QFont* bold = nullptr) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  // The width the column needs to show its heading and the texts of its
  // rows whole (the rows on screen and up to 200 others).
  int text_need(int column) const;
  // The width each column needs, measured again after the rows changed.
  const std::vector<int>& needs();

  int height_rows_ = 0;
  std::vector<int> needs_;
  bool needs_known_ = false;
  bool fit_posted_ = false;
  std::vector<int> content_widths_;
  int stretch_ = -1;
  int free_text_ = -1;
};

}  // namespace ui
