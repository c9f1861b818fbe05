/*
 * Checks both forms of stored password that check_password accepts: argon2id hashes and plain
 * values.
 */
#include <gtest/gtest.h>

#include "core/store/passwords.h"
#include "support/temp_home.h"

using namespace store;
using Passwords = TempHome;

TEST_F(Passwords, HashesAreSaltedAndCheckExactly) {
  const QString a = hash_password("580746");
  const QString b = hash_password("580746");
  // Equal passwords get different hashes, so hashes can't be compared directly.
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.startsWith("$argon2id$"));
  EXPECT_TRUE(check_password("580746", a));
  EXPECT_FALSE(check_password("580746 ", a));
  EXPECT_FALSE(check_password("", a));
  EXPECT_TRUE(check_password("密码", hash_password("密码")));
}

TEST_F(Passwords, PlainValuesMatchCharacterForCharacter) {
  EXPECT_TRUE(check_password("secret", "secret"));
  EXPECT_FALSE(check_password("secret ", "secret"));
  EXPECT_FALSE(check_password("Secret", "secret"));
  EXPECT_FALSE(is_password_hash("secret"));
  // An empty stored value matches nothing, not even an empty password.
  EXPECT_FALSE(check_password("", QString()));
  EXPECT_FALSE(check_password("x", "$argon2id$broken"));
}
