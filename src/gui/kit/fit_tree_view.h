#pragma once
#include <QTreeView>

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

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  int height_rows_ = 0;
};

}  // namespace ui
