// The statements that make and drop procedures and functions on an embedded
// SQL Server session (the subset sqlserver_modules.h reads): CREATE [OR
// ALTER] and ALTER PROCEDURE or FUNCTION, which must stand first in their
// batch and take the rest of it, and DROP PROCEDURE or FUNCTION [IF EXISTS].
// They refuse as the server does: a name another object has (2714), an ALTER
// of a missing module (208) or of one of another kind (2010), a DROP of a
// missing one (3701).
//
// Threads: belongs to its session's thread.
#pragma once

#include "drivers/embedded/sqlserver/sqlserver_batch.h"
#include "drivers/embedded/sqlserver/sqlserver_statement_context.h"

namespace embedded::sqlserver {

void RunCreateModule(StatementContext& ctx, const Statement& s);

// DROP of anything but a table: procedures and functions; the rest is not supported.
void RunDropOther(StatementContext& ctx, const Statement& s);

}  // namespace embedded::sqlserver
