// The arguments of an EXEC and the call of a user procedure (a module of the
// database, sqlserver_modules.h) on an embedded SQL Server session.
//
// A call binds its arguments by position, then by "@name = value" (once a
// name is used, every later argument has one), as the server does; DEFAULT
// or an argument left out takes the parameter's default. The values reach
// the procedure's statements as variables, which statements bind as values:
// a text with quotes arrives as it was sent. An OUTPUT argument that names a
// variable receives the parameter's last value. The procedure's statements
// run in the caller's transaction, so a rollback of the caller undoes them.
//
// Threads: belongs to its session's thread.
#pragma once

#include <string>
#include <vector>

#include "dac/driver.h"
#include "drivers/embedded/sqlserver/sqlserver_modules.h"
#include "drivers/embedded/sqlserver/sqlserver_statement_context.h"

namespace embedded::sqlserver {

struct Argument {
  std::string name;  // "@loginame", or "" for a positional argument
  dac::Value value;
  bool is_default = false;  // the word DEFAULT
  bool output = false;      // marked OUTPUT (or OUT)
  std::string variable;     // the variable given, folded and without "@", or ""
};

// The arguments of an EXEC in tokens[b, e). Throws dac::DriverError as
// evaluating them does.
std::vector<Argument> ReadArguments(StatementContext& ctx, std::size_t b, std::size_t e);

// Runs the procedure `module` with `args`, `called` being its name as the
// EXEC wrote it; returns its RETURN value (0 without one). Throws
// dac::DriverError with the server's texts for arguments that do not fit:
// 119, 201, 8143, 8144, 8145, 8162; and whatever the procedure's statements
// raise.
int CallProcedure(StatementContext& caller, const StoredModule& module, const std::vector<Argument>& args,
                  const std::string& called);

}  // namespace embedded::sqlserver
