// The catalogue an embedded SQL Server instance keeps in SQLite tables, and
// the sys views a client reads over them: every database's own objects,
// files and principals (__tsql_tables, __tsql_columns, __tsql_defaults,
// __tsql_files, __tsql_principals, __tsql_role_members), and master's logins,
// server roles and databases (__tsql_logins, __tsql_server_roles,
// __tsql_server_role_members, __tsql_databases).
//
// Constants and pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>

namespace embedded::sqlserver {

// The SQL that makes an empty database file ready for the instance: the
// catalogue of its tables and their declared column types, and the views
// over it.
const char* DatabaseCatalogueSql();

// The SQL that adds the server's catalogue to master: logins, server roles
// and their members, databases, and the views over them.
const char* ServerCatalogueSql();

// The client's declared type of a column of the catalogue tables (behind the
// sys views), or nothing for any other column.
std::optional<std::string> CatalogueColumnType(const std::string& table, const std::string& column);

}  // namespace embedded::sqlserver
