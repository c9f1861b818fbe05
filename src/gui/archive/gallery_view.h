#pragma once
#include <QFrame>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/store/db.h"
#include "core/store/picture_store.h"
#include "gui/pictures/picture.h"

class AppState;
class QGridLayout;
class QLabel;
class QPushButton;
class QThreadPool;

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
// delete, compare) above a four-column grid of thumbnails, newest first, a
// page of GALLERY_PAGE at a time (the selection holds across pages).
// The cells appear at once; their thumbnails are decoded on worker threads,
// the cells on screen first, and each is shown as it arrives, in the room
// its cell kept for it. A gallery loaded while it is hidden (the archive
// panel being built at login) reads and shows its images once it is shown,
// laid out at its real width, before its window is first painted.
class ImageGallery : public QFrame {
  Q_OBJECT
 public:
  // `upload` is the archive panel's upload; `recover` registers the current
  // patient's unregistered files before the images are read.
  ImageGallery(QWidget* parent, AppState& app, std::function<void()> upload, std::function<void()> recover);
  ~ImageGallery() override;

  void load_img_gallery();
  // For a gallery whose load waits for it to be shown (its window built
  // hidden while a login is checked): decodes the thumbnails of the first
  // screenful into memory already, for the load to take when it is shown.
  void prefetch_first_screen();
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
  // Whether thumbnails of the last load are still being decoded, or the
  // load waits for the gallery to appear.
  bool decoding() const { return waiting_ > 0 || load_on_show_; }
  // The page shown, from 0.
  int page() const { return page_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void clear_grid();
  // Removes the cells of the page shown (the holdings stay).
  void clear_cells();
  // Shows the page'th GALLERY_PAGE images (from 0, clamped to the pages there are).
  void show_page(int page);
  // Decodes the thumbnails of `files` (cell index → image id and file) on
  // the worker threads, the cells on screen first.
  void decode_thumbnails(const QHash<int, std::pair<QString, store::PictureSource>>& sources, QSize box);
  void show_thumbnail(const QString& image_id, const QImage& image);
  // Hands one thumbnail of the load to the worker threads.
  void start_decoding(const QString& id, const store::PictureSource& source);
  // The thumbnails below (or above) the screen, once those on it are shown.
  void start_later();

  AppState& app_;
  std::function<void()> recover_;
  QWidget* grid_host_ = nullptr;
  QGridLayout* grid_ = nullptr;
  int thumb_w_ = 0;
  QHash<QString, store::Record> rows_;
  store::Records images_;  // newest first, as the pages show them
  qint64 patient_ = 0;     // whose images they are
  int page_ = 0;
  QWidget* pager_ = nullptr;
  QPushButton* prev_page_ = nullptr;
  QPushButton* next_page_ = nullptr;
  QLabel* page_label_ = nullptr;
  QSet<QString> selected_;
  QHash<QString, GalleryCell*> cells_;
  QList<QPixmap> thumbs_;
  // The holders of the grid's cells, in grid order.
  QList<QWidget*> holders_;
  bool load_on_show_ = false;
  int waiting_ = 0;                                              // thumbnails of the last load not shown yet
  int first_wave_ = 0;                                           // thumbnails on screen not shown yet
  std::vector<std::pair<QString, store::PictureSource>> later_;  // (image id, source) decoded after those on screen
  QSize box_;                                                    // the box the thumbnails of the last load fit
  // The decoding of one load: its result watchers live under `batch_`, which
  // goes with the next load, so a result of an earlier load (another
  // patient's) never reaches this gallery; `stop_` spares the workers the
  // files of a load that has gone.
  QObject* batch_ = nullptr;
  std::shared_ptr<std::atomic_bool> stop_;
  // Thumbnails decoded ahead by prefetch_first_screen(), by image id, with
  // the source each was decoded from; the next load takes those it shows.
  struct Prefetched {
    store::PictureSource source;
    QFuture<pictures::Picture> picture;
  };
  QHash<QString, Prefetched> prefetched_;
};
