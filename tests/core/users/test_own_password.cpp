// A user changing the account's own password.
#include <gtest/gtest.h>

#include "core/store/db.h"
#include "core/store/passwords.h"
#include "core/users/own_password.h"
#include "support/temp_home.h"

using users::PasswordChange;

namespace {

// Reads the state that a password change touches, the users row and the operation log, straight
// from the database, so the checks do not depend on the record passed to the function.
class OwnPassword : public SeededHome {
 protected:
  static store::Record account(const QString& username) {
    return store::query(QStringLiteral("SELECT * FROM users WHERE username = ?"), {username}).at(0);
  }
  // Counts the entries of this one action, so log rows of other actions do not disturb the result.
  static qint64 log_rows() {
    return store::query_integers(QStringLiteral("SELECT COUNT(*) FROM operation_logs WHERE action = '修改密码'"))
        .front();
  }
};

}  // namespace

// The refusals run first against the untouched account, then the one change that succeeds, then a
// call for an account that is gone; each part relies on the state left by the one before.
TEST_F(OwnPassword, RefusesWithoutChangingAnythingAndChangesWhenAllHolds) {
  // Read once and passed to each call below, so after the change it still holds the old hash and
  // after the deletion it outlives its row.
  const store::Record nurse = account(QStringLiteral("nurse"));
  const QString before = nurse.text(QStringLiteral("password"));
  // In the EmptyNew row both new entries are empty and therefore equal, which shows that equal
  // entries alone are not enough.
  const struct {
    const char *old_pw, *new_pw, *repeated;
    PasswordChange expected;
  } refusals[] = {
      {"wrong", "neu-1", "neu-1", PasswordChange::WrongOld},
      {"", "neu-1", "neu-1", PasswordChange::WrongOld},
      {"580746", "", "", PasswordChange::EmptyNew},
      {"580746", "neu-1", "neu-2", PasswordChange::Mismatch},
  };
  for (const auto& r : refusals)
    EXPECT_EQ(users::change_own_password(nurse, QString::fromUtf8(r.old_pw), QString::fromUtf8(r.new_pw),
                                         QString::fromUtf8(r.repeated)),
              r.expected)
        << r.old_pw << "/" << r.new_pw;
  // Compared after all four refusals together: a write by any one of them would show here or in
  // the log count.
  EXPECT_EQ(account(QStringLiteral("nurse")).text(QStringLiteral("password")), before);
  EXPECT_EQ(log_rows(), 0);

  EXPECT_EQ(users::change_own_password(nurse, QStringLiteral("580746"), QStringLiteral(" 新 密码 "),
                                       QStringLiteral(" 新 密码 ")),
            PasswordChange::Changed);
  const QString stored = account(QStringLiteral("nurse")).text(QStringLiteral("password"));
  EXPECT_TRUE(store::is_password_hash(stored));
  EXPECT_TRUE(store::check_password(QStringLiteral(" 新 密码 "), stored));  // as typed, blanks included
  EXPECT_FALSE(store::check_password(QStringLiteral("580746"), stored));
  // The other accounts keep theirs.
  EXPECT_TRUE(store::check_password(QStringLiteral("580746"), account(QStringLiteral("doctor")).text("password")));
  const store::Record log =
      store::query(QStringLiteral("SELECT * FROM operation_logs WHERE action = '修改密码'")).at(0);
  EXPECT_EQ(log.text(QStringLiteral("username")), QStringLiteral("nurse"));
  EXPECT_EQ(log.text(QStringLiteral("detail")), QStringLiteral("nurse"));
  // The log entry names the account and must not carry any part of the new password.
  EXPECT_FALSE(log.text(QStringLiteral("detail")).contains(QStringLiteral("新")));

  // The record in hand looks complete, but its row is gone: the answer has to come from the
  // database, hence NoAccount.
  store::execute(QStringLiteral("DELETE FROM users WHERE username = 'nurse'"));
  EXPECT_EQ(users::change_own_password(nurse, QStringLiteral(" 新 密码 "), QStringLiteral("x"), QStringLiteral("x")),
            PasswordChange::NoAccount);
}
