// The ERP's server as the examples start it: an embedded SQL Server instance
// in a folder, with database Erp holding the ERP's server objects.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "dac/driver.h"

namespace examples {

// Creates the instance at `instance` (which must not exist yet) with login sa
// and `sa_password`, and runs the script `objects` in database Erp. Returns
// the owner's connection to Erp, for what an example adds of its own.
std::unique_ptr<dac::Connection> MakeErpServer(const std::filesystem::path& instance, const std::string& sa_password,
                                               const std::filesystem::path& objects);

}  // namespace examples
