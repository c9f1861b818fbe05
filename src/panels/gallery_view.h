#pragma once
#include <QFrame>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <functional>

#include "store/db.h"

class AppState;
class QGridLayout;
class QLabel;
class QPushButton;

// One picture of the gallery: the thumbnail, the visit date and the type on
// a white card. A left click anywhere on it (with its modifiers) is reported.
class GalleryCell : public QFrame {
  Q_OBJECT
 public:
  GalleryCell(const QString& image_id, QWidget* parent);
  const QString& image_id() const { return id_; }
  void set_selected(bool on);
  bool selected() const { return selected_; }

 Q_SIGNALS:
  void picked(const QString& image_id, Qt::KeyboardModifiers modifiers);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  // Space picks the focused cell, with Control or Shift held it toggles it.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString id_;
  bool selected_ = false;
};

// The image archive of the current patient: a tool bar (upload, view,
// delete, compare) above a four-column grid of thumbnails, newest first.
class ImageGallery : public QFrame {
  Q_OBJECT
 public:
  // `upload` is the archive panel's upload; `recover` registers the current
  // patient's unregistered files before the images are read.
  ImageGallery(QWidget* parent, AppState& app, std::function<void()> upload, std::function<void()> recover);

  void load_img_gallery();
  void _pick(const QString& image_id, Qt::KeyboardModifiers modifiers);
  void _highlight();
  void _empty_gallery(const QString& message);
  void view_img();
  void compare_images();
  void del_img();

  const QSet<QString>& selection() const { return selected_; }
  const QHash<QString, GalleryCell*>& cells() const { return cells_; }
  // The thumbnail width chosen at the last load.
  int thumb_width() const { return thumb_w_; }

 private:
  void clear_grid();

  AppState& app_;
  std::function<void()> recover_;
  QWidget* grid_host_ = nullptr;
  QGridLayout* grid_ = nullptr;
  int thumb_w_ = 0;
  QHash<QString, store::Record> rows_;
  QSet<QString> selected_;
  QHash<QString, GalleryCell*> cells_;
  QList<QPixmap> thumbs_;
};
