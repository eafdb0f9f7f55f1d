// The catalogue an embedded SQL Server instance keeps in SQLite tables, and
// the sys views a client reads over them: every database's own objects,
// files, principals and modules (__tsql_tables, __tsql_columns,
// __tsql_defaults, __tsql_files, __tsql_principals, __tsql_role_members,
// __tsql_modules, __tsql_parameters), and master's logins,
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
// over it, as the first instances made it (version 0). The upgrades below
// bring it to the current version, in new files and old ones alike.
const char* DatabaseCatalogueSql();

// The current version of a database's catalogue (SQLite's user_version of
// its file), and the SQL that takes a catalogue from `to_version` - 1 to
// `to_version` (1 <= to_version <= CatalogueVersion()).
int CatalogueVersion();
const char* CatalogueUpgradeSql(int to_version);

// The SQL that adds the server's catalogue to master: logins, server roles
// and their members, databases, and the views over them.
const char* ServerCatalogueSql();

// The client's declared type of a column of the catalogue tables (behind the
// sys views), or nothing for any other column.
std::optional<std::string> CatalogueColumnType(const std::string& table, const std::string& column);

}  // namespace embedded::sqlserver
