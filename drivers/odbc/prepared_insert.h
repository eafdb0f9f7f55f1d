// An insert into one table's column list, prepared once and kept with its
// parameter buffers bound for every batch of that table: each batch only
// refills the buffers in place and executes. FreeTDS prepares a statement
// again (an unprepare and a prepare, two round trips) whenever a parameter is
// bound anew, so a batch that re-bound would cost three round trips instead
// of one. The buffers are laid out anew only when a batch holds values they
// cannot carry (see parameters.h).
//
// Execute sends rows as one parameter array (where the driver has them) and
// says which row the server refused. Where the driver's answer does not name
// the refused row for certain, it says so (`located` false) and how many
// leading rows it confirmed; the caller then isolates the refused row by
// sending the rest one at a time.
//
// Threads: belongs to its connection's thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "dac/driver.h"
#include "drivers/odbc/odbc_call.h"
#include "drivers/odbc/parameters.h"

namespace odbc {

class PreparedInsert {
 public:
  // Prepares "insert into table (columns) values (?, ...)" on a new statement
  // of `connection`; `targets` are the columns' types, one per column.
  // Throws dac::DriverError.
  PreparedInsert(const Handle& connection, const std::string& table, const std::vector<std::string>& columns,
                 std::vector<ParameterType> targets, bool parameter_arrays);

  bool IsFor(const std::string& table, const std::vector<std::string>& columns) const {
    return table == table_ && columns == columns_;
  }
  const std::string& Sql() const { return sql_; }

  // Of rows[pos, pos + size): how many went in, and the error of the next
  // one when the server refused it. With `located` false the driver failed
  // without saying which row for certain: `accepted` rows are known good
  // and the refused one is among the rest.
  struct Outcome {
    std::size_t accepted = 0;
    std::optional<dac::DriverError> error;
    bool located = true;
  };
  Outcome Execute(const std::vector<dac::Row>& rows, std::size_t pos, std::size_t size);

  // How many of rows[pos, pos + n) one parameter array may carry within
  // `max_bytes` of buffers (one row at least).
  std::size_t RowsWithin(const std::vector<dac::Row>& rows, std::size_t pos, std::size_t n,
                         std::size_t max_bytes) const;

  // Bytes the parameter buffers hold.
  std::size_t Bytes() const;

 private:
  Handle statement_;
  std::string table_;
  std::vector<std::string> columns_;
  std::string sql_;
  std::vector<ParameterColumn> params_;
  bool parameter_arrays_;
};

// True when a diagnostic record says that a value did not reach the server
// as sent, though the call may have succeeded: FreeTDS's 2402 (a character
// its conversion to the server's code page lacks; it sends '' instead), a
// string or a fraction cut short.
bool MeansValueLost(const dac::Diagnostic& d);

}  // namespace odbc
