/*
 * Shows the patient's photos as a newest-first table with a preview, and opens the full view and
 * the comparison of the first and last usable pictures. show_patient fills the table and
 * photo_map_ in the same order, and selecting a row leads through on_photo_select to show_photo.
 * The preview is decoded on a worker pool and delivered on the GUI thread, where preview_request_
 * tells a current result from an outdated one. The viewer and the comparison load their pictures
 * directly and wait for them.
 */
#include "gui/portal/photos_section.h"

#include <QFutureWatcher>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "core/portal/readers.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/guard.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/rows_model.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"
#include "gui/pictures/picture.h"
#include "gui/pictures/picture_windows.h"
#include "gui/portal/portal_text.h"

using portal_ui::muted;
using portal_ui::plain_host;

namespace {

// Bounding boxes handed to the picture loader, in pixels; the preview's may be narrowed further in
// show_photo.
const QSize PREVIEW_BOX(520, 300);
const QSize VIEWER_BOX(900, 700);
const QSize COMPARE_BOX(420, 420);

}  // namespace

PhotosSection::PhotosSection(QWidget* parent, AppState& app) : QWidget(parent), app_(app) {
  ui::vbox(this);
  build_photos(this);
}

void PhotosSection::build_photos(QWidget* parent) {
  auto* bar = plain_host(parent, QBoxLayout::LeftToRight, 6);
  QPushButton* compare = ui::btn_primary(bar, QStringLiteral("首末对比"), [this] { compare_photos(); });
  compare->setObjectName(QStringLiteral("btn_compare"));
  QPushButton* view = ui::btn_ghost(bar, QStringLiteral("查看原图"), [this] { view_photo(); });
  view->setObjectName(QStringLiteral("btn_view"));
  bar->layout()->addWidget(compare);
  bar->layout()->addWidget(view);
  static_cast<QBoxLayout*>(bar->layout())
      ->addWidget(muted(bar, QStringLiteral("影像由医生端归档，此处按时间查看治疗进展")), 1);
  ui::place(parent, bar, QMargins(0, 4, 0, 4));

  preview_ = new QLabel(QStringLiteral("暂无影像记录"), parent);
  preview_->setObjectName(QStringLiteral("photo_preview"));
  preview_->setAccessibleName(QStringLiteral("影像预览"));
  preview_->setAlignment(Qt::AlignCenter);
  preview_->setWordWrap(true);
  preview_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  preview_->setStyleSheet(QStringLiteral("QLabel { background: white; color: %1; }").arg(QLatin1String(ui::TEXT)));
  preview_->setFixedHeight(320);
  // The ignored width keeps a wide picture from widening the column, and the fixed height keeps
  // the table below from moving as previews change.
  preview_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  ui::place(parent, preview_);

  photo_table_ = ui::scrollable_tree(
      parent, {QStringLiteral("日期"), QStringLiteral("类型"), QStringLiteral("备注")},
      ui::TreeOptions().named(QStringLiteral("进展影像")).rows(7).no_fill().margins_of({0, 4, 0, 0}));
  photo_table_->setObjectName(QStringLiteral("photo_table"));
  // The connection belongs to the selection model the view has now. Giving the view another model
  // later would replace that selection model, and the preview would no longer follow the
  // selection.
  connect(photo_table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          ui::guarded([this] { on_photo_select(); }));
}

void PhotosSection::show_patient() {
  // Emptied before the table, so that a selection change caused by clearing the rows finds no
  // record in on_photo_select and returns.
  photo_map_.clear();
  ui::rows_model(photo_table_)->clear();
  store::Records rows = portal::photo_rows(pid());
  std::vector<ui::Row> table;
  // The records are walked backwards to put the latest on top; compare_photos relies on the same
  // source order when it takes the front as the earliest.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    table.push_back({{it->text(QStringLiteral("visit_date")), it->text(QStringLiteral("image_type")),
                      it->text(QStringLiteral("note"))},
                     {},
                     {},
                     {}});
    // Added in the same pass as the table row, so that a row number serves as the index here.
    // Sorting or filtering just one of the two would show the wrong picture.
    photo_map_.push_back(*it);
  }
  // photo_map_ must be complete by now, because selecting a row looks its record up there.
  ui::rows_model(photo_table_)->set_rows(std::move(table));
  if (photo_map_.empty())
    show_photo(nullptr);
  else
    ui::select_row(photo_table_, 0);  // shows it through the selection
}

void PhotosSection::on_photo_select() {
  const int row = ui::selected_row(photo_table_);
  // With nothing selected, or while the map is empty, the preview stays as it is.
  if (row < 0 || row >= static_cast<int>(photo_map_.size())) return;
  show_photo(&photo_map_[static_cast<size_t>(row)]);
}

// Clears the preview, then ends in a message or in a decode started in the background. The record
// is read only during the call, so a pointer into photo_map_ need not outlive it.
void PhotosSection::show_photo(const store::Record* row) {
  // A decode still under way belongs to an earlier choice: its result is dropped.
  ++preview_request_;
  preview_pending_ = false;
  preview_image_ = QImage();
  preview_->setPixmap(QPixmap());
  if (!row) {
    ui::show_message(preview_, QStringLiteral("暂无影像记录（请到院复查由医生归档）"));
    return;
  }
  const QString stored = row->text(QStringLiteral("image_path"));
  // The preview is a small picture: on the server the thumbnail kept with
  // the photo, never the photo itself.
  store::PictureSource source;
  // An exception here becomes a message in the preview, and preview_pending_ stays false since no
  // decode was started.
  try {
    source = store::thumbnail_sources({store::picture_row(store::PictureTable::Images, *row)}).front();
  } catch (const std::exception& e) {
    ui::show_message(preview_, QStringLiteral("无法预览：%1").arg(QString::fromUtf8(e.what())));
    return;
  }
  if (source.missing()) {
    ui::show_message(preview_, QStringLiteral("图像文件缺失：\n%1").arg(stored));
    return;
  }
  ui::show_message(preview_, QString());
  // The preview box, narrowed to the column where the column is narrower,
  // so the picture is never cut at its sides.
  QSize box = PREVIEW_BOX;
  // A label 400 pixels wide gives a box of 396, and one of 600 keeps 520. At 40 or less the label
  // is taken as not laid out yet, and the full box is used.
  if (preview_->width() > 40) box.setWidth(std::min(box.width(), preview_->width() - 4));
  // Decoded on a worker thread, so that a refresh never waits for the
  // picture; the label is filled on this thread when it is ready.
  auto* watcher = new QFutureWatcher<pictures::Picture>(this);
  connect(watcher, &QFutureWatcher<pictures::Picture>::finished, this,
          ui::guarded([this, watcher, request = preview_request_] {
            // Scheduled first so that an outdated result frees its watcher too. Deletion waits for
            // the event loop, so the watcher can still be read below.
            watcher->deleteLater();
            // An outdated result leaves preview_pending_ alone, as the flag now speaks for the
            // newer request.
            if (request != preview_request_) return;
            preview_pending_ = false;
            pictures::Picture pic = watcher->result();
            if (pic.image.isNull()) {
              ui::show_message(preview_, QStringLiteral("无法预览：%1").arg(pic.error));
              return;
            }
            preview_image_ = std::move(pic.image);
            preview_->setPixmap(QPixmap::fromImage(preview_image_));
          }));
  preview_pending_ = true;
  // The future is set after the signal is connected, so that a quick decode cannot finish
  // unnoticed. The task holds copies of source and box and does not touch the section, which may
  // be gone before the task ends.
  watcher->setFuture(
      QtConcurrent::run(&pictures::decode_pool(), [source, box] { return pictures::load_source(source, box); }));
}

// Loads the selected picture again within the larger box instead of enlarging the preview, which
// was decoded for a smaller one.
void PhotosSection::view_photo() {
  const int sel = ui::selected_row(photo_table_);
  if (sel < 0 || sel >= static_cast<int>(photo_map_.size())) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("请先在列表中选择一条影像"), this);
    return;
  }
  const store::Record& row = photo_map_[static_cast<size_t>(sel)];
  const pictures::Picture pic =
      pictures::load_picture(store::picture_row(store::PictureTable::Images, row), VIEWER_BOX);
  // Tested before the null image, so that an absent file gets its own message and the loader's
  // error text is left for other failures.
  if (pic.missing()) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("图像文件不存在"), this);
    return;
  }
  if (pic.image.isNull()) {
    ui::warn(QStringLiteral("查看失败"), pic.error, this);
    return;
  }
  pictures::open_viewer(pic.image,
                        QStringLiteral("影像查看 - %1 %2")
                            .arg(row.text(QStringLiteral("visit_date")), row.text(QStringLiteral("image_type"))),
                        {pic.image.size() + QSize(20, 20)});
}

void PhotosSection::compare_photos() {
  // Read afresh and filtered before counting, so the result does not depend on the table, and
  // unusable pictures neither count nor take a place in the pair.
  const store::Records valid = portal::valid_photos(portal::photo_rows(pid()));
  const int n = static_cast<int>(valid.size());
  if (n < 2) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("至少需要 2 张有效影像才能对比（当前 %1 张）").arg(n), this);
    return;
  }
  // The pointers refer into valid, which lives to the end of the method. With at least two
  // records, front and back are different ones.
  const store::Record* pair[2] = {&valid.front(), &valid.back()};
  const QString captions[2] = {QStringLiteral("治疗前 / 最早"), QStringLiteral("最近")};
  pictures::Comparison c;
  c.title = QStringLiteral("治疗进展对比");
  c.framed = true;
  c.caption_width = COMPARE_BOX.width();
  c.window = {920, 560};
  // Both pictures are read before the window exists, so a picture that fails
  // leaves no half-filled window behind the warning.
  for (int i = 0; i < 2; ++i) {
    const store::Record& row = *pair[i];
    pictures::Picture pic = pictures::load_picture(store::picture_row(store::PictureTable::Images, row), COMPARE_BOX);
    if (pic.image.isNull()) {
      ui::warn(QStringLiteral("对比失败"), pic.error, this);
      return;
    }
    const QString date = row.text(QStringLiteral("visit_date"));
    c.places.push_back(
        {std::move(pic),
         row.text(QStringLiteral("image_path")),
         QStringLiteral("%1\n%2  %3")
             .arg(captions[i], date.isEmpty() ? QStringLiteral("-") : date, row.text(QStringLiteral("image_type"))),
         {},
         0,
         i});
  }
  // The count covers all the usable photos, not just the two shown: with five of them the footer
  // says 5.
  c.footer = QStringLiteral("共 %1 张影像，%2。建议固定光照与角度拍摄，便于客观对比。")
                 .arg(n)
                 .arg(portal::photo_span(pair[0]->text(QStringLiteral("visit_date")),
                                         pair[1]->text(QStringLiteral("visit_date"))));
  pictures::open_comparison(c);
}
