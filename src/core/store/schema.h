#pragma once
#include <QString>

namespace store {

class Connection;

// The CREATE TABLE IF NOT EXISTS statements, in creation order.
extern const char* const SCHEMA;

// Appends the four later columns to an older detections table and creates
// the indexes that are missing (patient_id of every per-patient table,
// followups by status, due date, patient and tier).
void migrate(Connection& conn);

// Creates or upgrades the database file and seeds the accounts and the
// price list. Throws DbError; a file or folder it created itself is removed
// again when it fails, so nothing half-made stays behind.
void init_db();

}  // namespace store
