// An embedded SQL Server for the library's tests: database Erp holds the
// ERP's server objects (tests/fixtures/sqlserver/erp_server_objects.sql),
// database Plain holds none of them. The unit is started for each test, and
// the databases it makes reach the instance through the "embedded" driver.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "component/nvdatabase/nv_database.h"
#include "component/nvdatabase/nv_database_state.h"
#include "component/nvdatabase/nv_database_unit.h"
#include "component/nvdatabase/nv_log.h"
#include "drivers/embedded/embedded_driver.h"
#include "drivers/embedded/sqlserver/sqlserver_connection.h"
#include "drivers/embedded/sqlserver/sqlserver_instance.h"
#include "drivers/embedded/sqlserver/sqlserver_script.h"
#include "platform/component.h"
#include "platform/manual_timer.h"
#include "tests/component/nvdatabase/log_fixture.h"
#include "tests/support/temp_dir.h"

namespace nvdatabase::testing {

inline constexpr const char* kSaPassword = "Sa-Secret-1";

// One trace event as a test reads it back.
struct Trace {
  std::string sender;
  std::string caption;
  std::string info;
  std::uint16_t elapsed = 0;
  std::uint16_t start_tick = 0;
};

class ErpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    embedded::RegisterEmbeddedDriver();
    embedded::sqlserver::SqlServerInstance::Create(Instance(), kSaPassword);
    auto instance = embedded::sqlserver::SqlServerInstance::Open(Instance());
    instance.CreateDatabase("Erp");
    instance.CreateDatabase("Plain");
    const auto fixture =
        std::filesystem::path(MIGRATOR_SOURCE_DIR) / "tests" / "fixtures" / "sqlserver" / "erp_server_objects.sql";
    std::ifstream script(fixture);
    auto owner = embedded::sqlserver::ConnectSqlServerInstanceAsOwner(Instance(), "Erp");
    embedded::sqlserver::RunSqlServerScript(*owner, script, fixture.string());
  }

  std::filesystem::path Instance() const { return dir_.path() / "sqlserver"; }

  // A database without owner on `database_name`, its traces collected.
  std::unique_ptr<TnvDatabase> MakeDatabase(const std::string& database_name) {
    auto db = std::make_unique<TnvDatabase>("dbErp");
    db->DriverName = "embedded";
    db->Server = Instance().string();
    db->Username = "sa";
    db->Password = kSaPassword;
    db->DatabaseName = database_name;
    db->OnTrace = [this](platform::Component& sender, const std::string& caption, const std::string& info,
                         std::uint16_t elapsed, std::uint16_t start_tick) {
      traces_.push_back({sender.Name(), caption, info, elapsed, start_tick});
    };
    return db;
  }

  // A second session on the instance, for checks the library must not see.
  std::unique_ptr<dac::Connection> Observer(const std::string& database_name) {
    return embedded::sqlserver::ConnectSqlServerInstanceAsOwner(Instance(), database_name);
  }

  // Turns the diagnostic log on, in a file of the test's folder, flushed
  // when the test says so (FlushLog).
  void StartLog(bool log_sql) {
    SetLogTimerFactory([this] {
      auto timer = std::make_unique<platform::ManualTimer>();
      log_timer_ = timer.get();
      return timer;
    });
    log_file_ = (dir_.path() / "diag.db").string();
    SetLogFileName(log_file_);
    LogSQL = log_sql;
  }
  std::vector<testing_log::Row> FlushLog() {
    if (log_timer_ != nullptr) log_timer_->Fire();
    return testing_log::ReadLogRows(log_file_);
  }
  void TearDown() override {
    LogSQL = false;
    SetLogTimerFactory(nullptr);
  }

  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    for (const auto& t : traces_) captions.push_back(t.caption);
    return captions;
  }

  NvDatabaseUnit unit_;
  testing_support::TempDir dir_;
  std::vector<Trace> traces_;
  platform::ManualTimer* log_timer_ = nullptr;
  std::string log_file_;
};

// The server with database dbErp connected to Erp, after the fixture's own
// statements (its tables and rows) ran in a session of their own.
class ConnectedErpTest : public ErpServerTest {
 protected:
  explicit ConnectedErpTest(std::vector<std::string> statements) : statements_(std::move(statements)) {}

  void SetUp() override {
    ErpServerTest::SetUp();
    auto observer = Observer("Erp");
    for (const std::string& sql : statements_) observer->Execute(sql);
    db_ = MakeDatabase("Erp");
    db_->Connect();
  }
  void TearDown() override {
    ErpServerTest::TearDown();
    db_.reset();
  }

  std::unique_ptr<TnvDatabase> db_;

 private:
  std::vector<std::string> statements_;
};

// The value of `column` in `row`, "NULL" for NULL.
inline std::string Column(const testing_log::Row& row, const std::string& column) {
  const auto it = row.find(column);
  if (it == row.end()) return "<no column " + column + ">";
  return it->second.value_or("NULL");
}

}  // namespace nvdatabase::testing
