#pragma once
#include <QString>
#include <optional>

#include "core/store/db.h"

namespace store {

// Writes one operation-log entry for the user (or "system" when there is
// none). Never fails towards its caller.
void log_action(const std::optional<Record>& user, const QString& action, const QString& target = {},
                const QString& detail = {});

// Time, user name, action, target and detail of the latest 500 entries,
// newest first: what the log viewer shows.
Records recent_actions();

}  // namespace store
