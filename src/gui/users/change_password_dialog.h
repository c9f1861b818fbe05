#pragma once
#include <QDialog>

#include "core/store/db.h"

class QLineEdit;

// "修改密码": the logged-in user changes the account's own password: the
// old one, the new one twice. Every refusal is a warning and the dialog
// stays open; a change closes it with an information box.
class ChangePasswordDialog : public QDialog {
  Q_OBJECT
 public:
  ChangePasswordDialog(const store::Record& user, QWidget* owner);
  // "确定": checks and stores; true when the password was changed.
  bool submit();

 private:
  store::Record user_;
  QLineEdit* old_ = nullptr;
  QLineEdit* new_ = nullptr;
  QLineEdit* repeat_ = nullptr;
};
