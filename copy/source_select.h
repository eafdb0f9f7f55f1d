// What the copy reads from a source table; the source check reads the same.
#pragma once

#include <optional>
#include <string>

#include "dac/ora_query.h"

namespace app {

// The select the copy runs on `table` (`oracle_name` is its name as Oracle
// statements carry it), or nothing when the copy leaves the table alone. The
// ERP's register tables hold the customer's own rows (acUserDef = 'T') beside
// the ones the ERP installs itself, and only the customer's move; a register
// table without acUserDef moves none. `probe` is closed again on return.
std::optional<std::string> CopySourceSql(dac::OraQuery& probe, const std::string& table,
                                         const std::string& oracle_name);

}  // namespace app
