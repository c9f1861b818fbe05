/*
 * Builds and shows a separate window that sets lists of text lines side by side, one column for
 * each entry, with an optional note and a close button below. The layout is filled first, and the
 * size is then fitted to the screen before the window is shown.
 */
#include "gui/detection/assessment_trace_window.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"

namespace detection_ui {

using namespace Qt::Literals::StringLiterals;

QWidget* open_assessment_trace_window(QWidget* master, const QString& patient_name, const QString& visit_date,
                                      const std::vector<TraceColumn>& columns, const QString& note) {
  auto* win = new QWidget(master, Qt::Window);
  // The window deletes itself on close, so the returned pointer is dangling after that unless the
  // caller tracks it, for example with a QPointer.
  win->setAttribute(Qt::WA_DeleteOnClose);
  win->setObjectName(u"assessment_trace_window"_s);
  win->setWindowTitle(u"评估依据 - %1（%2）"_s.arg(patient_name, visit_date));
  auto* outer = new QVBoxLayout(win);
  outer->setContentsMargins(12, 10, 12, 10);
  outer->setSpacing(8);

  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  for (size_t i = 0; i < columns.size(); ++i) {
    auto* col = new QVBoxLayout;
    col->setSpacing(4);
    QLabel* heading = ui::text_label(win, columns[i].heading, ui::font(10, true), ui::PRIMARY);
    heading->setObjectName(u"trace_heading_%1"_s.arg(i));
    heading->setWordWrap(true);
    col->addWidget(heading);
    QPlainTextEdit* view = ui::text_view(win, columns[i].lines.join(u'\n'), ui::font(10), 10);
    view->setObjectName(u"trace_%1"_s.arg(i));
    // Lifts any height limit on the view, so that it can take the space the stretch factors give
    // it.
    view->setMaximumHeight(QWIDGETSIZE_MAX);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui::labelled(heading, view);
    col->addWidget(view, 1);
    row->addLayout(col, 1);
  }
  outer->addLayout(row, 1);

  if (!note.isEmpty()) {
    QLabel* n = ui::text_label(win, note, ui::font(9), ui::MUTED);
    n->setObjectName(u"trace_note"_s);
    n->setWordWrap(true);
    outer->addWidget(n);
  }
  auto* bar = new QHBoxLayout;
  bar->addStretch(1);
  QPushButton* close = ui::btn_primary(win, u"关闭"_s, [win] { win->close(); });
  close->setObjectName(u"close"_s);
  bar->addWidget(close);
  outer->addLayout(bar);

  // Wide enough for the columns side by side, never wider than the screen.
  const QSize wanted(columns.size() > 1 ? 1000 : 640, 600);
  const QScreen* screen = master ? master->screen() : QGuiApplication::primaryScreen();
  // Leaves a margin around the window. On an available area of 1000 by 700 the room is 960 by 640,
  // so a wanted 1000 by 600 becomes 960 by 600.
  const QSize room = screen ? screen->availableSize() - QSize(40, 60) : wanted;
  win->resize(wanted.boundedTo(room));
  win->show();
  return win;
}

}  // namespace detection_ui
