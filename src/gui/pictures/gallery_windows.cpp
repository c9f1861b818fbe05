/*
 * Decodes picture files to an exact size and shows them either singly in a viewer window or side
 * by side in a comparison grid. Both windows load in the calling thread and go through load_at, so
 * a picture reaches its label already at display size and the label never scales it. They differ
 * on failure: the viewer throws before any widget exists, while the comparison writes the reason
 * into the affected cell and carries on. The windows delete themselves on close, so a returned
 * pointer is valid only until then.
 */
#include "gui/pictures/gallery_windows.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <stdexcept>

#include "core/archive/archive_logic.h"
#include "core/store/paths.h"
#include "gui/kit/images.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"

namespace gallery {

namespace {

// The picture at exactly `target` (the archive's own fit rule), shrunk on
// decode and resampled with Lanczos.
QImage load_at(const QString& path, QSize target, QString* error) {
  // The decoder may return a size other than `target`; the resample below closes that gap and is
  // skipped when the sizes already agree. A null image passes straight through with the loader's
  // error.
  QImage img = ui::load_image(path, target, error);
  if (!img.isNull() && img.size() != target) img = ui::lanczos_resize(img, target);
  return img;
}

}  // namespace

// Built once, on first use, and never deleted, so no pool destructor waits for running decodes at
// exit. The max() keeps one worker on a single core: 8 cores give 7 threads, 1 core gives 1 rather
// than 0. Priority is set before any work is queued because Qt applies it only to threads started
// afterwards.
QThreadPool& decode_pool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
    p->setThreadPriority(QThread::LowPriority);
    return p;
  }();
  return *pool;
}

// Does not throw: failure is a null `image` with the reason in `error`. `original` stays invalid
// if even the full read fails.
Loaded load_fitted(const QString& path, QSize box) {
  Loaded out;
  out.original = ui::image_file_size(path);
  if (!out.original.isValid()) {
    // An unreadable header: a full read gives the reason.
    out.image = ui::load_image(path, {}, &out.error);
    if (out.image.isNull()) return out;
    out.original = out.image.size();
  }
  // After the header fallback this replaces the full-size image, so such a file is decoded twice.
  out.image = load_at(path, archive::fit_within(out.original, box), &out.error);
  if (out.image.isNull() && out.error.isEmpty()) out.error = QStringLiteral("图像缩放失败");
  return out;
}

// Throws std::runtime_error when the picture can't be read or scaled, so callers need a handler.
// Both loads come before the first `new`, which means a throw leaves no half-built window behind.
QWidget* open_viewer(const QString& path, const QString& image_type, std::optional<QSize> main_window) {
  QString error;
  QSize original = ui::image_file_size(path);
  if (!original.isValid()) {
    const QImage full = ui::load_image(path, {}, &error);
    if (full.isNull()) throw std::runtime_error(error.toStdString());
    original = full.size();
  }
  const archive::ViewerGeometry g = archive::viewer_geometry(original, main_window);
  const QImage shown = load_at(path, g.shown, &error);
  if (shown.isNull()) throw std::runtime_error(error.toStdString());

  // No parent: nothing else owns this window, and closing it is what frees it.
  auto* win = new QWidget(nullptr, Qt::Window);
  win->setAttribute(Qt::WA_DeleteOnClose);
  win->setObjectName(QStringLiteral("image_viewer"));
  win->setWindowTitle(QStringLiteral("影像查看 - %1").arg(image_type));
  // The id selector confines the background to the window itself; a bare rule would cascade to its
  // children.
  win->setStyleSheet(QStringLiteral("QWidget#image_viewer { background: white; }"));
  auto* lay = new QVBoxLayout(win);
  lay->setContentsMargins(8, 8, 8, 8);
  // The window keeps the size of the viewer rule even where the picture and
  // its margins ask for a few pixels more; the margin is what gives way.
  lay->setSizeConstraint(QLayout::SetNoConstraint);
  auto* pic = new QLabel(win);
  pic->setObjectName(QStringLiteral("viewer_picture"));
  pic->setAlignment(Qt::AlignCenter);
  pic->setStyleSheet(QStringLiteral("background: white;"));
  pic->setPixmap(QPixmap::fromImage(shown));
  pic->setAccessibleName(win->windowTitle());
  lay->addWidget(pic);
  ui::center_window(win, g.window.width(), g.window.height());
  ui::close_on_escape(win);
  win->show();
  return win;
}

// Cells follow the order of `rows`; nothing is sorted here, so the caller must pass them by visit
// date for the count line to be true. With an owner, the window dies on close or with the owner,
// whichever comes first.
QWidget* open_comparison(const store::Records& rows, QWidget* owner) {
  const int n = static_cast<int>(rows.size());
  auto* win = new QWidget(owner, Qt::Window);
  win->setAttribute(Qt::WA_DeleteOnClose);
  win->setObjectName(QStringLiteral("image_compare"));
  win->setWindowTitle(QStringLiteral("影像四图对比（往期并列）"));
  win->setStyleSheet(QStringLiteral("QWidget#image_compare { background: %1; }").arg(QLatin1String(ui::BG)));
  auto* grid = new QGridLayout(win);
  grid->setContentsMargins(10, 10, 10, 10);
  grid->setSpacing(0);
  grid->setSizeConstraint(QLayout::SetNoConstraint);  // the window keeps its given size

  const auto positions = archive::compare_positions(n);
  // Stops at the shorter of the two lists, so `positions[i]` stays in range.
  for (int i = 0; i < n && i < static_cast<int>(positions.size()); ++i) {
    const store::Record& row = rows[i];
    auto* cell = new QWidget(win);
    cell->setObjectName(QStringLiteral("compare_cell_%1").arg(i));
    auto* cl = new QVBoxLayout(cell);
    cl->setContentsMargins(6, 6, 6, 6);
    cl->setSpacing(4);
    auto* pic = new QLabel(cell);
    pic->setObjectName(QStringLiteral("compare_picture"));
    const QString stored = row.text(QStringLiteral("image_path"));
    const QString path = store::image_file(stored);
    const QString danger = QStringLiteral("color: %1;").arg(QLatin1String(ui::DANGER));
    // Tested before decoding so that a missing file is reported with its stored path, apart from
    // one that exists but can't be decoded.
    if (!path.isEmpty() && QFileInfo::exists(path)) {
      const Loaded img = load_fitted(path, QSize(330, 300));
      if (img.image.isNull()) {
        pic->setText(QStringLiteral("无法预览：%1").arg(img.error));
        pic->setStyleSheet(danger);
      } else {
        pic->setPixmap(QPixmap::fromImage(img.image));
        pic->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pic->setStyleSheet(QStringLiteral("background: white;"));
      }
    } else {
      pic->setText(QStringLiteral("图像文件缺失：\n%1").arg(stored));
      pic->setStyleSheet(danger);
    }
    // Only the message labels wrap; a long path would otherwise widen the cell.
    pic->setWordWrap(pic->pixmap().isNull());
    cl->addWidget(pic, 0, Qt::AlignLeft);
    // A long note goes into a text view under the caption, not into the label.
    const QString note = row.text(QStringLiteral("note"));
    // A note of exactly LONG_TEXT_CHARS still fits the caption; one character more moves it to the
    // view.
    const bool long_note = note.size() > ui::LONG_TEXT_CHARS;
    // The three texts go in through a single arg() call, so a note containing "%1" is shown
    // literally instead of being substituted.
    auto* caption = new QLabel(QStringLiteral("%1  %2\n%3")
                                   .arg(row.text(QStringLiteral("visit_date")), row.text(QStringLiteral("image_type")),
                                        long_note ? QString() : note),
                               cell);
    caption->setObjectName(QStringLiteral("compare_caption"));
    caption->setFont(ui::font(9));
    caption->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(ui::TEXT)));
    caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    caption->setWordWrap(true);
    caption->setMaximumWidth(330);
    cl->addWidget(caption);
    if (long_note) {
      QPlainTextEdit* view = ui::text_view(cell, note, ui::font(9), 4);
      view->setObjectName(QStringLiteral("compare_note"));
      view->setAccessibleName(QStringLiteral("备注"));
      view->setMaximumWidth(330);
      cl->addWidget(view);
    }
    cl->addStretch(1);
    grid->addWidget(cell, positions[i].row, positions[i].column, Qt::AlignTop);
  }
  auto* count = new QLabel(QStringLiteral("共 %1 张 · 按就诊日期排序").arg(n), win);
  count->setObjectName(QStringLiteral("compare_count"));
  count->setFont(ui::font(9));
  count->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(ui::MUTED)));
  count->setContentsMargins(0, 6, 0, 0);
  grid->addWidget(count, archive::compare_count_row(n), 0, 1, 2);
  // The empty row below the count takes all spare height, keeping the cells and the count together
  // at the top.
  grid->setRowStretch(archive::compare_count_row(n) + 1, 1);

  const QSize size = archive::compare_window_size(n);
  ui::center_window(win, size.width(), size.height());
  ui::close_on_escape(win);
  win->show();
  return win;
}

}  // namespace gallery
