#pragma once
#include <QBoxLayout>

class QWidget;

namespace ui {

// A box layout that stacks its items from the start (top or left) and leaves
// the spare room empty at the end when none of them wants to grow, instead
// of spreading fixed-size items over the whole length as QBoxLayout does.
// When an item expands (or has a stretch factor), it behaves as QBoxLayout.
class PackLayout : public QBoxLayout {
 public:
  explicit PackLayout(Direction dir, QWidget* parent = nullptr);
  void setGeometry(const QRect& r) override;

 private:
  bool _any_grows() const;
};

// The parent's box layout, created as a PackLayout without margins and
// spacing when the parent has no layout yet. An existing box layout is used
// as it is, whatever its direction.
QBoxLayout* vbox(QWidget* parent);
QBoxLayout* hbox(QWidget* parent);

// Puts `w` into the parent's layout (vbox() when it has none) inside
// margins of its own, as a packer's outer padding would: left, top, right,
// bottom. `stretch` and `align` are those of QBoxLayout::addWidget.
void place(QWidget* parent, QWidget* w, QMargins outer = {}, int stretch = 0, Qt::Alignment align = {});

}  // namespace ui
