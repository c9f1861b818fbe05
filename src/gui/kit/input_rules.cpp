#include "gui/kit/input_rules.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>
#include <QWheelEvent>
#include <algorithm>

#include "gui/kit/dialogs.h"

namespace ui {
namespace {

// Controls whose value a wheel turn would change. Scroll bars are sliders
// too, but scrolling is what their wheel is for.
bool takes_value_from_wheel(QObject* o) {
  if (qobject_cast<QScrollBar*>(o)) return false;
  return qobject_cast<QComboBox*>(o) || qobject_cast<QAbstractSpinBox*>(o) || qobject_cast<QAbstractSlider*>(o);
}

// The nearest scroll area that holds the widget in its viewport.
QAbstractScrollArea* enclosing_scroll_area(QWidget* w) {
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(p->parentWidget()))
      if (area->viewport() == p) return area;
  }
  return nullptr;
}

// The line limit holds while the user types into an entry. Texts the
// program itself puts there (a value stored before the limit existed) are
// never cut: the limit is lifted while the entry does not have the focus,
// and an entry holding a longer text takes no more than it holds.
constexpr int QT_DEFAULT_MAX_LENGTH = 32767;
const char* const LIMITED = "folivra_line_limit";

void limit_while_typing(QLineEdit* edit, bool focused) {
  const bool ours = edit->property(LIMITED).toBool();
  if (!ours && edit->maxLength() != QT_DEFAULT_MAX_LENGTH) return;  // the code chose its own limit
  edit->setProperty(LIMITED, true);
  // A new limit sets the text again, which would clear the modified flag:
  // typing stays unsaved typing when the user leaves the entry.
  const bool typed = edit->isModified();
  edit->setMaxLength(focused ? std::max<int>(MAX_LINE_CHARS, edit->text().size()) : QT_DEFAULT_MAX_LENGTH);
  edit->setModified(typed);
}

// An entry the user is not in shows the start of its text, which names the
// value (an ID number, a history), not the tail where the cursor was left:
// when it loses the focus, and when the program fills it.
const char* const SHOWS_START = "folivra_shows_start";

void show_start_when_filled(QLineEdit* edit) {
  if (edit->property(SHOWS_START).toBool()) return;
  edit->setProperty(SHOWS_START, true);
  // setText clears the modified flag that typing sets, so a text typed in
  // keeps its cursor. setText puts the cursor at the end even when the text
  // stays the same (a form filled again with the same record), and then
  // reports no change of text: the cursor's move is what is watched. A
  // selection the program makes (to replace the text) is left as it is.
  QObject::connect(edit, &QLineEdit::cursorPositionChanged, edit, [edit](int, int now) {
    if (now != 0 && !edit->hasFocus() && !edit->isModified() && !edit->hasSelectedText()) edit->setCursorPosition(0);
  });
  if (!edit->hasFocus()) edit->setCursorPosition(0);
}

class InputRules : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Wheel && takes_value_from_wheel(watched)) {
      auto* control = static_cast<QWidget*>(watched);
      if (QAbstractScrollArea* area = enclosing_scroll_area(control)) {
        auto* we = static_cast<QWheelEvent*>(e);
        QWidget* vp = area->viewport();
        const QPointF pos = vp->mapFromGlobal(we->globalPosition());
        QWheelEvent forwarded(pos, we->globalPosition(), we->pixelDelta(), we->angleDelta(), we->buttons(),
                              we->modifiers(), we->phase(), we->inverted(), we->source());
        QCoreApplication::sendEvent(vp, &forwarded);
      }
      return true;  // the control itself never sees it
    }
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
      QLineEdit* edit = qobject_cast<QLineEdit*>(watched);
      // An editable drop-down hands its focus events to its entry directly.
      if (auto* combo = qobject_cast<QComboBox*>(watched)) edit = combo->lineEdit();
      if (edit) limit_while_typing(edit, e->type() == QEvent::FocusIn);
      // A list popping up over the entry (its own completions) or another
      // window taking the keyboard does not end the typing.
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
      if (edit && e->type() == QEvent::FocusOut && reason != Qt::PopupFocusReason &&
          reason != Qt::ActiveWindowFocusReason)
        edit->setCursorPosition(0);
    }
    if (e->type() == QEvent::Polish)
      if (auto* edit = qobject_cast<QLineEdit*>(watched)) show_start_when_filled(edit);
    return false;
  }
};

}  // namespace

void install_input_rules(QApplication& app) {
  static QPointer<InputRules> rules;
  if (rules) return;
  rules = new InputRules(&app);
  app.installEventFilter(rules);
}

bool too_long(std::initializer_list<FieldText> fields, QWidget* parent) {
  for (const FieldText& f : fields) {
    if (f.text.size() <= f.limit) continue;
    warn(QStringLiteral("提示"),
         QStringLiteral("「%1」过长（最多 %2 个字符），请删减后再保存").arg(f.label).arg(f.limit), parent);
    return true;
  }
  return false;
}

QString area_text(const QPlainTextEdit* edit) {
  QString text = edit->document()->toRawText();
  text.replace(QChar::ParagraphSeparator, u'\n');
  return text;
}

bool entry_too_long(const QWidget* form, QWidget* parent) {
  for (const QLineEdit* edit : form->findChildren<QLineEdit*>()) {
    if (edit->isReadOnly() || edit->text().size() <= MAX_LINE_CHARS) continue;
    if (!edit->property(LIMITED).toBool() && edit->maxLength() != QT_DEFAULT_MAX_LENGTH) continue;
    // An editable drop-down's entry is announced by the drop-down's label.
    const QWidget* named = qobject_cast<const QComboBox*>(edit->parentWidget()) ? edit->parentWidget() : edit;
    const QString label = named->accessibleName().isEmpty() ? named->objectName() : named->accessibleName();
    return too_long({{label, edit->text(), MAX_LINE_CHARS}}, parent);
  }
  return false;
}

}  // namespace ui
