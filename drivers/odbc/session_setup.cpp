#include "drivers/odbc/session_setup.h"

namespace odbc {

std::vector<SessionStatement> SessionSetUp(DriverFamily family, const dac::ConnectParams& p) {
  std::vector<SessionStatement> out;
  switch (family) {
    case DriverFamily::kSqlServer:
      out.push_back({"set textsize 2147483647", {}});
      break;
    case DriverFamily::kOracle:
      out.push_back({"alter session set nls_numeric_characters = '.,'", {}});
      // As the schema field is typed: Oracle takes an unquoted name in upper case.
      if (!p.database.empty()) out.push_back({"alter session set current_schema = " + p.database, {}});
      break;
    case DriverFamily::kPostgreSql:
      // The schema of an Oracle source is its current schema: first on the
      // search path, in upper case as Oracle spells an unquoted name.
      if (p.kind == dac::ServerKind::kOracle && !p.database.empty()) {
        out.push_back(
            {"select set_config('search_path', quote_ident(upper(?)) || ', ' || current_setting('search_path'), false)",
             {dac::Value(p.database)}});
      }
      break;
  }
  return out;
}

}  // namespace odbc
