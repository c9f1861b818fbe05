#pragma once
#include <QScrollArea>

namespace ui {

// A vertically scrolling page (see add_scroll). Its inner frame holds the
// content; in fit mode the frame is always exactly as wide as the view, in
// on-demand mode it is as wide as its content asks when that is wider, and
// a horizontal bar appears once the content is more than 1 pixel wider.
// The inner frame is at least as tall as the view.
class ScrollPage : public QScrollArea {
  Q_OBJECT
 public:
  explicit ScrollPage(bool hscroll, QWidget* parent = nullptr);

  QWidget* inner() const { return widget(); }
  bool hscroll() const { return hscroll_; }

  // Scroll units for one wheel event of `delta` eighths of a degree:
  // trunc(−delta / 120), so a notch of 120 scrolls one unit and anything
  // smaller than a notch nothing.
  static int wheel_units(int delta) { return -delta / 120; }
  // One unit: a tenth of the visible height.
  int unit() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  void _fit();
  bool hscroll_;
  bool fitting_ = false;
};

}  // namespace ui
