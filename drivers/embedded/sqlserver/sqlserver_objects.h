// The one namespace of object names and ids in a database: tables, default
// constraints, procedures and functions share it, as objects of one schema do
// on a server.
//
// Threads: as the handle's.
#pragma once

#include <cstdint>
#include <string>

#include "drivers/embedded/common/sqlite_db.h"

namespace embedded::sqlserver {

// True when an object of the database in SQLite schema `schema` has `name`
// (compared without regard to case).
bool ObjectNameTaken(SqliteDb& db, const std::string& schema, const std::string& name);

// The object_id the next object of that database gets.
std::int64_t NextObjectId(SqliteDb& db, const std::string& schema);

}  // namespace embedded::sqlserver
