#pragma once
#include <QTreeView>
#include <vector>

namespace ui {

// A table view (headings only, no root decoration) whose columns share its
// width equally: on every resize, and once when the event loop is next
// idle, each shown column becomes max(20, width div columns) wide, replacing
// any widths set before. The horizontal bar shows only when the columns
// together are more than 2 pixels wider than the view, which happens only
// below 20 pixels per column.
class FitTreeView : public QTreeView {
  Q_OBJECT
 public:
  explicit FitTreeView(QWidget* parent = nullptr);

  // The height asked for, in rows of 26 pixels (0: the default size hint).
  void set_height_rows(int rows);
  int height_rows() const { return height_rows_; }
  QSize sizeHint() const override;

  // Column widths for a view `width` pixels wide with `columns` columns.
  static int column_width(int width, int columns);

  // Applies the column and scroll-bar rules now.
  void fit_columns();

  // Columns sized to their content instead of equal shares: each column
  // gets its width, the `stretch` column also what the view has to spare;
  // the horizontal bar shows when they are wider than the view.
  void set_content_widths(std::vector<int> widths, int stretch);
  // A column wide enough for `sample` in the view's font (and in `bold`
  // when rows may show in it) and for the column's heading in the header's.
  int content_width(int column, const QString& sample, const QFont* bold = nullptr) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  int height_rows_ = 0;
  std::vector<int> content_widths_;
  int stretch_ = -1;
};

}  // namespace ui
