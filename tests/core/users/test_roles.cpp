/*
 * Checks that role_label turns a role key into its display text and that has_perm grants a role
 * its modules. An unknown or empty role is its own label and is refused even the archive, which
 * each role listed in ROLES may use.
 */
#include <gtest/gtest.h>

#include "core/users/roles.h"

TEST(Roles, LabelsAndPermissions) {
  EXPECT_EQ(role_label("nurse"), "护士/理疗师");
  EXPECT_EQ(role_label("super_admin"), "超级管理员");
  EXPECT_EQ(role_label("guest"), "guest");
  EXPECT_EQ(role_label(""), "");
  struct Case {
    const char* role;
    const char* module;
    bool granted;
  } cases[] = {
      {"nurse", "plan", false},         {"nurse", "efficacy", false},
      {"nurse", "revenue", true},       {"nurse", "dict", true},
      {"doctor", "revenue", false},     {"doctor", "plan", true},
      {"director", "admin", true},      {"super_admin", "qc", true},
      {"director", "knowledge", false}, {"super_admin", "knowledge", false},
      {"guest", "archive", false},      {"", "archive", false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_perm(c.role, c.module), c.granted) << c.role << " " << c.module;
  // Every role may use the archive, the first panel after login.
  for (const auto& [key, label] : ROLES) EXPECT_TRUE(has_perm(key, "archive")) << key.toStdString();
}
