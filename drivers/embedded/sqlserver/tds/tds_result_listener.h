// The listeners through which the TDS endpoint passes a batch's results on
// to its client (sqlserver_statements.h, BatchListener): the rows of each
// query with their column descriptions, each statement's DONE with its row
// count, and its errors; and the column descriptions alone, as sp_prepare
// gives them.
//
// Threads: belongs to its connection's thread.
#pragma once

#include <cstdint>
#include <optional>

#include "dac/driver.h"
#include "drivers/embedded/sqlserver/sqlserver_session.h"
#include "drivers/embedded/sqlserver/sqlserver_statements.h"
#include "drivers/embedded/sqlserver/tds/tds_response.h"

namespace embedded::sqlserver::tds {

// The result a procedure call by RPC selects for itself at its end (its
// return status and output values) names its first column so: the endpoint
// keeps it rather than send it as rows.
inline constexpr const char* kCallResultColumn = "__rpc_status";

class ResultListener : public BatchListener {
 public:
  // Each statement ends with a DONE of `done_token` (DONE in a batch,
  // DONEINPROC in a procedure); with `call_result`, the procedure call's own
  // result is kept there. Rows are cut to the session's text size.
  ResultListener(Response& out, const Session& session, std::uint8_t done_token,
                 std::optional<dac::Row>* call_result = nullptr);

  // Throws TdsCancelled when the client cancels while rows go out.
  void Rows(ResultSet& result) override;
  void RowsAffected(std::int64_t n) override;
  // Goes on after an error that ends only its statement, as a server does.
  bool StatementFailed(const dac::DriverError& e) override;

  bool Failed() const { return failed_; }

 private:
  std::uint16_t Status(std::uint16_t s) const;
  // The count is valid unless the session set NOCOUNT.
  std::uint16_t Counted() const;

  Response& out_;
  const Session& session_;
  const Collation& collation_;
  std::uint8_t done_token_;
  bool in_transaction_;
  std::optional<dac::Row>* call_result_;
  bool failed_ = false;
};

// Writes the columns of each result and nothing else.
class ColumnsListener : public BatchListener {
 public:
  ColumnsListener(Response& out, const Collation& collation) : out_(out), collation_(collation) {}
  void Rows(ResultSet& result) override;
  void RowsAffected(std::int64_t) override {}
  bool StatementFailed(const dac::DriverError&) override { return false; }

 private:
  Response& out_;
  const Collation& collation_;
};

}  // namespace embedded::sqlserver::tds
