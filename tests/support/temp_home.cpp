#include "support/temp_home.h"

#include <sodium.h>

#include "core/store/clock.h"
#include "core/store/passwords.h"
#include "core/store/schema.h"

void TempHome::SetUp() {
  ASSERT_TRUE(dir_.isValid());
  qputenv("FOLIVRA_HOME", dir_.path().toLocal8Bit());
  store::set_hash_cost(crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN);
}

void TempHome::TearDown() {
  store::set_fixed_time(std::nullopt);
  qunsetenv("FOLIVRA_HOME");
}

void SeededHome::SetUp() {
  TempHome::SetUp();
  store::init_db();
}
