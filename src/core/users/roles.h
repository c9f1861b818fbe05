#pragma once
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// The four roles, their labels, and the work modules each may use.
inline const std::vector<std::pair<QString, QString>> ROLES = {
    {QStringLiteral("super_admin"), QStringLiteral("超级管理员")},
    {QStringLiteral("director"), QStringLiteral("科室主任")},
    {QStringLiteral("doctor"), QStringLiteral("执业医生")},
    {QStringLiteral("nurse"), QStringLiteral("护士/理疗师")},
};

inline const std::vector<std::pair<QString, QStringList>> ROLE_PERMISSIONS = {
    {QStringLiteral("super_admin"),
     {"archive", "detection", "plan", "followup", "efficacy", "medication", "patient", "qc", "stats", "research",
      "revenue", "admin", "dict"}},
    {QStringLiteral("director"),
     {"archive", "detection", "plan", "followup", "efficacy", "medication", "patient", "qc", "stats", "research",
      "revenue", "admin", "dict"}},
    {QStringLiteral("doctor"),
     {"archive", "detection", "plan", "followup", "efficacy", "medication", "patient", "dict"}},
    {QStringLiteral("nurse"), {"archive", "detection", "followup", "medication", "patient", "revenue", "dict"}},
};

// The role's label, or the key itself when it is not a known role.
QString role_label(const QString& role);
// Whether the role's module list holds the module; unknown roles have none.
bool has_perm(const QString& role, const QString& module);
