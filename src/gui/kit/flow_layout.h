#pragma once
#include <QLayout>
#include <QList>

namespace ui {

// A layout that places its items left to right and starts a new row when
// the next item would not fit, so that a bar of buttons wraps instead of
// clipping its buttons' texts. Each item keeps at least its size hint;
// items that expand horizontally share a row's spare width.
//
// In grid mode every item gets one common width (the widest item's hint at
// least) and the items fill as many equal columns as fit, at most
// `max_columns`, row by row: a two-column form becomes one column where two
// would not fit.
class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int hspacing = 6, int vspacing = 6);
  ~FlowLayout() override;

  // Equal columns, at most `max_columns` of them (0: plain flow).
  void set_grid(int max_columns);
  int grid_columns() const { return max_columns_; }
  // The number of columns a grid gets at this width (1 for a plain flow).
  int columns_for(int width) const;

  void addItem(QLayoutItem* item) override;
  int count() const override { return int(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Lays the items out in `rect`, moving them only when `apply`; returns the
  // height used.
  int arrange(const QRect& rect, bool apply) const;
  int cell_width() const;

  QList<QLayoutItem*> items_;
  int hspacing_;
  int vspacing_;
  int max_columns_ = 0;
};

}  // namespace ui
