#pragma once
#include <QBoxLayout>
#include <QString>

#include "core/portal/content.h"

class QLabel;
class QLayout;
class QPlainTextEdit;
class QWidget;

// The pieces every section of the patient portal is made of.
namespace portal_ui {

// The named styles of one text area.
struct TextStyles {
  int heading_size = 10;
};

// Empties a text area and writes the runs in their styles; the user cannot
// edit it.
void write_runs(QPlainTextEdit* edit, const portal::Runs& runs, const TextStyles& styles = {});

// A read-only, word-wrapped, flat text area on white, `lines` lines high.
QPlainTextEdit* text_area(QWidget* parent, const QString& name, int lines);

// A word-wrapped muted label.
QLabel* muted(QWidget* parent, const QString& text, int size = 9);

// A plain widget with a box layout without margins.
QWidget* plain_host(QWidget* parent, QBoxLayout::Direction dir, int spacing = 6);

// Removes and deletes every item of the layout, nested layouts included.
void clear_layout(QLayout* lay);

}  // namespace portal_ui
