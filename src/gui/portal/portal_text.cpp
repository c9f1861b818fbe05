/*
 * Shared text and layout helpers for the portal sections. write_runs turns styled runs into the
 * content of a read-only text area, taking one character format per style from format_of. The rest
 * create text areas, muted labels and margin-free hosts, and empty a layout together with its
 * widgets.
 */
#include "gui/portal/portal_text.h"

#include <QLabel>
#include <QLayout>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>

#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"

namespace portal_ui {

using portal::Style;

namespace {

// Starts from the normal font and colour, which Plain keeps. Warn, Ok and Muted change the colour
// alone; the bold styles replace both.
QTextCharFormat format_of(Style s, const TextStyles& styles) {
  QTextCharFormat f;
  f.setFont(ui::font(9));
  f.setForeground(QColor(QLatin1String(ui::TEXT)));
  auto bold = [&f](int size, const char* color) {
    f.setFont(ui::font(size, true));
    f.setForeground(QColor(QLatin1String(color)));
  };
  switch (s) {
    case Style::Plain:
      break;
    case Style::Heading:
      bold(styles.heading_size, ui::PRIMARY_D);
      break;
    case Style::Warn:
      f.setForeground(QColor(QLatin1String(ui::DANGER)));
      break;
    case Style::Ok:
      f.setForeground(QColor(QLatin1String(ui::SUCCESS)));
      break;
    case Style::Topic:
      bold(10, ui::TEXT);
      break;
    case Style::Muted:
      f.setForeground(QColor(QLatin1String(ui::MUTED)));
      break;
    case Style::Patient:
      bold(10, ui::PRIMARY_D);
      break;
    case Style::Doctor:
      bold(10, ui::ACCENT_D);
      break;
  }
  return f;
}

}  // namespace

void write_runs(QPlainTextEdit* edit, const portal::Runs& runs, const TextStyles& styles) {
  // Written into a fresh document that is laid out once when the area takes
  // it, instead of after every run (a thousand messages are two thousand runs).
  QTextCharFormat formats[8];
  // The table is indexed by the numeric value of Style, so the values must stay within 0 to 7; a
  // new style needs a larger array and loop bound.
  for (int s = 0; s < 8; ++s) formats[s] = format_of(static_cast<Style>(s), styles);
  auto* doc = new QTextDocument(edit);
  // QPlainTextEdit accepts only documents with this kind of layout, so it must be set before
  // setDocument.
  doc->setDocumentLayout(new QPlainTextDocumentLayout(doc));
  doc->setDefaultFont(edit->font());
  doc->setUndoRedoEnabled(false);
  QTextCursor cursor(doc);
  for (const portal::Run& r : runs) cursor.insertText(r.text, formats[static_cast<int>(r.style)]);
  // The area deletes the document it made itself; the ones given here are ours.
  QPointer<QTextDocument> old = edit->document();
  edit->setDocument(doc);
  // The QPointer is null if setDocument already deleted the old document. One from an earlier call
  // has the edit as its parent and would otherwise pile up with each refresh.
  if (old && old->parent() == edit) delete old;
  edit->setReadOnly(true);
  edit->moveCursor(QTextCursor::Start);
}

QPlainTextEdit* text_area(QWidget* parent, const QString& name, int lines) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setObjectName(name);
  edit->setAccessibleName(name);
  edit->setReadOnly(true);
  edit->setFrameShape(QFrame::NoFrame);
  edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  edit->setFont(ui::font(9));
  edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: white; color: %1; }").arg(QLatin1String(ui::TEXT)));
  edit->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  const int m = static_cast<int>(edit->document()->documentMargin());
  // With a line spacing of 15, 20 lines and a margin of 4, the height is 300 + 8 + 2 = 310 pixels.
  edit->setFixedHeight(edit->fontMetrics().lineSpacing() * lines + 2 * m + 2);
  return edit;
}

QLabel* muted(QWidget* parent, const QString& text, int size) {
  QLabel* l = ui::text_label(parent, text, ui::font(size), ui::MUTED);
  l->setWordWrap(true);
  return l;
}

// The layout is a QBoxLayout in either direction, which the callers' static_casts depend on.
QWidget* plain_host(QWidget* parent, QBoxLayout::Direction dir, int spacing) {
  auto* w = new QWidget(parent);
  auto* lay = new QBoxLayout(dir, w);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(spacing);
  return w;
}

// Deletes at once, not later, so callers must drop their own pointers to these widgets.
void clear_layout(QLayout* lay) {
  while (QLayoutItem* item = lay->takeAt(0)) {
    // A layout item does not own its widget; deleting the item alone would leave the widget on its
    // parent.
    if (QWidget* w = item->widget())
      delete w;
    else if (QLayout* l = item->layout())
      clear_layout(l);
    // A nested layout is its own item, so this deletes it after the recursion has emptied it.
    delete item;
  }
}

}  // namespace portal_ui
