#pragma once
#include <gtest/gtest.h>
#include <QString>
#include <QTemporaryDir>

// Gives each test its own empty data folder through FOLIVRA_HOME and the
// cheapest password-hash cost, and unfixes the clock afterwards.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  QString home() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
};

// The same, with the database already created and seeded.
class SeededHome : public TempHome {
 protected:
  void SetUp() override;
};
