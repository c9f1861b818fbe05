#pragma once
#include <QString>

// Passwords are stored only as Argon2id hashes (libsodium's string form,
// which starts with "$argon2id$"). A stored value in any other form is an
// older plain value.
namespace store {

QString hash_password(const QString& password);
bool check_password(const QString& password, const QString& stored);
bool is_password_hash(const QString& stored);

// The work factors of new hashes; libsodium's interactive cost by default.
// The test suite lowers them explicitly to keep its many hashes quick.
void set_hash_cost(unsigned long long opslimit, size_t memlimit);

}  // namespace store
