// Opens a TnvDatabase on an embedded SQL Server instance and prints one
// scalar: the smallest application on the installed component library.
//
//   NVDB_PASSWORD=... package_app INSTANCE_FOLDER
//
// The sa password comes from the environment, never from the command line.
#include <cstdlib>
#include <exception>
#include <iostream>

#include "component/nvdatabase/nv_database.h"
#include "component/nvdatabase/nv_database_unit.h"
#include "drivers/embedded/embedded_driver.h"
#include "drivers/odbc/odbc_driver.h"
#include "platform/component.h"

int main(int argc, char** argv) {
  const char* password = std::getenv("NVDB_PASSWORD");
  if (argc != 2 || password == nullptr) {
    std::cerr << "usage: NVDB_PASSWORD=... package_app INSTANCE_FOLDER\n";
    return 2;
  }
  try {
    embedded::RegisterEmbeddedDriver();
    odbc::RegisterOdbcDriver();
    const nvdatabase::NvDatabaseUnit unit;
    platform::Component form("fApp");
    auto& db = form.Create<nvdatabase::TnvDatabase>("dbApp");
    db.DriverName = "embedded";
    db.Server = argv[1];
    db.DatabaseName = "master";
    db.Username = "sa";
    db.Password = password;
    db.Connect();
    std::cout << "scalar " << db.ExecScalar("select 6 * 7", -1) << '\n';
    db.Disconnect();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "package_app: " << e.what() << '\n';
    return 1;
  }
}
