#pragma once
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

// The one clock every "current time" reads; tests may fix it.
//
// On SQLite it is the workstation's own clock. On the database server every
// workstation stamps by the server's clock, so that records made at two
// desks sort by when they were made and "today" turns at the same moment
// everywhere: the server's time is read once when the connection is opened
// (and again whenever it is opened anew) and carried forward on the
// workstation's monotonic clock, which a change of the workstation's own
// clock does not move. Asking the server at every stamp would cost a round
// trip per stamp, several per save.
namespace store {

QDateTime current_time();
void set_fixed_time(std::optional<QDateTime> t);

QString today();           // 2024-03-07
QString now();             // 2024-03-07 09:05:03
QString gen_patient_no();  // M20240307090503
QString compact_stamp();   // 20240307090503, for archive file names

// The workstation's own clock (the system's, unless a test replaced it with
// one that is wrong, as a workstation's may be).
QDateTime workstation_time();
void set_workstation_clock(std::function<QDateTime()> clock);

// Called by the server connection when it is opened: the server's time now,
// in milliseconds since the epoch (what it answered plus half the round trip
// that asked). std::nullopt (the connection closed) goes back to the
// workstation's clock.
void set_server_time(std::optional<qint64> server_ms);
// Whether the clock now follows the server's.
bool follows_server();

}  // namespace store
