#include "examples/common/erp_server.h"

#include <fstream>
#include <stdexcept>

#include "drivers/embedded/sqlserver/sqlserver_connection.h"
#include "drivers/embedded/sqlserver/sqlserver_instance.h"
#include "drivers/embedded/sqlserver/sqlserver_script.h"

namespace examples {

std::unique_ptr<dac::Connection> MakeErpServer(const std::filesystem::path& instance, const std::string& sa_password,
                                               const std::filesystem::path& objects) {
  embedded::sqlserver::SqlServerInstance::Create(instance, sa_password);
  embedded::sqlserver::SqlServerInstance::Open(instance).CreateDatabase("Erp");
  std::ifstream script(objects);
  if (!script) throw std::runtime_error("cannot read " + objects.string());
  auto owner = embedded::sqlserver::ConnectSqlServerInstanceAsOwner(instance, "Erp");
  embedded::sqlserver::RunSqlServerScript(*owner, script, objects.string());
  return owner;
}

}  // namespace examples
