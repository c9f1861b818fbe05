#pragma once
#include <QByteArray>
#include <QString>
#include <stdexcept>

// Durable file writes: what the program reports as written is on the disk.
namespace store {

// A file that could not be written; carries the system's reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Replaces `path` with `bytes`: a temporary file in the same folder is
// written, flushed and checked, synced, renamed over the old file, and the
// folder is synced. A new file is readable by its owner only. On any failure
// the old file stays as it was and FileError is thrown.
void write_file_durably(const QString& path, const QByteArray& bytes);

// Syncs a written file, or a folder's entries after a rename or a new file,
// to the disk. Throws FileError when the system refuses.
void sync_to_disk(const QString& path);

}  // namespace store
