#pragma once
#include <QString>

#include <functional>

// One program per data folder on SQLite, where the database file is the data
// folder's: data/folivra.lock, held with an advisory lock of the system for
// as long as the process runs and removed when it ends. On the database
// server the records are shared and the data folder may be too (a program
// installed on a network share): nothing locks it. Each workstation then
// holds a lock on its local cache folder only, data/cache/folivra-{host}.lock,
// named after the computer so that workstations sharing a data folder never
// wait for each other, while a second program on the same computer does.
// Whatever prunes the cache leaves *.lock files alone.
namespace store {

enum class FolderClaim {
  Claimed,   // this process holds the folder now
  InUse,     // a running process holds it
  ReadOnly,  // the data folder cannot be written
};

// Claims the data folder for this process. The system drops the advisory
// lock of a process that dies, so a lock file that no process holds is left
// by one that can no longer be alive, whatever it says (empty, unreadable,
// written on another computer): it is taken over after `say` has been told
// what is taken over. The lock file is readable by its owner only. Throws
// FileError when the folder or the lock file cannot be made or opened.
// Calling it again while the folder is held returns Claimed.
FolderClaim claim_data_folder(const std::function<void(const QString&)>& say);

// The same for this computer's lock on the cache folder (created when
// missing): a lock left by a program of this computer that ended, crashed
// or lost its power is taken over the same way.
FolderClaim claim_cache_folder(const std::function<void(const QString&)>& say);

// The cache folder, data/cache, and this computer's lock file in it.
QString cache_dir();
QString cache_lock_path();

// Removes the lock file held (of either folder) and lets it go; nothing when
// none is held. Safe to call from a signal handler; the program's every exit
// calls it.
void release_folder_lock();

}  // namespace store
