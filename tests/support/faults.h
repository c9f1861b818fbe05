#pragma once
#include <QString>
#include <memory>

// Faults a test brings about on whichever engine the test runs: a table that
// refuses a kind of write with a message, and a database locked by another
// connection.

// Every `event` ("INSERT", "UPDATE" or "DELETE") on `table` fails with
// `message` from now on: a SQLite trigger that raises, or on the server a
// trigger function that raises.
void refuse_writes(const QString& table, const QString& event, const QString& message);

// Holds the write lock of the whole database from another connection for as
// long as it lives: SQLite's exclusive lock on the file, or on the server
// every program table locked in ACCESS EXCLUSIVE mode. A statement of the
// program then waits for the busy timeout (the server's lock_timeout) and
// fails.
class HeldLock {
 public:
  HeldLock();
  ~HeldLock();
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
