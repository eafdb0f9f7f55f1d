#include "drivers/embedded/sqlserver/sqlserver_objects.h"

namespace embedded::sqlserver {

bool ObjectNameTaken(SqliteDb& db, const std::string& schema, const std::string& name) {
  auto st = db.Prepare("SELECT 1 FROM " + schema + ".__tsql_tables WHERE name = ?1 UNION ALL SELECT 1 FROM " + schema +
                       ".__tsql_defaults WHERE name = ?1 UNION ALL SELECT 1 FROM " + schema +
                       ".__tsql_modules WHERE name = ?1");
  st.Bind(1, dac::Value(name));
  return st.Step();
}

std::int64_t NextObjectId(SqliteDb& db, const std::string& schema) {
  auto st = db.Prepare("SELECT max(ifnull((SELECT max(object_id) FROM " + schema +
                       ".__tsql_tables), 0), ifnull((SELECT max(object_id) FROM " + schema +
                       ".__tsql_defaults), 0), ifnull((SELECT max(object_id) FROM " + schema +
                       ".__tsql_modules), 0)) + 1");
  st.Step();
  return st.ColumnInt(0);
}

}  // namespace embedded::sqlserver
