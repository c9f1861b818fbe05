/*
 * Scans the header's role tables for an exact key; an unknown role falls past the loop.
 */
#include "core/users/roles.h"

QString role_label(const QString& role) {
  for (const auto& [key, label] : ROLES)
    if (key == role) return label;
  return role;
}

bool has_perm(const QString& role, const QString& module) {
  for (const auto& [key, modules] : ROLE_PERMISSIONS)
    if (key == role) return modules.contains(module);
  return false;
}
