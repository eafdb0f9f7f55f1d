// Runs T-SQL batches on an embedded SQL Server session: splits the batch into
// statements (sqlserver_batch.h) and hands each to the handler of its kind.
// Handlers translate what SQLite can run as it is (SELECT, UPDATE, DELETE)
// and carry out the rest themselves against the instance's catalogue (CREATE
// TABLE with its declared types and defaults, ALTER TABLE ... ADD DEFAULT,
// INSERT through the table writer, CREATE DATABASE with its data file, ALTER
// DATABASE ... SET RECOVERY, USE, SET, IF, WHILE, DECLARE, RETURN,
// transactions, logins and users, procedures and functions
// (sqlserver_module_statements.h), and the procedures for server roles,
// database roles, the database owner, statistics and application locks, whose
// return value EXEC @v = ... keeps, as it keeps a user procedure's). A statement kind without a handler fails with a message that names
// it.
//
// Statements run in order; the first that fails ends the batch and its error
// rises, with the statement's text as context.
//
// Threads: belongs to its session's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dac/driver.h"
#include "drivers/embedded/sqlserver/sqlserver_result.h"
#include "drivers/embedded/sqlserver/sqlserver_session.h"

namespace embedded::sqlserver {

struct BatchOutcome {
  // The first result set of the batch, when one was asked for.
  std::unique_ptr<ResultSet> result;
  // Rows changed by the last statement that changes rows; -1 when none did.
  std::int64_t rows_affected = -1;
};

// What a client of the server sees of a batch as it runs (the TDS endpoint
// passes it on as it comes): the rows of each query, read to the end or
// abandoned before the next statement runs; the count of rows each statement
// changed; and each statement's error.
class BatchListener {
 public:
  virtual ~BatchListener() = default;
  virtual void Rows(ResultSet& result) = 0;
  virtual void RowsAffected(std::int64_t n) = 0;
  // A statement failed. Returns true to go on with the next statement of the
  // batch, as a server does after an error that ends only its statement.
  virtual bool StatementFailed(const dac::DriverError& error) = 0;
};

// Runs `batch`; `params` bind the "?" markers of its statements in order.
// With `want_result`, the first statement that returns rows becomes the
// outcome's result set (the statements after it still run). Throws
// dac::DriverError.
BatchOutcome RunBatch(Session& session, const std::string& batch, const std::vector<dac::Value>& params,
                      bool want_result);
// Runs `batch`, handing every result and error of its statements to
// `listener`. Throws dac::DriverError only where the batch cannot start (it
// does not parse).
void RunBatch(Session& session, const std::string& batch, const std::vector<dac::Value>& params,
              BatchListener& listener);

}  // namespace embedded::sqlserver
