#pragma once
#include <QString>

// Copies the database into data/backups. The SQLite file with SQLite's
// online backup API (store::backup_to): checked, synced, keeping its times
// and permission bits. The server's database with pg_dump in its custom
// format under the same name, checked with pg_restore --list; a missing
// pg_dump is said as such.
struct BackupResult {
  enum Outcome { Done, NoDatabase, Failed } outcome;
  QString path;   // the copy, when done
  QString error;  // the system's error text, when failed
};
BackupResult backup_database();

// "hair_management_20240307_090503.db" for the clock's current time.
QString backup_file_name();
