/*
 * Checks in a fixed order and returns at the first failure, so a wrong old password is reported
 * before anything about the new one; the hash is written only after every check, and the log entry
 * after that.
 */
#include "core/users/own_password.h"

#include "core/store/oplog.h"
#include "core/store/passwords.h"

namespace users {

PasswordChange change_own_password(const store::Record& user, const QString& old_password, const QString& new_password,
                                   const QString& repeated) {
  const std::optional<qint64> id = user.integer(QStringLiteral("id"));
  // A user record without an id ends as NoAccount without a query. The password is read afresh,
  // not taken from that record.
  const store::Records rows =
      id ? store::query(QStringLiteral("SELECT username, password FROM users WHERE id = ?"), {*id}) : store::Records{};
  if (rows.empty()) return PasswordChange::NoAccount;
  if (!store::check_password(old_password, rows.front().text(QStringLiteral("password"))))
    return PasswordChange::WrongOld;
  // The rule of the user management: any password that is not empty.
  if (new_password.isEmpty()) return PasswordChange::EmptyNew;
  if (new_password != repeated) return PasswordChange::Mismatch;
  store::execute(QStringLiteral("UPDATE users SET password = ? WHERE id = ?"),
                 {store::hash_password(new_password), *id});
  store::log_action(user, QStringLiteral("修改密码"), QStringLiteral("用户"),
                    rows.front().text(QStringLiteral("username")));
  return PasswordChange::Changed;
}

}  // namespace users
