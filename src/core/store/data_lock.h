#pragma once
#include <QString>

#include <functional>

// One process per data folder: data/folivra.lock, held with an advisory lock
// of the system for as long as the process runs and removed when it ends.
namespace store {

enum class FolderClaim {
  Claimed,   // this process holds the data folder now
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

// Removes the lock file and lets the folder go; nothing when it is not held.
// Safe to call from a signal handler; the program's every exit calls it.
void release_data_folder();

}  // namespace store
