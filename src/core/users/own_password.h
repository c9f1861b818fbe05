#pragma once
#include <QString>
#include <optional>

#include "core/store/db.h"

// A logged-in user changing the account's own password: the old one is
// checked, the new one typed twice, stored as the same hash as the user
// management's, and logged (without any password).
namespace users {

enum class PasswordChange {
  Changed,
  WrongOld,   // the old password does not match the stored one
  EmptyNew,   // the new password is empty
  Mismatch,   // the two new entries differ
  NoAccount,  // the account no longer exists
};

// Checks and stores; the log entry "修改密码" / "用户" / "{login name}" is
// written only when the password was changed.
PasswordChange change_own_password(const store::Record& user, const QString& old_password, const QString& new_password,
                                   const QString& repeated);

}  // namespace users
