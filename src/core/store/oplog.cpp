/*
 * Appends rows to operation_logs and reads the newest back; a failed write ends here, so the
 * caller's finished action still counts.
 */
#include "core/store/oplog.h"

#include <cstdio>

#include "core/store/clock.h"

namespace store {

void log_action(const std::optional<Record>& user, const QString& action, const QString& target,
                const QString& detail) {
  try {
    // Stays invalid without a user, so user_id is then NULL beside the name "system".
    QVariant uid;
    QString uname = QStringLiteral("system");
    if (user) {
      uid = user->value(QStringLiteral("id"));
      uname = user->text(QStringLiteral("username"));
    }
    execute(QStringLiteral("INSERT INTO operation_logs (user_id, username, action, target, detail, ts) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {uid, uname, action, target, detail, now()});
  } catch (const std::exception& e) {
    // The log is a record, not a gate: the caller's action has happened.
    std::fprintf(stderr, "operation log not written: %s\n", e.what());
  } catch (...) {
  }
}

Records recent_actions() {
  // Ordered by id, not ts: entries with the same ts keep a definite order.
  return query(
      QStringLiteral("SELECT ts, username, action, target, detail FROM operation_logs ORDER BY id DESC LIMIT 500"));
}

}  // namespace store
