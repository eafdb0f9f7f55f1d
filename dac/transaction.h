// A transaction on a dac::Connection, scoped to a block: the constructor
// starts it, Commit ends it, and the destructor rolls it back unless it was
// committed, whichever exception leaves the block. A guard for code that
// opens a transaction of its own; DAConnection's StartTransaction, Commit and
// Rollback stay for callers that manage one themselves.
//
// Threads: used on the thread that uses its connection.
#pragma once

#include "dac/driver.h"

namespace dac {

class Transaction {
 public:
  // Starts a transaction on `connection`, which must outlive the guard.
  // Throws what StartTransaction throws (UsageError when one is open).
  explicit Transaction(Connection& connection);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // Rolls back unless committed or rolled back; a rollback that fails is
  // left to the server, which ends the transaction with the connection.
  ~Transaction() noexcept;

  // Commits. A statement run inside may have ended the transaction already
  // (one that commits or rolls back on the server): then there is nothing
  // left to commit. Throws DriverError when the server refuses; the
  // destructor then still rolls back.
  void Commit();
  // Rolls back now rather than at the end of the block.
  void Rollback();

 private:
  Connection& connection_;
  bool open_ = true;
};

}  // namespace dac
