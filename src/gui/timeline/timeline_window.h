#pragma once
#include <QDate>
#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QWidget>
#include <optional>
#include <vector>

#include "core/store/picture_store.h"
#include "core/timeline/timeline_records.h"
#include "gui/timeline/timeline_layout.h"

class AppState;
class QBoxLayout;
class QLabel;
class QPainter;
class QPushButton;
class QScrollArea;
class QScrollBar;

// Paints the lanes of a timeline layout and the thumbnails decoded so far;
// shows a mark's details as its tooltip and opens a photo in the image
// viewer when it is clicked.
class TimelineCanvas : public QWidget {
  Q_OBJECT
 public:
  TimelineCanvas(QWidget* parent, const timeline::Layout& layout, const QHash<int, QPixmap>& thumbs);
  QSize sizeHint() const override;

 Q_SIGNALS:
  void photo_clicked(int photo);
  // The canvas has painted a frame (it reaches the screen once control
  // returns to the event loop).
  void painted();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  const timeline::Layout& layout_;
  const QHash<int, QPixmap>& thumbs_;
};

// The axis strip above the lanes; the wheel over it zooms around the day
// under the pointer.
class TimelineAxis : public QWidget {
  Q_OBJECT
 public:
  TimelineAxis(QWidget* parent, const timeline::Layout& layout);

 Q_SIGNALS:
  void zoom(double x, int steps);  // steps > 0 zoom in

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  const timeline::Layout& layout_;
};

// "病程时间轴 - {name}（{patient_no}）": one patient's measures, photos,
// plans, medication, adherence, symptoms and follow-ups on one date axis,
// read when the window opens. Not modal; several may be open.
class TimelineWindow : public QWidget {
  Q_OBJECT
 public:
  TimelineWindow(AppState& app, qint64 patient_id, QWidget* owner);

  const timeline::Records& records() const { return records_; }
  const timeline::Layout& layout() const { return layout_; }
  const timeline::Span& span() const { return span_; }
  timeline::View view() const { return view_; }
  // Zooms by `factor` around the day under x of the canvas (below 1 zooms in).
  void zoom_at(double x, double factor);
  void reset_zoom();
  // The whole timeline, every lane, as one picture with its title.
  QImage render_image();
  void export_image();
  // The whole timeline as a PDF/A document on A4 landscape pages of at most
  // three months each, split at month lines, each page with the title, its
  // range and its number.
  QByteArray render_pdf();
  void export_pdf();
  // Thumbnails asked for and not yet decoded.
  int thumbnails_waiting() const { return static_cast<int>(pending_.size()); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build_toolbar(QBoxLayout* outer);
  void build_lanes(QBoxLayout* outer);
  // Lays the lanes out for the width of their area (or the given width, before
  // the window is shown) and asks for the thumbnails it shows.
  void relayout(std::optional<int> width_before_shown = std::nullopt);
  // Decodes the thumbnails of the layout not decoded yet, those on screen
  // first, on the worker threads.
  void decode_thumbnails();
  // Paints the boxes of the photo's thumbnails again, not the whole canvas.
  void update_thumbnail(int photo);
  // The photo's file in the image folder; empty when it is missing.
  store::PictureRow photo_row(int photo) const;
  // The photos' small pictures, read at once (none when the store fails).
  std::vector<store::PictureSource> photo_sources(const std::vector<int>& photos) const;
  // The thumbnails of `layout`: those decoded so far, the others read now.
  QHash<int, QPixmap> all_thumbnails(const timeline::Layout& layout) const;
  // Draws the title, `range`, the axis and the lanes of `layout` from the
  // painter's origin; returns the texts drawn, in drawing order.
  QStringList paint_sheet(QPainter& p, const timeline::Layout& layout, const QHash<int, QPixmap>& thumbs,
                          const QString& range) const;
  // "显示 {first} 至 {last}（共 {n} 天）" for a view.
  QString range_text(const timeline::View& view) const;
  void open_photo(int photo);
  void sync_scroll_bar();

  AppState& app_;
  qint64 patient_id_;
  QString title_;
  QString patient_no_;
  QDate today_;
  timeline::Records records_;
  timeline::Span span_;
  timeline::View view_;
  timeline::Layout layout_;
  QHash<int, QPixmap> thumbs_;  // decoded thumbnails by photo index; null: could not be read
  QSet<int> pending_;
  // A new layout on screen whose thumbnails decode once its frame is painted,
  // so that the decoding threads do not hold up that frame.
  bool decode_after_paint_ = false;
  QLabel* range_ = nullptr;
  TimelineAxis* axis_ = nullptr;
  QScrollBar* pan_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  TimelineCanvas* canvas_ = nullptr;
};

// Opens the timeline of the current patient of `app` over `owner`, after the
// shared patient check (none, or deleted: its warning and no window). A
// database that cannot be read is shown as a warning, and no window opens.
TimelineWindow* open_timeline(AppState& app, QWidget* owner);
