// The system procedures an EXEC of a T-SQL batch may call on the embedded
// SQL Server instance: sp_addsrvrolemember, sp_dropsrvrolemember,
// sp_addrolemember, sp_changedbowner, sp_updatestats, and sp_getapplock and
// sp_releaseapplock for session-owned locks (sqlserver_app_locks.h), and
// sp_pkeys (a table's primary key, which ODBC drivers ask for), with their
// arguments by name or by position; the procedures of the current
// database (sqlserver_procedure_calls.h); EXEC @status = ... keeps the
// procedure's return value in a DECLAREd variable; and EXEC ('text') runs the
// text as a batch of its own. Any other procedure is "Could not find stored
// procedure" (2812).
//
// Threads: belongs to its session's thread.
#pragma once

#include "drivers/embedded/sqlserver/sqlserver_batch.h"
#include "drivers/embedded/sqlserver/sqlserver_statement_context.h"

namespace embedded::sqlserver {

// Runs an EXEC statement (or a procedure named first in a batch).
void RunExec(StatementContext& ctx, const Statement& s);

}  // namespace embedded::sqlserver
