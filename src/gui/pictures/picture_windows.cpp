/*
 * Builds the picture windows out of Qt widgets, as top-level windows that delete themselves on
 * close, so a returned pointer is good only while its window exists. view_archive_image loads a
 * row's picture and passes it to open_viewer only when there is an image to show. open_comparison
 * puts one cell from place_widget into a grid for each picture, then the footer, then an alignment
 * row if exactly two archived images both loaded. The window is sized and shown last, once its
 * content is in place.
 */
#include "gui/pictures/picture_windows.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "core/archive/archive_logic.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"
#include "gui/pictures/aligned_view.h"

namespace pictures {

QWidget* open_viewer(const QImage& image, const QString& title, const ViewerLook& look) {
  // Qt::Window gives a window of its own even with an owner, but the owner is still its parent and
  // destroys it along with itself.
  auto* win = new QWidget(look.owner, Qt::Window);
  win->setAttribute(Qt::WA_DeleteOnClose);
  win->setObjectName(QStringLiteral("image_viewer"));
  win->setWindowTitle(title);
  // The object-name selector keeps this background off the child widgets, which a bare rule would
  // also reach.
  win->setStyleSheet(QStringLiteral("QWidget#image_viewer { background: white; }"));
  auto* pic = new QLabel;
  pic->setObjectName(QStringLiteral("viewer_picture"));
  pic->setStyleSheet(QStringLiteral("background: #ffffff;"));
  pic->setPixmap(QPixmap::fromImage(image));
  pic->setAccessibleName(title);
  const QMargins margins(look.margin, look.margin, look.margin, look.margin);
  if (look.scroll) {
    QWidget* inner = ui::add_scroll(win, true);
    pic->setParent(inner);
    ui::place(inner, pic, margins, 0, Qt::AlignLeft | Qt::AlignTop);
    win->resize(look.window);
  } else {
    auto* lay = new QVBoxLayout(win);
    lay->setContentsMargins(margins);
    // Without this the layout would impose its minimum size on the window, and a large picture
    // would push it past look.window.
    lay->setSizeConstraint(QLayout::SetNoConstraint);
    pic->setParent(win);
    pic->setAlignment(Qt::AlignCenter);
    lay->addWidget(pic);
    ui::center_window(win, look.window.width(), look.window.height());
  }
  ui::close_on_escape(win);
  win->show();
  return win;
}

Picture view_archive_image(const store::PictureRow& row, const QString& image_type, std::optional<QSize> main_window) {
  Picture pic = load_picture(row, archive::viewer_box(main_window));
  if (pic.image.isNull()) return pic;
  // The window is worked out from the original size, not from the image already fitted to the
  // viewer box.
  const archive::ViewerGeometry g = archive::viewer_geometry(pic.original, main_window);
  open_viewer(pic.image, QStringLiteral("影像查看 - %1").arg(image_type), {g.window});
  return pic;
}

namespace {

QWidget* place_widget(const ComparedPicture& p, const Comparison& c, QWidget* parent, int index) {
  auto* cell = new QFrame(parent);
  // QLabel is itself a QFrame, so the border rule needs this unique name; a plain QFrame selector
  // would also draw boxes round the picture and caption.
  cell->setObjectName(QStringLiteral("compare_cell_%1").arg(index));
  if (c.framed)
    cell->setStyleSheet(QStringLiteral("QFrame#compare_cell_%1 { background: white; border: 1px solid %2; }")
                            .arg(index)
                            .arg(QLatin1String(ui::BORDER)));
  auto* cl = new QVBoxLayout(cell);
  cl->setContentsMargins(6, 6, 6, 6);
  cl->setSpacing(4);

  auto* pic = new QLabel(cell);
  pic->setObjectName(QStringLiteral("compare_picture"));
  pic->setAccessibleName(p.caption);
  const QString danger = QStringLiteral("color: %1;").arg(QLatin1String(ui::DANGER));
  // Tested before the null image, so that a missing file names its stored path instead of the load
  // error.
  if (p.picture.missing()) {
    pic->setText(QStringLiteral("图像文件缺失：\n%1").arg(p.stored_path));
    pic->setStyleSheet(danger);
  } else if (p.picture.image.isNull()) {
    pic->setText(QStringLiteral("无法预览：%1").arg(p.picture.error));
    pic->setStyleSheet(danger);
  } else {
    pic->setPixmap(QPixmap::fromImage(p.picture.image));
    if (!c.framed) {
      pic->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      pic->setStyleSheet(QStringLiteral("background: white;"));
    }
  }
  // Only the two messages wrap; a label holding a pixmap does not.
  pic->setWordWrap(pic->pixmap().isNull());
  if (c.framed) pic->setAlignment(Qt::AlignCenter);
  // With no alignment the label fills the cell and centres the picture inside itself.
  // Left-aligned, it shrinks to the picture, so the sunken frame hugs it.
  cl->addWidget(pic, 0, c.framed ? Qt::Alignment() : Qt::AlignLeft);

  // A long note goes into a text view under the caption, not into the label.
  const bool long_note = p.note.size() > ui::LONG_TEXT_CHARS;
  QString text = p.caption;
  if (!c.framed) text += QLatin1Char('\n') + (long_note ? QString() : p.note);
  auto* caption = new QLabel(text, cell);
  caption->setObjectName(QStringLiteral("compare_caption"));
  caption->setFont(ui::font(9));
  caption->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(ui::TEXT)));
  caption->setAlignment(c.framed ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
  caption->setWordWrap(true);
  caption->setMaximumWidth(c.caption_width);
  cl->addWidget(caption);
  if (long_note) {
    QPlainTextEdit* view = ui::text_view(cell, p.note, ui::font(9), 4);
    view->setObjectName(QStringLiteral("compare_note"));
    view->setAccessibleName(QStringLiteral("备注"));
    view->setMaximumWidth(c.caption_width);
    cl->addWidget(view);
  }
  cl->addStretch(1);
  return cell;
}

}  // namespace

QWidget* open_comparison(const Comparison& c) {
  auto* win = new QWidget(c.owner, Qt::Window);
  win->setAttribute(Qt::WA_DeleteOnClose);
  win->setObjectName(QStringLiteral("image_compare"));
  win->setWindowTitle(c.title);
  win->setStyleSheet(QStringLiteral("QWidget#image_compare { background: %1; }").arg(QLatin1String(ui::BG)));
  auto* grid = new QGridLayout(win);
  grid->setContentsMargins(10, 10, 10, 10);
  grid->setSpacing(c.framed ? 8 : 0);
  grid->setSizeConstraint(QLayout::SetNoConstraint);  // the window keeps its given size
  for (int i = 0; i < static_cast<int>(c.places.size()); ++i) {
    const ComparedPicture& p = c.places[static_cast<size_t>(i)];
    grid->addWidget(place_widget(p, c, win, i), p.row, p.column, Qt::AlignTop);
  }
  auto* footer = new QLabel(c.footer, win);
  footer->setObjectName(QStringLiteral("compare_footer"));
  footer->setFont(ui::font(9));
  footer->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(ui::MUTED)));
  footer->setWordWrap(true);
  if (!c.framed) footer->setContentsMargins(0, 6, 0, 0);
  grid->addWidget(footer, c.footer_row, 0, 1, 2);
  // The last grid row in use. With the footer in row 1, the alignment row takes row 2 and the
  // stretch row 3; without an alignment row the stretch is row 2.
  int last = c.footer_row;
  if (c.places.size() == 2) {
    const ComparedPicture& a = c.places[0];
    const ComparedPicture& b = c.places[1];
    if (a.image_id >= 0 && b.image_id >= 0 && !a.picture.image.isNull() && !b.picture.image.isNull())
      add_alignment_row(win, grid, ++last, {a.picture.file, b.picture.file, a.image_id, b.image_id, c.user});
  }
  grid->setRowStretch(last + 1, 1);
  // Takes the larger of each dimension: 700x500 asked and a hint of 720x450 give 720x500. The hint
  // covers only what is already in the grid, so this follows the last row added.
  ui::fit_window(win, c.window.expandedTo(win->sizeHint()), c.owner);
  ui::close_on_escape(win);
  win->show();
  return win;
}

}  // namespace pictures
