#pragma once
#include <QString>
#include <optional>

#include "core/store/db.h"

// The login accounts: reading, adding, changing and removing them, and the
// rules that keep a super administrator able to reach user management.
namespace users {

inline const QString SUPER_ADMIN = QStringLiteral("super_admin");
inline const QString ACTIVE = QStringLiteral("active");

// Every account (id, login name, name, role, department, status) by id.
store::Records list_accounts();

// The whole account row, or none when no account has the id.
std::optional<store::Record> find_account(qint64 id);

// Whether an account with exactly this login name exists.
bool username_taken(const QString& username);

// The fields the user management form edits.
struct AccountData {
  QString name, role, department, status;
};

// Inserts an account whose password is stored as hash_password(password).
void add_account(const QString& username, const QString& password, const AccountData& data);

// Updates the account's name, role, department and status; its password
// too (as a hash) when `password` is not empty. The login name never changes.
void update_account(qint64 id, const AccountData& data, const QString& password);

void delete_account(qint64 id);

// Whether the account may take `role` and `status`: refused when it is the
// only active super administrator and would stop being one.
bool can_save_account(qint64 id, const QString& role, const QString& status);

// Whether the account may be deleted as far as the super administrators go:
// refused when it is a super administrator and the table holds at most one
// account with that role, whatever the accounts' status, and when it is the
// only active super administrator.
bool can_remove_super_admin(qint64 id);

// A login in three steps, so that the slow one, the password check
// (Argon2id), can run away from the GUI thread and the database:
// the active account with the login name, or none;
std::optional<store::Record> login_account(const QString& username);

// what checking the password typed against the account's stored value found
// (no database is touched: safe on any thread);
struct PasswordCheck {
  bool matched = false;
  QString rehashed;  // a password matched in the clear, hashed to replace it
};
PasswordCheck check_login_password(const QString& stored, const QString& password);

// and the account logged in after a match: a password stored in the clear
// is replaced by its hash, in the database and in the returned row.
store::Record accept_login(store::Record account, const PasswordCheck& check);

}  // namespace users
