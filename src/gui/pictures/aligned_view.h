#pragma once
#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QString>
#include <QTimer>
#include <QTransform>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/alignment/alignment.h"
#include "core/store/db.h"

class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;

// The aligned comparison of two photos of one area: the second warped into
// the first's frame and shown side by side, as an overlay, blinking or as
// their difference; and the picking of matching points by hand.
namespace pictures {

// How a transform of `second` → `first` (in the pictures' own pixels) is
// painted with Qt.
QTransform to_qtransform(const alignment::Homography& h);

// The two pictures of an aligned pair on one frame: the first as it is, the
// second warped onto it, their difference, and the area both cover.
struct AlignedPair {
  QImage first;
  QImage warped;      // the second in the first's pixels; transparent outside it
  QImage difference;  // |first − warped| inside the common area, grey outside
  QPolygonF common;   // the area both cover, in the first's pixels
};

// `h` takes `second`'s pixels to `first`'s.
AlignedPair make_aligned_pair(const QImage& first, const QImage& second, const alignment::Homography& h);

// The picture area of the aligned comparison. One zoom and one pan apply to
// every pane: the wheel or +/− zoom, 0 fits, a drag or the arrow keys pan.
class PairCanvas : public QWidget {
  Q_OBJECT
 public:
  enum class View { side_by_side, overlay, blink, difference };
  explicit PairCanvas(const AlignedPair& pair, QWidget* parent = nullptr);

  void set_view(View v);
  View view() const { return view_; }
  void set_opacity(double o);  // of the second in the overlay, 0..1
  void toggle_blink();
  bool showing_second() const { return blink_second_; }
  void zoom_by(double factor);
  void fit();
  double zoom() const { return zoom_; }
  QPointF pan() const { return pan_; }
  // Where a point of the first's pixels lands in pane `pane` (0 or 1).
  QPointF to_widget(QPointF image_point, int pane) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void wheelEvent(QWheelEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QRectF pane(int i) const;
  QTransform pane_transform(int i) const;

  QPixmap first_, warped_, difference_;
  QPainterPath common_;
  QRectF bounds_;
  View view_ = View::side_by_side;
  double opacity_ = 0.5;
  bool blink_second_ = false;
  double zoom_ = 1;
  QPointF pan_;  // in the first's pixels
  QPoint last_drag_;
};

// The window "对齐对比" of an aligned pair: the views, the opacity slider,
// the blink (every 0.5 s, and on the space bar) and the zoom buttons.
class AlignedWindow : public QWidget {
  Q_OBJECT
 public:
  AlignedWindow(const AlignedPair& pair, const QString& note, QWidget* owner);
  PairCanvas* canvas() const { return canvas_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void choose(PairCanvas::View v);
  PairCanvas* canvas_;
  QSlider* opacity_;
  QTimer blink_;
};

// A picture on which the doctor places up to four numbered points: a click
// places the next one, a drag moves one, points are in the picture's pixels.
class PointPicker : public QWidget {
  Q_OBJECT
 public:
  PointPicker(const QImage& image, const QString& name, QWidget* parent = nullptr);
  const std::vector<QPointF>& points() const { return points_; }
  void remove_last();
  QPointF to_widget(QPointF p) const;
  QSize image_size() const { return image_size_; }
  static constexpr int MAX_POINTS = 4;
 Q_SIGNALS:
  void placed();
  void changed();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QTransform view() const;
  QPixmap pixmap_;
  QSize image_size_;
  std::vector<QPointF> points_;
  int dragging_ = -1;
};

// The window "手动对齐": both pictures, the points picked in each, undo,
// and "应用对齐" once both have the same three or four points. `done`
// receives the transform second → first in the pictures' pixels.
class ManualAlignWindow : public QWidget {
  Q_OBJECT
 public:
  ManualAlignWindow(const QImage& first, const QImage& second, std::function<void(const alignment::Homography&)> done,
                    QWidget* owner);
  PointPicker* picker(int i) const { return pickers_[i]; }
  void undo();
  void apply();

 private:
  void refresh();
  PointPicker* pickers_[2];
  std::vector<int> order_;  // which picture each placed point went to
  QPushButton* apply_;
  QPushButton* undo_;
  std::function<void(const alignment::Homography&)> done_;
};

// What the comparison of two archived images needs to align them.
struct AlignmentSource {
  QString first_file, second_file;
  qint64 first_id = -1, second_id = -1;
  std::optional<store::Record> user;
};

// Adds the row "对齐对比" / "手动对齐" (the first only where the build
// aligns automatically), with its progress, under the comparison in `grid`
// at `row`. Pictures are loaded and registered off the GUI thread, on
// working copies of at most alignment::WORK_SIDE pixels.
void add_alignment_row(QWidget* win, QGridLayout* grid, int row, const AlignmentSource& source);

}  // namespace pictures
