#pragma once
#include <QString>
#include <optional>

#include "core/store/db.h"

namespace store {

// Writes one operation-log entry for the user (or "system" when there is
// none). Never fails towards its caller.
void log_action(const std::optional<Record>& user, const QString& action, const QString& target = {},
                const QString& detail = {});

}  // namespace store
