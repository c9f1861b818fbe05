#include "gui/archive/gallery_view.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontMetrics>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <algorithm>

#include "core/archive/archive_logic.h"
#include "core/archive/patient_records.h"
#include "core/pictures/picture_rules.h"
#include "core/store/oplog.h"
#include "core/store/paths.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/flow_layout.h"
#include "gui/kit/images.h"
#include "gui/kit/theme.h"
#include "gui/pictures/picture.h"
#include "gui/pictures/picture_windows.h"
#include "gui/shell/app_state.h"

namespace {

const QString EMPTY_MESSAGE = QStringLiteral("暂无影像，点击「上传影像」归档皮肤镜/头皮照片");

// The look of every cell, set once on the grid: a cell's state and a
// label's part are properties the rules select on.
QString grid_style() {
  return QStringLiteral(
             "GalleryCell { background: %1; border: 1px solid %2; }"
             "GalleryCell[selected=\"true\"] { border: 2px solid %3; }"
             "QLabel[gallery=\"thumb\"] { background: white; color: %4; }"
             "QLabel[gallery=\"date\"] { background: %1; color: %5; }"
             "QLabel[gallery=\"type\"] { background: %1; color: %4; }")
      .arg(QLatin1String(ui::SURF), QLatin1String(ui::BORDER), QLatin1String(ui::PRIMARY), QLatin1String(ui::MUTED),
           QLatin1String(ui::TEXT));
}

// A thumbnail decoded ahead for a box at least as large, fitted into `box`;
// decoded again from its source when it holds too few pixels for it.
QImage refit(const pictures::Picture& ahead, const store::PictureSource& source, QSize box) {
  const QSize target = pictures::fit_within(ahead.original, box);
  if (ahead.image.isNull() || !target.isValid() || ahead.image.width() < target.width() ||
      ahead.image.height() < target.height())
    return pictures::load_source(source, box).image;
  return ahead.image.size() == target ? ahead.image : ui::lanczos_resize(ahead.image, target);
}

QLabel* text_label(QWidget* parent, const QString& text, int size, bool bold, const char* part) {
  auto* l = new QLabel(text, parent);
  l->setFont(ui::font(size, bold));
  l->setProperty("gallery", QLatin1String(part));
  return l;
}

}  // namespace

GalleryCell::GalleryCell(const QString& image_id, QWidget* parent) : QFrame(parent), id_(image_id) {
  setObjectName(QStringLiteral("img_cell_%1").arg(image_id));
  setProperty("selected", false);
  setFocusPolicy(Qt::StrongFocus);
}

void GalleryCell::set_selected(bool on) {
  if (on != selected_) {
    selected_ = on;
    // The grid's one style sheet selects on the property.
    setProperty("selected", on);
    style()->unpolish(this);
    style()->polish(this);
  }
  // The border is 1 or 2 pixels wide; the layout makes up the rest, so the
  // picture stays where it is.
  if (layout()) {
    const int m = archive::CELL_BORDER - (on ? 2 : 1);
    layout()->setContentsMargins(m, m, m, m + 2);
  }
}

bool GalleryCell::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() == Qt::LeftButton) {
      Q_EMIT picked(id_, me->modifiers());
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

void GalleryCell::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    Q_EMIT picked(id_, event->modifiers());
    return;
  }
  QFrame::keyPressEvent(event);
}

void GalleryCell::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    Q_EMIT picked(id_, event->modifiers());
    return;
  }
  QFrame::mousePressEvent(event);
}

ImageGallery::ImageGallery(QWidget* parent, AppState& app, std::function<void()> upload, std::function<void()> recover)
    : QFrame(parent), app_(app), recover_(std::move(recover)) {
  setObjectName(QStringLiteral("image_gallery"));
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(4);

  // The bar wraps to a second row on narrow windows rather than cut a button.
  auto* bar = new QWidget(this);
  auto* bar_lay = new ui::FlowLayout(bar, 2, 4);
  bar_lay->setContentsMargins(0, 0, 0, 0);
  auto add_button = [&](QPushButton* b, const char* name) {
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(b->text());
    bar_lay->addWidget(b);
  };
  add_button(ui::btn_primary(bar, QStringLiteral("上传影像(皮肤镜/头皮全景)"), std::move(upload)), "btn_upload");
  add_button(ui::btn_ghost(bar, QStringLiteral("查看原图"), [this] { view_img(); }), "btn_view_img");
  add_button(ui::btn_ghost(bar, QStringLiteral("删除所选"), [this] { del_img(); }), "btn_del_img");
  add_button(ui::btn_accent(bar, QStringLiteral("四图对比(选2~4张)"), [this] { compare_images(); }), "btn_compare");
  auto* hint = new QLabel(QStringLiteral("提示：单击选单张，Ctrl/Shift 多选用于四图对比"), bar);
  hint->setFont(ui::font(9));
  hint->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(ui::MUTED)));
  hint->setContentsMargins(8, 0, 0, 0);
  bar_lay->addWidget(hint);
  lay->addWidget(bar);

  grid_host_ = new QWidget(this);
  grid_host_->setObjectName(QStringLiteral("gallery_grid"));
  grid_ = new QGridLayout(grid_host_);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setSpacing(0);
  for (int c = 0; c < archive::GALLERY_COLUMNS; ++c) grid_->setColumnStretch(c, 1);
  grid_host_->setStyleSheet(grid_style());
  lay->addWidget(grid_host_);

  // A patient with many pictures gets them a page at a time, so that the
  // cells, and the thumbnails decoded and held, stay few whatever the count.
  pager_ = new QWidget(this);
  pager_->setObjectName(QStringLiteral("gallery_pager"));
  auto* pager_lay = new QHBoxLayout(pager_);
  pager_lay->setContentsMargins(0, 4, 0, 4);
  pager_lay->setSpacing(6);
  prev_page_ = ui::btn_ghost(pager_, QStringLiteral("上一页"), [this] { show_page(page_ - 1); });
  prev_page_->setObjectName(QStringLiteral("btn_prev_page"));
  prev_page_->setAccessibleName(prev_page_->text());
  next_page_ = ui::btn_ghost(pager_, QStringLiteral("下一页"), [this] { show_page(page_ + 1); });
  next_page_->setObjectName(QStringLiteral("btn_next_page"));
  next_page_->setAccessibleName(next_page_->text());
  page_label_ = new QLabel(pager_);
  page_label_->setObjectName(QStringLiteral("gallery_page"));
  page_label_->setFont(ui::font(9));
  page_label_->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(ui::MUTED)));
  pager_lay->addWidget(prev_page_);
  pager_lay->addWidget(page_label_);
  pager_lay->addWidget(next_page_);
  pager_lay->addStretch(1);
  pager_->hide();
  lay->addWidget(pager_);
}

ImageGallery::~ImageGallery() {
  if (stop_) stop_->store(true);
}

void ImageGallery::clear_grid() {
  rows_.clear();
  selected_.clear();
  images_.clear();
  load_on_show_ = false;
  page_ = 0;
  pager_->hide();
  clear_cells();
}

void ImageGallery::clear_cells() {
  cells_.clear();
  thumbs_.clear();
  holders_.clear();
  waiting_ = 0;
  first_wave_ = 0;
  later_.clear();
  if (stop_) stop_->store(true);
  stop_.reset();
  delete batch_;  // with it every watcher of the earlier page
  batch_ = nullptr;
  while (QLayoutItem* item = grid_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Off the page at once; deleted when the event loop is next idle, as
      // the click that led here may still be on its way through a cell.
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    delete item;
  }
}

void ImageGallery::_empty_gallery(const QString& message) {
  auto* l = new QLabel(message, grid_host_);
  l->setObjectName(QStringLiteral("gallery_empty"));
  l->setFont(ui::font(9));
  l->setAlignment(Qt::AlignCenter);
  // The room above and below is the style sheet's own, which it keeps.
  l->setStyleSheet(QStringLiteral("background: %1; color: %2; padding: 20px 0px;")
                       .arg(QLatin1String(ui::SURF), QLatin1String(ui::MUTED)));
  grid_->addWidget(l, 0, 0, 1, archive::GALLERY_COLUMNS);
}

void ImageGallery::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  // A pending load runs as soon as the gallery is shown, laid out at its
  // width, while its window is still being mapped: at login the decoding
  // starts before the first paint, and the first paint has the cells.
  if (load_on_show_)
    QTimer::singleShot(0, this, [this] {
      if (load_on_show_ && isVisible()) load_img_gallery();
    });
}

void ImageGallery::load_img_gallery() {
  // What was decoded ahead serves the load that waited for the gallery to
  // be shown, no other.
  if (!load_on_show_) prefetched_.clear();
  clear_grid();
  const PatientId pid = app_.current_patient_id();
  if (!pid) {
    _empty_gallery(EMPTY_MESSAGE);
    return;
  }
  if (!isVisible()) {
    // Nothing is shown for a gallery nobody sees yet (prefetch_first_screen
    // may decode ahead into memory).
    load_on_show_ = true;
    return;
  }
  if (recover_) recover_();
  images_ = archive::patient_images(*pid);
  if (images_.empty()) {
    _empty_gallery(EMPTY_MESSAGE);
    return;
  }
  for (const store::Record& row : images_) rows_.insert(row.text(QStringLiteral("id")), row);
  patient_ = *pid;

  // Measured once per load: a gallery not laid out yet has no width of its own.
  const std::optional<int> width = grid_host_->isVisible() ? std::optional<int>(grid_host_->width()) : std::nullopt;
  thumb_w_ = archive::thumb_width(width);
  selected_ = {images_.front().text(QStringLiteral("id"))};
  show_page(0);
}

void ImageGallery::prefetch_first_screen() {
  const PatientId pid = app_.current_patient_id();
  if (!load_on_show_ || !pid) return;
  const store::Records images = archive::patient_images(*pid);
  // The gallery's width is not known before it is shown: the thumbnails are
  // decoded for the widest it can be (the screen's), and fitted to the real
  // width when the load takes them. Only the rows of a third of the screen's
  // height, what shows of a gallery below the archive's forms: more would
  // slow the password check beside them (Argon2id is bound by memory).
  const QRect screen_area = screen()->availableGeometry();
  const QSize box(archive::thumb_width(screen_area.width()), archive::THUMB_HEIGHT);
  const int count = std::min(static_cast<int>(images.size()), archive::GALLERY_PAGE);
  const int shown =
      archive::cells_on_screen(count, archive::THUMB_HEIGHT + 2 * archive::THUMB_MARGIN, 0, screen_area.height() / 3);
  std::vector<store::PictureRow> rows;
  for (int i = 0; i < shown; ++i)
    rows.push_back(store::picture_row(store::PictureTable::Images, images[static_cast<size_t>(i)]));
  const std::vector<store::PictureSource> sources = store::thumbnail_sources(rows);
  prefetched_.clear();
  for (int i = 0; i < shown; ++i) {
    const store::PictureSource& source = sources[static_cast<size_t>(i)];
    if (source.missing()) continue;
    prefetched_.insert(images[static_cast<size_t>(i)].text(QStringLiteral("id")),
                       {source, QtConcurrent::run(&pictures::decode_pool(),
                                                  [source, box] { return pictures::load_source(source, box); })});
  }
}

void ImageGallery::show_page(int page) {
  clear_cells();
  const int count = static_cast<int>(images_.size());
  const int pages = archive::page_count(count);
  page_ = std::clamp(page, 0, pages - 1);
  pager_->setVisible(pages > 1);
  page_label_->setText(QStringLiteral("第 %1/%2 页（共 %3 张）").arg(page_ + 1).arg(pages).arg(count));
  prev_page_->setEnabled(page_ > 0);
  next_page_->setEnabled(page_ < pages - 1);

  const QSize box(thumb_w_, archive::THUMB_HEIGHT);
  const int frame = 1;                                             // the thumbnail's sunken edge
  QHash<int, std::pair<QString, store::PictureSource>> to_decode;  // cell index → (image id, source)
  const int first = page_ * archive::GALLERY_PAGE;
  const int shown = std::min(archive::GALLERY_PAGE, count - first);
  // The page's small pictures, read at once: on the server one statement
  // brings every thumbnail, never a full photo.
  std::vector<store::PictureRow> page_rows;
  for (int i = 0; i < shown; ++i)
    page_rows.push_back(store::picture_row(store::PictureTable::Images, images_[static_cast<size_t>(first + i)]));
  std::vector<store::PictureSource> sources;
  try {
    sources = store::thumbnail_sources(page_rows);
  } catch (const std::exception& e) {
    ui::warn(QStringLiteral("读取失败"), QStringLiteral("影像缩略图读取失败：%1").arg(QString::fromUtf8(e.what())),
             this);
    sources.assign(page_rows.size(), {});
  }
  for (int i = 0; i < shown; ++i) {
    const store::Record& row = images_[static_cast<size_t>(first + i)];
    const QString id = row.text(QStringLiteral("id"));

    auto* cell = new GalleryCell(id, grid_host_);
    auto* cl = new QVBoxLayout(cell);
    cl->setSpacing(2);

    auto* thumb = new QLabel(cell);
    thumb->setObjectName(QStringLiteral("img_thumb_%1").arg(id));
    thumb->setProperty("gallery", QStringLiteral("thumb"));
    thumb->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    thumb->setLineWidth(frame);
    thumb->setMargin(archive::THUMB_MARGIN - frame);
    thumb->setAlignment(Qt::AlignCenter);
    thumb->setCursor(Qt::PointingHandCursor);
    const store::PictureSource& source = sources[static_cast<size_t>(i)];
    if (source.missing()) {
      thumb->setText(QStringLiteral("图像缺失"));
    } else {
      // Room for the picture, kept while it is decoded and after, so that
      // the rows keep their place.
      thumb->setMinimumHeight(archive::THUMB_HEIGHT + 2 * archive::THUMB_MARGIN);
      to_decode.insert(i, {id, source});
    }
    cell->setAccessibleName(
        QStringLiteral("%1 %2").arg(row.text(QStringLiteral("visit_date")), row.text(QStringLiteral("image_type"))));
    cl->addWidget(thumb);
    auto* date = text_label(cell, row.text(QStringLiteral("visit_date")), 9, true, "date");
    date->setObjectName(QStringLiteral("img_date_%1").arg(id));
    cl->addWidget(date);
    auto* type = text_label(cell, row.text(QStringLiteral("image_type")), 8, false, "type");
    type->setObjectName(QStringLiteral("img_type_%1").arg(id));
    cl->addWidget(type);
    for (QWidget* child : {static_cast<QWidget*>(thumb), static_cast<QWidget*>(date), static_cast<QWidget*>(type)})
      child->installEventFilter(cell);

    connect(cell, &GalleryCell::picked, this,
            [this](const QString& image_id, Qt::KeyboardModifiers mods) { _pick(image_id, mods); });
    const archive::GridPos pos = archive::grid_pos(i);
    auto* holder = new QWidget(grid_host_);
    // The four columns share the width equally, whatever their contents ask.
    holder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* hl = new QVBoxLayout(holder);
    hl->setContentsMargins(archive::CELL_MARGIN, archive::CELL_MARGIN, archive::CELL_MARGIN, archive::CELL_MARGIN);
    hl->addWidget(cell);
    hl->addStretch(1);
    grid_->addWidget(holder, pos.row, pos.column, Qt::AlignTop);
    cells_.insert(id, cell);
    holders_.append(holder);
  }
  _highlight();
  decode_thumbnails(to_decode, box);
}

void ImageGallery::decode_thumbnails(const QHash<int, std::pair<QString, store::PictureSource>>& sources, QSize box) {
  if (sources.isEmpty()) return;
  // Where the grid is seen from: its top within the scroll area's viewport
  // (or the window) around it.
  QWidget* view = window();
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
      view = area->viewport();
      break;
    }
  const int top = -grid_host_->mapTo(view, QPoint(0, 0)).y();
  const int row_height = holders_.isEmpty() ? 1 : holders_.front()->sizeHint().height();
  const int count = static_cast<int>(holders_.size());
  batch_ = new QObject(this);
  stop_ = std::make_shared<std::atomic_bool>(false);
  box_ = box;
  waiting_ = static_cast<int>(sources.size());
  // The cells on screen go to the workers first and alone; the others follow
  // once those are shown, so that the first screen's pictures never share
  // the processors with pictures below it.
  const std::vector<int> order = archive::decode_order(count, row_height, top);
  const int on_screen = archive::cells_on_screen(count, row_height, top, view->height());
  later_.clear();
  first_wave_ = 0;
  for (size_t at = 0; at < order.size(); ++at) {
    if (!sources.contains(order[at])) continue;
    const auto& [id, source] = sources[order[at]];
    if (static_cast<int>(at) < on_screen) {
      ++first_wave_;
      start_decoding(id, source);
    } else {
      later_.push_back({id, source});
    }
  }
  if (first_wave_ == 0) start_later();
}

void ImageGallery::start_decoding(const QString& id, const store::PictureSource& source) {
  // The pool's worker threads only read files and compute images: decoding
  // and resampling are pure functions of the file or bytes. Everything else of the
  // program, and every widget, pixmap and database call here, stays on the
  // GUI thread; the watchers hand each result back to it.
  auto* watcher = new QFutureWatcher<QImage>(batch_);
  connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, id] {
    show_thumbnail(id, watcher->result());
    if (first_wave_ > 0 && --first_wave_ == 0) start_later();
  });
  Prefetched ahead = prefetched_.take(id);
  if (ahead.picture.isValid() && ahead.source.file == source.file && ahead.source.bytes == source.bytes) {
    watcher->setFuture(
        ahead.picture.then(&pictures::decode_pool(), [source, box = box_, stop = stop_](pictures::Picture picture) {
          return stop->load() ? QImage() : refit(picture, source, box);
        }));
    return;
  }
  watcher->setFuture(QtConcurrent::run(&pictures::decode_pool(), [source, box = box_, stop = stop_] {
    return stop->load() ? QImage() : pictures::load_source(source, box).image;
  }));
}

void ImageGallery::start_later() {
  const auto rest = std::exchange(later_, {});
  for (const auto& [id, source] : rest) start_decoding(id, source);
  prefetched_.clear();
}

void ImageGallery::show_thumbnail(const QString& image_id, const QImage& image) {
  --waiting_;
  GalleryCell* cell = cells_.value(image_id);
  if (!cell) return;
  auto* thumb = cell->findChild<QLabel*>(QStringLiteral("img_thumb_%1").arg(image_id));
  // The room kept for the picture stays, so that no row moves when it
  // arrives: only the label is painted again, not the page around it.
  if (image.isNull()) {
    thumb->setText(QStringLiteral("无法预览"));
    return;
  }
  thumbs_.append(QPixmap::fromImage(image));
  thumb->setPixmap(thumbs_.back());
}

void ImageGallery::_pick(const QString& image_id, Qt::KeyboardModifiers modifiers) {
  const bool toggle = modifiers & (Qt::ControlModifier | Qt::ShiftModifier);
  selected_ = archive::pick(selected_, image_id, toggle);
  _highlight();
}

void ImageGallery::_highlight() {
  for (auto it = cells_.begin(); it != cells_.end(); ++it) it.value()->set_selected(selected_.contains(it.key()));
}

void ImageGallery::view_img() {
  if (selected_.isEmpty()) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("请先单击选择一条影像"), this);
    return;
  }
  if (selected_.size() > 1) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("查看原图请仅选择 1 张影像"), this);
    return;
  }
  const store::Record row = rows_.value(*selected_.begin());
  std::optional<QSize> win;
  if (app_.main_win) {
    QApplication::sendPostedEvents(app_.main_win, QEvent::LayoutRequest);
    win = app_.main_win->size();
  }
  const pictures::Picture pic = pictures::view_archive_image(store::picture_row(store::PictureTable::Images, row),
                                                             row.text(QStringLiteral("image_type")), win);
  if (pic.missing())
    ui::warn(QStringLiteral("提示"), QStringLiteral("图像文件不存在"), this);
  else if (pic.image.isNull())
    ui::warn(QStringLiteral("查看失败"), pic.error, this);
}

void ImageGallery::compare_images() {
  const int n = static_cast<int>(selected_.size());
  if (const auto refusal = archive::compare_refusal(n)) {
    ui::warn(QStringLiteral("提示"), *refusal, this);
    return;
  }
  store::Records rows;
  // In upload order before the stable sort by date, so that images of one
  // visit date stand in the order they were archived.
  QStringList ids(selected_.begin(), selected_.end());
  std::sort(ids.begin(), ids.end(), [](const QString& a, const QString& b) { return a.toLongLong() < b.toLongLong(); });
  for (const QString& id : ids) rows.push_back(rows_.value(id));
  rows = archive::sort_by_visit_date(rows);
  pictures::Comparison c;
  const std::optional<store::Record> who = archive::name_and_number(patient_);
  c.title = QStringLiteral("影像四图对比（往期并列） - %1（%2）")
                .arg(who ? who->text(QStringLiteral("name")) : QString(),
                     who ? who->text(QStringLiteral("patient_no")) : QString());
  c.owner = app_.main_win;
  c.window = archive::compare_window_size(n);
  // The pictures as large as the screen leaves beside three caption lines
  // and, under the grid, the count line and the alignment buttons.
  const int line = QFontMetrics(ui::font(9)).lineSpacing();
  const QSize box =
      archive::compare_box(n, ui::window_room(nullptr, app_.main_win), 3 * line, 6 + line + pictures::ALIGNMENT_ROW);
  c.caption_width = box.width();
  c.footer = QStringLiteral("共 %1 张 · 按就诊日期排序").arg(n);
  c.footer_row = archive::compare_count_row(n);
  c.user = app_.user;
  const auto positions = archive::compare_positions(n);
  for (int i = 0; i < n; ++i) {
    const store::Record& row = rows[static_cast<size_t>(i)];
    const QString stored = row.text(QStringLiteral("image_path"));
    c.places.push_back(
        {pictures::load_picture(store::picture_row(store::PictureTable::Images, row), box), stored,
         QStringLiteral("%1  %2").arg(row.text(QStringLiteral("visit_date")), row.text(QStringLiteral("image_type"))),
         row.text(QStringLiteral("note")), positions[static_cast<size_t>(i)].row,
         positions[static_cast<size_t>(i)].column, row.integer(QStringLiteral("id")).value_or(-1)});
  }
  pictures::open_comparison(c);
}

void ImageGallery::del_img() {
  if (selected_.isEmpty()) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("请先选择要删除的影像"), this);
    return;
  }
  if (!ui::confirm(QStringLiteral("删除确认"),
                   QStringLiteral("确定删除选中的 %1 张影像？对应文件将从归档中移除。").arg(selected_.size()), this))
    return;
  const PatientId pid = app_.current_patient_id();
  const QString detail = QStringLiteral("id=%1").arg(pid ? QString::number(*pid) : QString());
  QStringList left_alone;
  const QSet<QString> chosen(selected_.begin(), selected_.end());
  int deleted = 0;
  try {
    for (const QString& id : chosen) {
      const store::Record row = rows_.value(id);
      const QString path = row.text(QStringLiteral("image_path"));
      archive::delete_image_row(id.toLongLong());
      ++deleted;
      if (store::remove_image_file(path, row.integer(QStringLiteral("patient_id")).value_or(-1)) ==
          store::ImageRemoval::LeftAlone)
        left_alone << path;
      store::log_action(app_.user, QStringLiteral("删除影像"), QStringLiteral("患者"), detail);
    }
  } catch (const store::DbError& e) {
    // The files of the images still listed stay; the gallery shows what is left.
    load_img_gallery();
    ui::warn(QStringLiteral("删除失败"),
             QStringLiteral("%1张影像未能删除，其记录与文件保持原样：%2")
                 .arg(deleted ? QStringLiteral("已删除 %1 张，其余 %2 ").arg(deleted).arg(chosen.size() - deleted)
                              : QStringLiteral("所选 %1 ").arg(chosen.size()),
                      QString::fromUtf8(e.what())),
             this);
    return;
  }
  load_img_gallery();
  ui::info(QStringLiteral("删除"), QStringLiteral("影像已删除") + store::left_alone_text(left_alone), this);
}
