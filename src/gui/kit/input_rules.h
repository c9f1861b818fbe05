#pragma once
#include <QString>
#include <initializer_list>

class QApplication;
class QPlainTextEdit;
class QWidget;

// Rules every input of the program follows, installed once by ui::setup:
// - the wheel never changes a value: over a drop-down, spin box or slider it
//   scrolls the area under the pointer that encloses the control;
// - the user can type at most MAX_LINE_CHARS characters into a one-line
//   entry (also the entry of an editable drop-down), unless its code asked
//   for fewer; a longer text the program puts there is kept whole;
// - a one-line entry without the focus shows the start of its text.
namespace ui {

inline constexpr int MAX_LINE_CHARS = 500;
inline constexpr int MAX_TEXT_CHARS = 10000;

void install_input_rules(QApplication& app);

// The text of a multi-line area as it was typed, for storing: every
// character kept (no-break spaces and line separators too, which
// toPlainText() would turn into blanks and line feeds), paragraphs joined by
// line feeds. Every text area that is stored is read through this.
QString area_text(const QPlainTextEdit* edit);

// One field checked before a save: its visible label, its text, its limit.
struct FieldText {
  QString label;
  QString text;
  int limit = MAX_TEXT_CHARS;
};

// True when a field is longer than its limit: warns for the first such
// field, naming it, and the caller then writes nothing.
bool too_long(std::initializer_list<FieldText> fields, QWidget* parent = nullptr);

// The same for every editable one-line entry within `form` whose limit is
// MAX_LINE_CHARS: the limit holds while the user types, but a text put into
// an entry without the focus (by a screen reader or an automation tool)
// can be longer, and a save checks it again. Entries whose code chose a
// limit of their own are held to it by the toolkit.
bool entry_too_long(const QWidget* form, QWidget* parent = nullptr);

}  // namespace ui
