// The account rules without a display: who may stop being or be deleted as
// a super administrator, and logging in.
#include <gtest/gtest.h>

#include "core/store/db.h"
#include "core/store/passwords.h"
#include "core/users/accounts.h"
#include "support/temp_home.h"

namespace {

// The two store helpers and the users functions work on the same database, so a test can set up a
// state in SQL, ask the account rules about it and read the result back in SQL.
struct Accounts : SeededHome {
  // Makes the seeded admin the given kind of super administrator and adds
  // further ones with the given statuses; every other account is a doctor.
  qint64 arrange(const char* admin_status, std::initializer_list<const char*> others) {
    // Any super administrator left among the other accounts would count as a further one and spoil
    // the case, so they are turned into doctors before the wanted ones are inserted.
    store::execute("UPDATE users SET role='doctor' WHERE username<>'admin'");
    store::execute("UPDATE users SET role='super_admin', status=? WHERE username='admin'", {admin_status});
    // Numbers the added accounts root1, root2 and so on; the shared prefix is what lets the test
    // delete them again by pattern.
    int n = 0;
    for (const char* status : others)
      store::execute(
          "INSERT INTO users (username, password, name, role, status) VALUES (?, 'x', '备用', "
          "'super_admin', ?)",
          {QString("root%1").arg(++n), status});
    return *store::query("SELECT id FROM users WHERE username='admin'").front().integer("id");
  }
};

// The expected values spell out two rules. Demoting or disabling is refused when it would take
// away the last active super administrator; deleting is refused then too, and also when no other
// super administrator exists at all. So the lone disabled one may be demoted but not deleted,
// while with both disabled everything is allowed.
TEST_F(Accounts, SuperAdministratorRules) {
  struct Case {
    const char* what;
    const char* admin_status;
    std::initializer_list<const char*> others;
    bool may_delete;
    bool may_demote;  // change the role to doctor
    // Saving with the role unchanged and the status set to disabled.
    bool may_disable;
  };
  const Case cases[] = {
      {"the only one, active", "active", {}, false, false, false},
      {"the only one, disabled", "disabled", {}, false, true, true},
      {"another, disabled", "active", {"disabled"}, false, false, false},
      {"another, active", "active", {"active"}, true, true, true},
      {"itself disabled, another active", "disabled", {"active"}, true, true, true},
      {"both disabled", "disabled", {"disabled"}, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, the root1 of the case before would stay behind as a doctor and the next insert
    // would use the same username again.
    store::execute("DELETE FROM users WHERE username LIKE 'root%'");
    const qint64 admin = arrange(c.admin_status, c.others);
    EXPECT_EQ(users::can_remove_super_admin(admin), c.may_delete);
    EXPECT_EQ(users::can_save_account(admin, "doctor", "active"), c.may_demote);
    EXPECT_EQ(users::can_save_account(admin, "super_admin", "disabled"), c.may_disable);
    // Holds in each case, also where the account is disabled at the moment: making it active takes
    // no super administrator away.
    EXPECT_TRUE(users::can_save_account(admin, "super_admin", "active"));
  }
  // Accounts of other roles are never held back by the rule.
  const qint64 doctor = *store::query("SELECT id FROM users WHERE username='doctor'").front().integer("id");
  EXPECT_TRUE(users::can_remove_super_admin(doctor));
  EXPECT_TRUE(users::can_save_account(doctor, "nurse", "disabled"));
}

// Follows one account through its life, reading it back after each step.
TEST_F(Accounts, AddUpdateAndDelete) {
  users::add_account("zhang", "pw1", {"张三", "nurse", "皮肤科", "active"});
  EXPECT_TRUE(users::username_taken("zhang"));
  // A mere beginning of an existing username does not count as taken.
  EXPECT_FALSE(users::username_taken("zhan"));
  const qint64 id = *store::query("SELECT id FROM users WHERE username='zhang'").front().integer("id");
  std::optional<store::Record> r = users::find_account(id);
  ASSERT_TRUE(r);
  EXPECT_TRUE(store::check_password("pw1", r->text("password")));
  EXPECT_EQ(r->text("department"), "皮肤科");

  users::update_account(id, {"张三丰", "doctor", "", "disabled"}, "");
  r = users::find_account(id);
  EXPECT_EQ(r->text("name"), "张三丰");
  EXPECT_EQ(r->text("status"), "disabled");
  EXPECT_TRUE(store::check_password("pw1", r->text("password")));  // an empty entry keeps the password
  users::update_account(id, {"张三丰", "doctor", "", "active"}, "pw2");
  EXPECT_TRUE(store::check_password("pw2", users::find_account(id)->text("password")));

  users::delete_account(id);
  EXPECT_FALSE(users::find_account(id));
}

// The three steps of a login, as the login window takes them.
std::optional<store::Record> log_in(const QString& username, const QString& password) {
  // Yields nothing for an unknown username and for a disabled account, so neither gets as far as
  // the password check.
  const std::optional<store::Record> account = users::login_account(username);
  if (!account) return std::nullopt;
  const users::PasswordCheck check = users::check_login_password(account->text("password"), password);
  if (!check.matched) return std::nullopt;
  // The returned record carries the password as it is stored after the login, which may differ
  // from the one in account when that was plain text.
  return users::accept_login(*account, check);
}

TEST_F(Accounts, LoginRehashesAPasswordInTheClear) {
  users::add_account("li", "secret", {"李四", "doctor", "", "active"});
  EXPECT_FALSE(log_in("li", "wrong"));
  EXPECT_FALSE(log_in("nobody", "secret"));
  const std::optional<store::Record> hashed = log_in("li", "secret");
  ASSERT_TRUE(hashed);
  EXPECT_EQ(hashed->text("password"),
            store::query("SELECT password FROM users WHERE username='li'").front().text("password"));

  // Puts plain text where a hash belongs, to reach the branch that replaces it at login.
  store::execute("UPDATE users SET password='plain' WHERE username='li'");
  // The trailing blank counts: a plain password is compared exactly. This failed try comes first,
  // so the login after it still finds the plain text.
  EXPECT_FALSE(log_in("li", "plain "));
  const std::optional<store::Record> user = log_in("li", "plain");
  ASSERT_TRUE(user);
  EXPECT_TRUE(store::is_password_hash(user->text("password")));
  // The record handed to the caller and the row must hold the same hash, or the caller would go on
  // with an outdated one.
  EXPECT_EQ(store::query("SELECT password FROM users WHERE username='li'").front().text("password"),
            user->text("password"));

  store::execute("UPDATE users SET status='disabled' WHERE username='li'");
  EXPECT_FALSE(users::login_account("li"));
}

}  // namespace
