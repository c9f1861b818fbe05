#pragma once
#include <QString>

namespace store {

class Connection;

// The twenty-one CREATE TABLE IF NOT EXISTS statements, in creation order.
extern const char* const SCHEMA;

// The key of the server-side lock (pg_advisory_xact_lock) under which a
// server database is created, upgraded, seeded or filled by a copy: two
// workstations starting together do it one after the other.
inline constexpr qint64 SCHEMA_LOCK_KEY = 0x466f6c6976726100;  // "Folivra"

// Brings a database of an older schema version up to date, once: appends the
// later columns to older tables (detections; medications and followups;
// the void columns of every correctable record), creates the indexes
// that are missing (patient_id of every per-patient table, followups by
// status, due date, patient and tier), then records the version.
void migrate(Connection& conn);

// Creates or upgrades the database and seeds the accounts and the price
// list. Throws DbError; a file or folder it created itself is removed again
// when it fails, so nothing half-made stays behind. On the server all of it
// is one transaction under the program's advisory lock.
void init_db();

}  // namespace store
