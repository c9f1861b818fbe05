/*
 * Reads and writes the users table and decides whether a change would leave it without an active
 * super administrator. The two can_ checks only answer: update_account and delete_account run
 * their statements without asking them, so the caller has to ask first. A login passes through
 * login_account, check_login_password and accept_login in that order, handing on first the row and
 * then the PasswordCheck.
 */
#include "core/users/accounts.h"

#include "core/store/passwords.h"

namespace users {

namespace {

// Yes when the account is the only one left that can log in as super
// administrator: without it nobody could reach user management again.
bool last_active_super_admin(qint64 id) {
  // Two scalar subqueries without an outer FROM give exactly one row, so front() is valid even for
  // an unknown id, where self is 0 and the answer no.
  const store::Records rows = store::query(
      QStringLiteral("SELECT (SELECT COUNT(*) FROM users WHERE id = ? AND role = ? AND status = ?) AS self, "
                     "(SELECT COUNT(*) FROM users WHERE id <> ? AND role = ? AND status = ?) AS others"),
      {id, SUPER_ADMIN, ACTIVE, id, SUPER_ADMIN, ACTIVE});
  return rows.front().integer(QStringLiteral("self")).value_or(0) > 0 &&
         rows.front().integer(QStringLiteral("others")).value_or(0) == 0;
}

}  // namespace

store::Records list_accounts() {
  return store::query(QStringLiteral("SELECT id, username, name, role, department, status FROM users ORDER BY id"));
}

std::optional<store::Record> find_account(qint64 id) {
  const store::Records rows = store::query(QStringLiteral("SELECT * FROM users WHERE id = ?"), {id});
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

bool username_taken(const QString& username) {
  return !store::query(QStringLiteral("SELECT id FROM users WHERE username = ?"), {username}).empty();
}

void add_account(const QString& username, const QString& password, const AccountData& data) {
  store::execute(QStringLiteral("INSERT INTO users (username, password, name, role, department, status) "
                                "VALUES (?, ?, ?, ?, ?, ?)"),
                 {username, store::hash_password(password), data.name, data.role, data.department, data.status});
}

void update_account(qint64 id, const AccountData& data, const QString& password) {
  if (password.isEmpty())
    store::execute(QStringLiteral("UPDATE users SET name = ?, role = ?, department = ?, status = ? WHERE id = ?"),
                   {data.name, data.role, data.department, data.status, id});
  else
    store::execute(
        QStringLiteral("UPDATE users SET name = ?, role = ?, department = ?, status = ?, password = ? WHERE id = ?"),
        {data.name, data.role, data.department, data.status, store::hash_password(password), id});
}

void delete_account(qint64 id) { store::execute(QStringLiteral("DELETE FROM users WHERE id = ?"), {id}); }

bool can_save_account(qint64 id, const QString& role, const QString& status) {
  // With account 1 the only active super administrator, saving it as doctor finds self 1 and
  // others 0 and is refused; saving it as super_admin and active passes without a query.
  return (role == SUPER_ADMIN && status == ACTIVE) || !last_active_super_admin(id);
}

bool can_remove_super_admin(qint64 id) {
  const std::optional<store::Record> account = find_account(id);
  if (account && account->text(QStringLiteral("role")) == SUPER_ADMIN &&
      store::query(QStringLiteral("SELECT COUNT(*) AS n FROM users WHERE role = ?"), {SUPER_ADMIN})
              .front()
              .integer(QStringLiteral("n"))
              .value_or(0) <= 1)
    return false;
  // Still needed with two super administrators: if one is active and one not, removing the active
  // one finds others 0 and is refused, while the inactive one has self 0 and may go.
  return !last_active_super_admin(id);
}

std::optional<store::Record> login_account(const QString& username) {
  const store::Records rows =
      store::query(QStringLiteral("SELECT * FROM users WHERE username = ? AND status = 'active'"), {username});
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

PasswordCheck check_login_password(const QString& stored, const QString& password) {
  PasswordCheck out;
  out.matched = store::check_password(password, stored);
  // Hashed here because this step has the clear password and may be slow; rehashed stays empty
  // otherwise, which tells accept_login to write nothing.
  if (out.matched && !store::is_password_hash(stored)) out.rehashed = store::hash_password(password);
  return out;
}

store::Record accept_login(store::Record account, const PasswordCheck& check) {
  if (!check.rehashed.isEmpty()) {
    store::execute(QStringLiteral("UPDATE users SET password = ? WHERE id = ?"),
                   {check.rehashed, account.value(QStringLiteral("id"))});
    account.set(QStringLiteral("password"), check.rehashed);
  }
  return account;
}

}  // namespace users
