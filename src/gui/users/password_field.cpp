/*
 * Masks an entry by giving it a style of its own that answers the password-character hint with an
 * asterisk and leaves other hints to the base style.
 */
#include "gui/users/password_field.h"

#include <QApplication>
#include <QLineEdit>
#include <QProxyStyle>

namespace {

// The application's style, with "*" as the mask of password entries.
class AsteriskStyle : public QProxyStyle {
 public:
  // Given a name, the proxy creates its own base style; given the application's style object, it
  // would take ownership of it.
  AsteriskStyle() : QProxyStyle(QApplication::style()->name()) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

}  // namespace

void mask_with_asterisks(QLineEdit* entry) {
  auto* style = new AsteriskStyle;
  // QWidget::setStyle does not take ownership, so the entry is made the parent and frees the style
  // with itself.
  style->setParent(entry);
  entry->setStyle(style);
  entry->setEchoMode(QLineEdit::Password);
}
