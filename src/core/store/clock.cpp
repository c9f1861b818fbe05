/*
 * Picks the current time from the first source that is set: a fixed time, then the server's time
 * carried forward by a monotonic timer, then the workstation's clock. The formatted stamps all go
 * through that choice, so fixing the time or setting the server's shifts them together. The three
 * settings are plain globals without a lock.
 */
#include "core/store/clock.h"

#include <QElapsedTimer>

namespace store {
namespace {

std::optional<QDateTime> fixed_time;
std::function<QDateTime()> workstation_clock;

// The server's time when the connection was opened, and the monotonic
// clock started at that moment.
struct ServerTime {
  qint64 at_ms = 0;
  QElapsedTimer since;
};
std::optional<ServerTime> server_time;

}  // namespace

QDateTime workstation_time() { return workstation_clock ? workstation_clock() : QDateTime::currentDateTime(); }
void set_workstation_clock(std::function<QDateTime()> clock) { workstation_clock = std::move(clock); }

void set_server_time(std::optional<qint64> server_ms) {
  if (!server_ms) {
    server_time.reset();
    return;
  }
  server_time.emplace();
  server_time->at_ms = *server_ms;
  server_time->since.start();
}

bool follows_server() { return server_time.has_value(); }

QDateTime current_time() {
  if (fixed_time) return *fixed_time;
  // An at_ms of 1,000,000 with 250 ms elapsed gives 1,000,250, whatever the workstation's clock
  // did meanwhile.
  if (server_time) return QDateTime::fromMSecsSinceEpoch(server_time->at_ms + server_time->since.elapsed());
  return workstation_time();
}
void set_fixed_time(std::optional<QDateTime> t) { fixed_time = std::move(t); }

QString today() { return current_time().toString(QStringLiteral("yyyy-MM-dd")); }
QString now() { return current_time().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }
QString compact_stamp() { return current_time().toString(QStringLiteral("yyyyMMddHHmmss")); }
QString gen_patient_no() { return QStringLiteral("M") + compact_stamp(); }

}  // namespace store
