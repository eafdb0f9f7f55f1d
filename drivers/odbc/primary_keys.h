// Key columns of a query's result on the "odbc" driver. Drivers differ in
// what they say of a result's columns (FreeTDS and the TDS endpoint name no
// base table outside browse mode), so the key comes from the catalogue
// function every driver has: SQLPrimaryKeys on the one table the query's
// text reads (dac::SingleTableOfSelect), asked before the query runs, so that
// no second statement is needed while its result is open (SQL Server without
// MARS allows none). The result's columns that carry those names, each once,
// are marked as keys.
//
// Threads: on the connection's thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dac/driver.h"
#include "dac/sql_text.h"
#include "drivers/odbc/odbc_call.h"

namespace odbc {

// The key's column names of `table`, in key order. Unquoted parts of the name
// are folded as the server keeps unquoted names (`identifier_case`, the
// driver's SQL_IDENTIFIER_CASE: upper, lower, or kept as written). Empty when
// the table has no primary key, when the name is found in several schemas,
// or when the driver refuses the call.
std::vector<std::string> ReadPrimaryKey(const Handle& connection, const std::vector<dac::NamePart>& table,
                                        unsigned short identifier_case);

// `cursor` with Column::key set on the columns named in `key`, when each of
// them is in its result exactly once; unchanged otherwise.
std::unique_ptr<dac::Cursor> WithKeyColumns(std::unique_ptr<dac::Cursor> cursor, const std::vector<std::string>& key);

}  // namespace odbc
