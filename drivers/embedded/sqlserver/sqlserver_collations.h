// The collations of the embedded SQL Server instance's columns, registered on
// each SQLite handle of a database: texts without regard to case and trailing
// blanks (a default collation's rules), decimal texts by value, date-time
// texts by time (see sqlserver_types.h for how values are stored).
//
// Threads: the collations run on the thread of the handle they are registered on.
#pragma once

struct sqlite3;

namespace embedded::sqlserver {

// Names of the collations that SqlType::StorageDeclaration uses.
inline constexpr const char* kTextCollation = "tsql_ci";
inline constexpr const char* kDecimalCollation = "tsql_decimal";
inline constexpr const char* kDateTimeCollation = "tsql_datetime";

// Registers the three collations on a SQLite handle. Throws
// std::runtime_error when SQLite refuses.
void RegisterSqlServerCollations(sqlite3* db);

}  // namespace embedded::sqlserver
