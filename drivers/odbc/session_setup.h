// What a session needs before its first statement, by the kind of driver it
// goes through. A pure function, safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "dac/driver.h"
#include "drivers/odbc/connection_string.h"

namespace odbc {

struct SessionStatement {
  std::string sql;
  std::vector<dac::Value> params;
};

// In the order they are sent after the login:
// - SQL Server: "set textsize" to its largest, so that text, image and (max)
//   values read back whole (FreeTDS leaves the server's default of 4096 bytes
//   unless its configuration says otherwise);
// - Oracle: a "." for decimals (Oracle's driver writes and reads numbers with
//   the session's decimal character, a comma in many territories), then
//   p.database as the current schema when given;
// - PostgreSQL standing for an Oracle source: that schema first on the search
//   path. PostgreSQL writes numbers with a "." whatever its locale.
std::vector<SessionStatement> SessionSetUp(DriverFamily family, const dac::ConnectParams& p);

}  // namespace odbc
