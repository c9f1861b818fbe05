/*
 * Hashes and checks passwords with libsodium. The string form carries its own salt and cost, so
 * set_hash_cost() changes later hashes only and earlier ones still verify.
 */
#include "core/store/passwords.h"

#include <sodium.h>

#include <stdexcept>

namespace store {
namespace {

// Read and written without a lock: set them before other threads hash.
unsigned long long g_ops = crypto_pwhash_OPSLIMIT_INTERACTIVE;
size_t g_mem = crypto_pwhash_MEMLIMIT_INTERACTIVE;

void ensure_sodium() {
  // sodium_init() returns 1 when it has already run, hence >= 0.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace

void set_hash_cost(unsigned long long opslimit, size_t memlimit) {
  g_ops = opslimit;
  g_mem = memlimit;
}

bool is_password_hash(const QString& stored) { return stored.startsWith(QLatin1String(crypto_pwhash_STRPREFIX)); }

QString hash_password(const QString& password) {
  ensure_sodium();
  const QByteArray pw = password.toUtf8();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, pw.constData(), pw.size(), g_ops, g_mem) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  return QString::fromLatin1(out);
}

bool check_password(const QString& password, const QString& stored) {
  // Qt compares a null and an empty QString as equal; without isNull() an empty password would
  // match a missing one.
  if (!is_password_hash(stored)) return !stored.isNull() && stored == password;
  ensure_sodium();
  const QByteArray pw = password.toUtf8();
  const QByteArray h = stored.toLatin1();
  return crypto_pwhash_str_verify(h.constData(), pw.constData(), pw.size()) == 0;
}

}  // namespace store
