// T-SQL scripts for the embedded SQL Server instance, split into batches as
// SQL Server's own tools split them (dac/script_batches.h: a line holding
// only "go" ends a batch) and sent one batch at a time, each as it stands.
//
// Threads: RunSqlServerScript uses the connection on the caller's thread.
#pragma once

#include <cstddef>
#include <istream>
#include <stdexcept>
#include <string>

#include "dac/driver.h"

namespace embedded::sqlserver {

// A batch of a script failed; what() is "SOURCE:LINE: " (the line the batch
// starts at) and the server's message.
class SqlServerScriptError : public std::runtime_error {
 public:
  SqlServerScriptError(const std::string& source, std::size_t line, const dac::DriverError& cause);
  std::size_t Line() const { return line_; }
  const dac::DriverError& Cause() const { return cause_; }

 private:
  std::size_t line_;
  dac::DriverError cause_;
};

// Runs the script's batches in order on `connection`, each in autocommit
// mode as a server's client runs them, and returns how many ran. Stops at the
// first batch the server refuses and throws SqlServerScriptError naming
// `source`; the batches before it stay done.
std::size_t RunSqlServerScript(dac::Connection& connection, std::istream& script, const std::string& source);

}  // namespace embedded::sqlserver
