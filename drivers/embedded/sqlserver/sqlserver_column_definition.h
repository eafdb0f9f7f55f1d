// The column definitions of CREATE TABLE as the server reads them: the name,
// the declared type, IDENTITY(seed, increment), NULL / NOT NULL, a DEFAULT
// (checked and kept as the server keeps it), PRIMARY KEY and UNIQUE; CHECK,
// REFERENCES and FOREIGN KEY are refused as not supported.
//
// Threads: belongs to its session's thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "drivers/embedded/sqlserver/sqlserver_session.h"
#include "drivers/embedded/sqlserver/sqlserver_statement_context.h"

namespace embedded::sqlserver {

struct ColumnClauses {
  TableColumn column;
  std::string sqlite_constraints;
  std::optional<std::string> default_name;  // CONSTRAINT name DEFAULT ...
};

// The column defined by tokens[b, e), the `ordinal`-th of its table. Throws
// dac::DriverError: an unknown type (2715), a bad identity type (2749), what
// CheckDefaultExpression refuses, a syntax error.
ColumnClauses ParseColumn(StatementContext& ctx, std::size_t b, std::size_t e, int ordinal);

// Checks a default's expression as the server does when it creates the
// constraint: constants, functions and expressions of them, no columns and no
// subqueries. Throws dac::DriverError (102, 128, 195, 1046).
void CheckDefaultExpression(StatementContext& ctx, std::size_t b, std::size_t e);

// A default's expression as the server keeps it (sys.default_constraints):
// inside one pair of parentheses, a number inside two, whatever pairs the
// statement wrapped it in: "0", "(0)" -> "((0))"; "''" -> "('')";
// "(getdate())" -> "(getdate())".
std::string KeptDefinition(const StatementContext& ctx, std::size_t b, std::size_t e);

}  // namespace embedded::sqlserver
