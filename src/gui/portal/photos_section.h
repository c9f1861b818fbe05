#pragma once
#include <QImage>
#include <QWidget>

#include "core/store/db.h"
#include "gui/shell/app_state.h"

class QLabel;
class QTreeView;

// The progress photos: a preview of the chosen one, the list by date, the
// full picture and the first-against-latest comparison.
class PhotosSection : public QWidget {
  Q_OBJECT
 public:
  PhotosSection(QWidget* parent, AppState& app);

  void show_patient();
  // Shows the row's picture in the preview; the picture is decoded on a
  // worker thread and appears when it is ready (preview_pending()).
  void show_photo(const store::Record* row);
  bool preview_pending() const { return preview_pending_; }
  void view_photo();
  void compare_photos();

 private:
  PatientId pid() const { return app_.current_patient_id(); }
  void build_photos(QWidget* parent);
  void on_photo_select();

  AppState& app_;
  QLabel* preview_ = nullptr;
  QImage preview_image_;
  int preview_request_ = 0;  // the latest show_photo; an older decode's result is dropped
  bool preview_pending_ = false;
  QTreeView* photo_table_ = nullptr;
  store::Records photo_map_;  // table row → image row
};
