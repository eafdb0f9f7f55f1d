// Brings the catalogue of a database file to the current version
// (CatalogueVersion, sqlserver_catalogue_schema.h) in place, so that a
// database made by an earlier build of the stand-in opens and takes what the
// later catalogue holds (procedures and functions). The version is SQLite's
// user_version of the file.
//
// Threads: as the handle's. Two connections upgrading one file at once take
// turns on SQLite's write lock; the second finds the work done.
#pragma once

#include <string>

#include "drivers/embedded/common/sqlite_db.h"

namespace embedded::sqlserver {

// The catalogue version of the database in SQLite schema `schema` of `db`.
int CatalogueVersionOf(SqliteDb& db, const std::string& schema);

// Applies the upgrades the catalogue of the handle's main database lacks,
// inside the caller's transaction.
void ApplyCatalogueUpgrades(SqliteDb& db);

// The same in a transaction of its own; does nothing when the catalogue is
// current. Throws SqliteError; a failed upgrade leaves the file as it was.
void UpgradeCatalogue(SqliteDb& db);

}  // namespace embedded::sqlserver
