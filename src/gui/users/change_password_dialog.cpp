/*
 * Shows a modal form with three masked entries through which the account in user_ gets a new
 * password. The constructor builds the form and ties the confirm button to submit(), which passes
 * the entries to users::change_own_password and turns the outcome into a message box. The button
 * closes the dialog only when submit() returns true, so after a refusal or a database error the
 * form stays open with its text for another try.
 */
#include "gui/users/change_password_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/users/own_password.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"
#include "gui/users/password_field.h"

ChangePasswordDialog::ChangePasswordDialog(const store::Record& user, QWidget* owner) : QDialog(owner), user_(user) {
  setObjectName(QStringLiteral("change_password"));
  setWindowTitle(QStringLiteral("修改密码"));
  setModal(true);
  setStyleSheet(QStringLiteral("#change_password { background: %1; }").arg(QLatin1String(ui::BG)));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 14, 16, 14);
  col->setSpacing(4);
  col->addWidget(
      ui::text_label(this, QStringLiteral("修改本人登录密码（账号：%1）").arg(user.text(QStringLiteral("username"))),
                     ui::font(11, true), ui::TEXT));
  col->addSpacing(6);
  // Appends a caption and its entry to the column, so the order of the three calls below is the
  // order on screen.
  auto entry = [&](const QString& label, const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QLatin1String(name));
    e->setMaxLength(500);
    mask_with_asterisks(e);
    col->addWidget(ui::labelled(ui::text_label(this, label, ui::font(9), ui::TEXT), e));
    col->addWidget(e);
    col->addSpacing(4);
    return e;
  };
  old_ = entry(QStringLiteral("原密码"), "old_password");
  new_ = entry(QStringLiteral("新密码"), "new_password");
  repeat_ = entry(QStringLiteral("再次输入新密码"), "repeat_password");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  QPushButton* ok = ui::btn_primary(this, QStringLiteral("确定"), [this] {
    if (submit()) accept();
  });
  ok->setObjectName(QStringLiteral("btn_change_password"));
  // As the default button it also answers Enter pressed in one of the entries.
  ok->setDefault(true);
  QPushButton* cancel = ui::btn_ghost(this, QStringLiteral("取消"), [this] { reject(); });
  cancel->setObjectName(QStringLiteral("btn_cancel"));
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  col->addLayout(buttons);
  // The height comes from the layout's size hint, so this has to follow the last widget added.
  ui::center_window(this, 360, sizeHint().height());
  old_->setFocus();
}

bool ChangePasswordDialog::submit() {
  // This start value never reaches the switch: the call either overwrites it or throws, and a
  // DbError returns from the handler.
  users::PasswordChange outcome = users::PasswordChange::NoAccount;
  try {
    // The texts go over untrimmed, so a space typed at either end is handed on as part of the
    // password.
    outcome = users::change_own_password(user_, old_->text(), new_->text(), repeat_->text());
  } catch (const store::DbError& e) {
    ui::warn(QStringLiteral("数据库错误"), QStringLiteral("密码未能修改：") + QString::fromUtf8(e.what()), this);
    return false;
  }
  switch (outcome) {
    case users::PasswordChange::Changed:
      ui::info(QStringLiteral("修改成功"), QStringLiteral("密码已修改，下次登录请使用新密码"), this);
      return true;
    case users::PasswordChange::WrongOld:
      ui::warn(QStringLiteral("提示"), QStringLiteral("原密码不正确"), this);
      // With the wrong text selected, the next typing replaces it.
      old_->selectAll();
      old_->setFocus();
      return false;
    case users::PasswordChange::EmptyNew:
      ui::warn(QStringLiteral("必填"), QStringLiteral("请输入新密码"), this);
      new_->setFocus();
      return false;
    case users::PasswordChange::Mismatch:
      ui::warn(QStringLiteral("提示"), QStringLiteral("两次输入的新密码不一致"), this);
      repeat_->selectAll();
      repeat_->setFocus();
      return false;
    case users::PasswordChange::NoAccount:
      ui::warn(QStringLiteral("提示"), QStringLiteral("当前账号已不存在"), this);
      return false;
  }
  return false;
}
