#include "drivers/embedded/sqlserver/sqlserver_catalogue_schema.h"

#include <iterator>

#include "platform/text.h"

namespace embedded::sqlserver {
namespace {

// Every database, master included, carries the catalogue of its own objects,
// files and principals. Principal ids and sids of the fixed ones are those a
// real server gives them; dbo gets the owner's sid when the database is made.
constexpr const char* kDatabaseCatalogue = R"sql(
CREATE TABLE __tsql_tables (
  object_id INTEGER PRIMARY KEY,
  name TEXT COLLATE tsql_ci NOT NULL UNIQUE,
  create_date TEXT NOT NULL);
CREATE TABLE __tsql_columns (
  object_id INTEGER NOT NULL,
  column_id INTEGER NOT NULL,
  name TEXT COLLATE tsql_ci NOT NULL,
  declared_type TEXT NOT NULL,
  is_nullable INTEGER NOT NULL,
  is_identity INTEGER NOT NULL DEFAULT 0,
  identity_seed INTEGER,
  identity_increment INTEGER,
  identity_last INTEGER,
  PRIMARY KEY (object_id, column_id));
CREATE TABLE __tsql_defaults (
  object_id INTEGER PRIMARY KEY,
  name TEXT COLLATE tsql_ci NOT NULL UNIQUE,
  parent_object_id INTEGER NOT NULL,
  parent_column_id INTEGER NOT NULL,
  definition TEXT COLLATE tsql_ci NOT NULL,
  create_date TEXT NOT NULL,
  UNIQUE (parent_object_id, parent_column_id));
CREATE TABLE __tsql_files (
  file_id INTEGER PRIMARY KEY,
  name TEXT COLLATE tsql_ci NOT NULL,
  physical_name TEXT COLLATE tsql_ci NOT NULL);
CREATE TABLE __tsql_principals (
  principal_id INTEGER PRIMARY KEY,
  name TEXT COLLATE tsql_ci NOT NULL UNIQUE,
  type TEXT COLLATE tsql_ci NOT NULL,
  sid BLOB UNIQUE,
  default_schema TEXT COLLATE tsql_ci,
  is_fixed_role INTEGER NOT NULL DEFAULT 0,
  create_date TEXT NOT NULL);
CREATE TABLE __tsql_role_members (
  role_principal_id INTEGER NOT NULL,
  member_principal_id INTEGER NOT NULL,
  PRIMARY KEY (role_principal_id, member_principal_id));
INSERT INTO __tsql_principals (principal_id, name, type, sid, default_schema, is_fixed_role, create_date)
  SELECT column1, column2, column3, column4, column5, column6, datetime('now', 'localtime') FROM (VALUES
    (0, 'public', 'R', NULL, NULL, 0),
    (1, 'dbo', 'S', NULL, 'dbo', 0),
    (2, 'guest', 'S', X'00', 'guest', 0),
    (3, 'INFORMATION_SCHEMA', 'S', NULL, NULL, 0),
    (4, 'sys', 'S', NULL, NULL, 0),
    (16384, 'db_owner', 'R', NULL, NULL, 1),
    (16385, 'db_accessadmin', 'R', NULL, NULL, 1),
    (16386, 'db_securityadmin', 'R', NULL, NULL, 1),
    (16387, 'db_ddladmin', 'R', NULL, NULL, 1),
    (16389, 'db_backupoperator', 'R', NULL, NULL, 1),
    (16390, 'db_datareader', 'R', NULL, NULL, 1),
    (16391, 'db_datawriter', 'R', NULL, NULL, 1),
    (16392, 'db_denydatareader', 'R', NULL, NULL, 1),
    (16393, 'db_denydatawriter', 'R', NULL, NULL, 1));
INSERT INTO __tsql_role_members VALUES (16384, 1);
CREATE VIEW "sys.tables" AS
  SELECT name, object_id, 1 AS schema_id, 'U' COLLATE tsql_ci AS type, 'USER_TABLE' COLLATE tsql_ci AS type_desc,
         create_date
  FROM __tsql_tables;
CREATE VIEW "sys.columns" AS
  SELECT c.object_id, c.name, c.column_id, c.is_nullable, c.is_identity, ifnull(d.object_id, 0) AS default_object_id
  FROM __tsql_columns c
  LEFT JOIN __tsql_defaults d ON d.parent_object_id = c.object_id AND d.parent_column_id = c.column_id;
CREATE VIEW "sys.default_constraints" AS
  SELECT name, object_id, 1 AS schema_id, parent_object_id, 'D' COLLATE tsql_ci AS type,
         'DEFAULT_CONSTRAINT' COLLATE tsql_ci AS type_desc, create_date, parent_column_id, definition
  FROM __tsql_defaults;
CREATE VIEW "sys.objects" AS
  SELECT name, object_id, 1 AS schema_id, 0 AS parent_object_id, 'U' COLLATE tsql_ci AS type,
         'USER_TABLE' COLLATE tsql_ci AS type_desc, create_date
  FROM __tsql_tables
  UNION ALL
  SELECT name, object_id, 1, parent_object_id, 'D', 'DEFAULT_CONSTRAINT', create_date FROM __tsql_defaults;
CREATE VIEW "sys.database_files" AS
  SELECT file_id, 0 AS type, 'ROWS' COLLATE tsql_ci AS type_desc, 1 AS data_space_id, name, physical_name, 0 AS state,
         'ONLINE' COLLATE tsql_ci AS state_desc
  FROM __tsql_files;
CREATE VIEW "sys.database_principals" AS
  SELECT name, principal_id, type,
         (CASE type WHEN 'S' THEN 'SQL_USER' ELSE 'DATABASE_ROLE' END) COLLATE tsql_ci AS type_desc,
         default_schema AS default_schema_name, create_date, sid, is_fixed_role
  FROM __tsql_principals;
CREATE VIEW "sys.database_role_members" AS
  SELECT role_principal_id, member_principal_id FROM __tsql_role_members;
)sql";

// The server roles carry the principal ids and one-byte sids a real server
// gives them.
constexpr const char* kServerCatalogue = R"sql(
CREATE TABLE __tsql_logins (
  principal_id INTEGER PRIMARY KEY,
  name TEXT COLLATE tsql_ci NOT NULL UNIQUE,
  sid BLOB NOT NULL UNIQUE,
  password TEXT NOT NULL,
  default_database TEXT COLLATE tsql_ci NOT NULL,
  is_disabled INTEGER NOT NULL DEFAULT 0,
  is_policy_checked INTEGER NOT NULL DEFAULT 1,
  is_expiration_checked INTEGER NOT NULL DEFAULT 0,
  create_date TEXT NOT NULL);
CREATE TABLE __tsql_server_roles (
  principal_id INTEGER PRIMARY KEY,
  name TEXT COLLATE tsql_ci NOT NULL UNIQUE,
  sid BLOB NOT NULL);
INSERT INTO __tsql_server_roles VALUES
  (2, 'public', X'02'), (3, 'sysadmin', X'03'), (4, 'securityadmin', X'04'), (5, 'serveradmin', X'05'),
  (6, 'setupadmin', X'06'), (7, 'processadmin', X'07'), (8, 'diskadmin', X'08'), (9, 'dbcreator', X'09'),
  (10, 'bulkadmin', X'0A');
CREATE TABLE __tsql_server_role_members (
  role TEXT COLLATE tsql_ci NOT NULL,
  login TEXT COLLATE tsql_ci NOT NULL,
  PRIMARY KEY (role, login));
CREATE TABLE __tsql_databases (
  database_id INTEGER PRIMARY KEY,
  name TEXT COLLATE tsql_ci NOT NULL UNIQUE,
  file TEXT NOT NULL,
  logical_file_name TEXT COLLATE tsql_ci NOT NULL,
  physical_name TEXT COLLATE tsql_ci NOT NULL,
  owner_sid BLOB NOT NULL,
  create_date TEXT NOT NULL,
  recovery_model TEXT COLLATE tsql_ci NOT NULL DEFAULT 'FULL');
CREATE TABLE __tsql_server_properties (
  name TEXT COLLATE tsql_ci PRIMARY KEY,
  value TEXT NOT NULL);
CREATE VIEW "sys.databases" AS
  SELECT name, database_id, owner_sid, create_date, 150 AS compatibility_level,
         (SELECT value FROM __tsql_server_properties WHERE name = 'collation') COLLATE tsql_ci AS collation_name,
         0 AS state,
         'ONLINE' COLLATE tsql_ci AS state_desc,
         CASE recovery_model WHEN 'FULL' THEN 1 WHEN 'BULK_LOGGED' THEN 2 ELSE 3 END AS recovery_model,
         recovery_model AS recovery_model_desc
  FROM __tsql_databases;
CREATE VIEW "sys.master_files" AS
  SELECT database_id, 1 AS file_id, 0 AS type, 'ROWS' COLLATE tsql_ci AS type_desc, 1 AS data_space_id,
         logical_file_name AS name, physical_name, 0 AS state, 'ONLINE' COLLATE tsql_ci AS state_desc
  FROM __tsql_databases;
CREATE VIEW "sys.sql_logins" AS
  SELECT name, principal_id, sid, 'S' COLLATE tsql_ci AS type, 'SQL_LOGIN' COLLATE tsql_ci AS type_desc, is_disabled,
         create_date,
         default_database AS default_database_name, is_policy_checked, is_expiration_checked
  FROM __tsql_logins;
CREATE VIEW "sys.server_principals" AS
  SELECT name, principal_id, sid, 'S' COLLATE tsql_ci AS type, 'SQL_LOGIN' COLLATE tsql_ci AS type_desc, is_disabled,
         create_date,
         default_database AS default_database_name
  FROM __tsql_logins
  UNION ALL
  SELECT name, principal_id, sid, 'R', 'SERVER_ROLE', 0, NULL, NULL FROM __tsql_server_roles;
CREATE VIEW "sys.server_role_members" AS
  SELECT r.principal_id AS role_principal_id, l.principal_id AS member_principal_id
  FROM __tsql_server_role_members m
  JOIN __tsql_server_roles r ON r.name = m.role
  JOIN __tsql_logins l ON l.name = m.login;
)sql";

// What each later version of the catalogue adds to a database, in order.
// Version 1: procedures and functions (modules) with their parameters, in
// sys.objects, sys.procedures, sys.parameters and sys.sql_modules. A
// T-SQL parameter's default stays in the module's text: the server reports
// has_default_value 0 for them.
constexpr const char* kCatalogueUpgrades[] = {
    R"sql(
CREATE TABLE __tsql_modules (
  object_id INTEGER PRIMARY KEY,
  name TEXT COLLATE tsql_ci NOT NULL UNIQUE,
  type TEXT COLLATE tsql_ci NOT NULL,
  definition TEXT NOT NULL,
  create_date TEXT NOT NULL,
  modify_date TEXT NOT NULL);
CREATE TABLE __tsql_parameters (
  object_id INTEGER NOT NULL,
  parameter_id INTEGER NOT NULL,
  name TEXT COLLATE tsql_ci NOT NULL,
  declared_type TEXT NOT NULL,
  system_type_id INTEGER NOT NULL,
  max_length INTEGER NOT NULL,
  precision INTEGER NOT NULL,
  scale INTEGER NOT NULL,
  is_output INTEGER NOT NULL,
  PRIMARY KEY (object_id, parameter_id));
DROP VIEW "sys.objects";
CREATE VIEW "sys.objects" AS
  SELECT name, object_id, 1 AS schema_id, 0 AS parent_object_id, 'U' COLLATE tsql_ci AS type,
         'USER_TABLE' COLLATE tsql_ci AS type_desc, create_date
  FROM __tsql_tables
  UNION ALL
  SELECT name, object_id, 1, parent_object_id, 'D', 'DEFAULT_CONSTRAINT', create_date FROM __tsql_defaults
  UNION ALL
  SELECT name, object_id, 1, 0, type,
         CASE type WHEN 'P' THEN 'SQL_STORED_PROCEDURE' WHEN 'FN' THEN 'SQL_SCALAR_FUNCTION'
                   ELSE 'SQL_INLINE_TABLE_VALUED_FUNCTION' END,
         create_date
  FROM __tsql_modules;
CREATE VIEW "sys.procedures" AS
  SELECT name, object_id, 1 AS schema_id, 0 AS parent_object_id, type,
         'SQL_STORED_PROCEDURE' COLLATE tsql_ci AS type_desc, create_date, modify_date
  FROM __tsql_modules WHERE type = 'P';
CREATE VIEW "sys.parameters" AS
  SELECT object_id, name, parameter_id, system_type_id, system_type_id AS user_type_id, max_length, precision, scale,
         is_output, 0 AS is_cursor_ref, 0 AS has_default_value, 0 AS is_readonly, NULL AS default_value
  FROM __tsql_parameters;
CREATE VIEW "sys.sql_modules" AS
  SELECT object_id, definition FROM __tsql_modules;
)sql",
};

}  // namespace

int CatalogueVersion() { return static_cast<int>(std::size(kCatalogueUpgrades)); }

const char* CatalogueUpgradeSql(int to_version) {
  return kCatalogueUpgrades[static_cast<std::size_t>(to_version) - 1];
}

const char* DatabaseCatalogueSql() { return kDatabaseCatalogue; }
const char* ServerCatalogueSql() { return kServerCatalogue; }

std::optional<std::string> CatalogueColumnType(const std::string& table, const std::string& column) {
  struct Entry {
    const char* table;
    const char* column;
    const char* type;
  };
  static constexpr Entry kTypes[] = {
      {"__tsql_logins", "name", "sysname"},
      {"__tsql_logins", "principal_id", "int"},
      {"__tsql_logins", "sid", "varbinary(85)"},
      {"__tsql_logins", "default_database", "sysname"},
      {"__tsql_logins", "is_disabled", "bit"},
      {"__tsql_logins", "is_policy_checked", "bit"},
      {"__tsql_logins", "is_expiration_checked", "bit"},
      {"__tsql_logins", "create_date", "datetime"},
      {"__tsql_server_roles", "name", "sysname"},
      {"__tsql_server_roles", "principal_id", "int"},
      {"__tsql_server_roles", "sid", "varbinary(85)"},
      {"__tsql_databases", "name", "sysname"},
      {"__tsql_databases", "database_id", "int"},
      {"__tsql_databases", "owner_sid", "varbinary(85)"},
      {"__tsql_databases", "create_date", "datetime"},
      {"__tsql_databases", "recovery_model", "nvarchar(60)"},
      {"__tsql_databases", "logical_file_name", "sysname"},
      {"__tsql_databases", "physical_name", "nvarchar(260)"},
      {"__tsql_tables", "name", "sysname"},
      {"__tsql_tables", "object_id", "int"},
      {"__tsql_tables", "create_date", "datetime"},
      {"__tsql_columns", "name", "sysname"},
      {"__tsql_columns", "object_id", "int"},
      {"__tsql_columns", "column_id", "int"},
      {"__tsql_columns", "is_nullable", "bit"},
      {"__tsql_columns", "is_identity", "bit"},
      {"__tsql_defaults", "name", "sysname"},
      {"__tsql_defaults", "object_id", "int"},
      {"__tsql_defaults", "parent_object_id", "int"},
      {"__tsql_defaults", "parent_column_id", "int"},
      {"__tsql_defaults", "definition", "nvarchar(max)"},
      {"__tsql_defaults", "create_date", "datetime"},
      {"__tsql_files", "file_id", "int"},
      {"__tsql_files", "name", "sysname"},
      {"__tsql_files", "physical_name", "nvarchar(260)"},
      {"__tsql_principals", "name", "sysname"},
      {"__tsql_principals", "principal_id", "int"},
      {"__tsql_principals", "type", "char(1)"},
      {"__tsql_principals", "sid", "varbinary(85)"},
      {"__tsql_principals", "default_schema", "sysname"},
      {"__tsql_principals", "is_fixed_role", "bit"},
      {"__tsql_principals", "create_date", "datetime"},
      {"__tsql_role_members", "role_principal_id", "int"},
      {"__tsql_role_members", "member_principal_id", "int"},
      {"__tsql_modules", "name", "sysname"},
      {"__tsql_modules", "object_id", "int"},
      {"__tsql_modules", "type", "char(2)"},
      {"__tsql_modules", "definition", "nvarchar(max)"},
      {"__tsql_modules", "create_date", "datetime"},
      {"__tsql_modules", "modify_date", "datetime"},
      {"__tsql_parameters", "object_id", "int"},
      {"__tsql_parameters", "name", "sysname"},
      {"__tsql_parameters", "parameter_id", "int"},
      {"__tsql_parameters", "system_type_id", "tinyint"},
      {"__tsql_parameters", "max_length", "smallint"},
      {"__tsql_parameters", "precision", "tinyint"},
      {"__tsql_parameters", "scale", "tinyint"},
      {"__tsql_parameters", "is_output", "bit"},
  };
  for (const Entry& e : kTypes) {
    if (platform::SameText(table, e.table) && platform::SameText(column, e.column)) return e.type;
  }
  return std::nullopt;
}

}  // namespace embedded::sqlserver
