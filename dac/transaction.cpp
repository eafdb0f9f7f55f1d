#include "dac/transaction.h"

namespace dac {

Transaction::Transaction(Connection& connection) : connection_(connection) { connection_.StartTransaction(); }

Transaction::~Transaction() noexcept {
  if (!open_) return;
  try {
    if (connection_.InTransaction()) connection_.Rollback();
  } catch (...) {
    // The server rolls back what its connection leaves unfinished.
  }
}

void Transaction::Commit() {
  if (connection_.InTransaction()) connection_.Commit();
  open_ = false;
}

void Transaction::Rollback() {
  if (connection_.InTransaction()) connection_.Rollback();
  open_ = false;
}

}  // namespace dac
