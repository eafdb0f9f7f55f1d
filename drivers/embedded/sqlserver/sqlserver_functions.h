// The T-SQL functions of the embedded SQL Server instance that SQLite lacks,
// registered on a database's SQLite handle: getdate, getutcdate,
// sysdatetime, serverproperty, parsename, len, datalength, charindex, left and right
// (as tsql_left, tsql_right), space, newid, year, month, day, datepart,
// object_id, db_name, db_id, suser_sname, suser_sid, suser_name, user_name,
// and tsql_table_rows for sys.partitions. The catalogue functions answer
// from the catalogue tables of the database and of master.
//
// Threads: the functions run on the thread of the handle they are registered on.
#pragma once

#include <string>

struct sqlite3;

namespace embedded::sqlserver {

// Registers the functions for a session of `login` in `database` (the name as
// created) of an instance whose collation is `collation`. Throws SqliteError
// when SQLite refuses one.
void RegisterSqlServerFunctions(sqlite3* db, const std::string& database, const std::string& login,
                                const std::string& collation);

}  // namespace embedded::sqlserver
