// A small application on the component library: it makes an embedded SQL
// Server in a folder, loads the ERP's server objects into database Erp, and
// then works as an application on the ERP database does: a TnvDatabase that
// reads its session values, a TnvScript, TnvDatasets (one of them failing),
// a TnvStoredProc and a transaction started twice. It prints the database's
// traces as they come, and at the end the table Log of the diagnostic log.
//
//   nvdb_tour FOLDER ERP_OBJECTS.sql
//
// FOLDER must not exist yet or be empty. Exits 1 when anything goes wrong.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "component/nvdatabase/nv_database.h"
#include "component/nvdatabase/nv_database_state.h"
#include "component/nvdatabase/nv_database_unit.h"
#include "component/nvdatabase/nv_dataset.h"
#include "component/nvdatabase/nv_log.h"
#include "component/nvdatabase/nv_script.h"
#include "component/nvdatabase/nv_stored_proc.h"
#include "drivers/embedded/embedded_driver.h"
#include "examples/common/erp_server.h"
#include "examples/common/example_output.h"
#include "examples/common/log_table.h"
#include "platform/component.h"

namespace {

constexpr const char* kSaPassword = "Tour-Secret-1";

using examples::OneLine;
using examples::Print;

int Tour(const std::filesystem::path& folder, const std::filesystem::path& objects) {
  examples::MakeErpServer(folder / "sqlserver", kSaPassword, objects);
  embedded::RegisterEmbeddedDriver();

  const nvdatabase::NvDatabaseUnit unit;
  const std::string log_file = (folder / "diag.db").string();
  nvdatabase::SetLogFileName(log_file);
  nvdatabase::SetLogAppName("nvdb_tour");
  nvdatabase::SetLogBuildNo("1");
  nvdatabase::LogSQL = true;

  platform::Component form("fTour");
  auto& db = form.Create<nvdatabase::TnvDatabase>("dbErp");
  db.DriverName = "embedded";
  db.Server = (folder / "sqlserver").string();
  db.DatabaseName = "Erp";
  db.Username = "sa";
  db.Password = kSaPassword;
  db.OnTrace = [](platform::Component& sender, const std::string& caption, const std::string& info,
                  std::uint16_t elapsed, std::uint16_t) {
    Print("trace  " + (sender.Name().empty() ? std::string("<unnamed>") : sender.Name()) + "  " + caption + "  " +
          OneLine(info) + (caption.rfind("After", 0) == 0 ? "  (" + std::to_string(elapsed) + " ms)" : ""));
  };
  db.OnTraceError = [](const std::exception& e, platform::Component& sender, const std::string& info,
                       std::uint16_t, std::uint16_t, const std::string& caption) {
    Print("error  " + sender.Name() + "  [" + caption + "]  " + OneLine(info) + "  " + OneLine(e.what()));
  };
  db.OnSaveTransToLog = [](nvdatabase::TnvDatabase& sender, const std::string& text) {
    Print("translog " + sender.Name() + "  " + text);
  };
  nvdatabase::SetDefaultDatabase(&db);

  Print("-- connect");
  db.Connect();
  Print("server major version " + std::to_string(db.ServerMajorVersion) + ", SPID " + std::to_string(db.SPID) +
        ", ERP user " + std::to_string(db.anUserID()));

  Print("-- script");
  auto& script = form.Create<nvdatabase::TnvScript>("scAddUser");
  *script.SQL() = "insert into tVX_Users (anUserId, acLogin, acName) values (2, 'jnovak', 'Jana Novak')";
  script.Execute();

  Print("-- datasets");
  auto& users = *db.CreateDataset(&form);
  users.SetName("qUsers");
  users.SQL = "select anUserId, acLogin, acName from tVX_Users order by anUserId";
  users.Open();
  for (users.First(); !users.Eof(); users.Next()) {
    Print("user " + users.FieldByName("anUserId").AsString() + " " + users.FieldByName("acLogin").AsString());
  }
  auto& broken = *db.CreateDataset(&form);
  broken.SetName("qBroken");
  broken.SQL = "select * from tVX_NoSuchTable";
  broken.Open();  // swallowed: traced and logged
  Print(std::string("qBroken active: ") + (broken.Active() ? "yes" : "no"));

  Print("-- stored procedure");
  auto& proc = form.Create<nvdatabase::TnvStoredProc>("spConInfo");
  proc.SetStoredProcName("pVX_SysSetConInfoRC");
  proc.ParamByName("anInfo").SetValue(dac::Value(std::int64_t{2}));
  proc.ParamByName("anValue").SetValue(dac::Value(std::int64_t{1}));
  proc.ExecProc();
  Print("context value " + std::to_string(db.ExecScalar("select anValue from tVX_SysConInfo where anInfo = 2", -1)));

  Print("-- transactions");
  db.StartTransaction();
  db.StartTransaction();  // refused by the connection; reported on a thread of its own
  db.Commit();

  const int rows = examples::PrintLogTable(log_file, Print);
  return rows > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: nvdb_tour FOLDER ERP_OBJECTS.sql\n";
    return 2;
  }
  try {
    return Tour(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "nvdb_tour: " << e.what() << '\n';
    return 1;
  }
}
