// TnvStoredProc against the embedded SQL Server with the ERP's procedures:
// its traces (lower-case "records: "), the parameter dump in the trace and
// the log, attaching to the default database on the first name, and the
// properties it forwards or pins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component/nvdatabase/nv_database.h"
#include "component/nvdatabase/nv_database_unit.h"
#include "component/nvdatabase/nv_stored_proc.h"
#include "dac/driver.h"
#include "tests/component/nvdatabase/erp_server.h"

namespace nvdatabase::testing {
namespace {

class StoredProcTest : public ErpServerTest {
 protected:
  void SetUp() override {
    ErpServerTest::SetUp();
    auto owner = Observer("Erp");
    owner->Execute("create procedure dbo.pVX_Ping as begin return 0 end");
    // A key the table holds already: the call fails on the server.
    owner->Execute(
        "create procedure dbo.pVX_Fail as begin insert into tVX_Users (anUserId, acLogin) values (1, 'dup') return 0 "
        "end");
    db_ = MakeDatabase("Erp");
  }
  void TearDown() override {
    ErpServerTest::TearDown();
    SetDefaultDatabase(nullptr);
    db_.reset();
  }

  std::unique_ptr<TnvDatabase> db_;
};

TEST_F(StoredProcTest, ExecProcTracesAndLogsItsParameters) {
  db_->Connect();
  StartLog(true);
  traces_.clear();
  TnvStoredProc& sp = db_->Create<TnvStoredProc>("spConInfo");
  sp.SetDatabase(db_.get());
  sp.SetStoredProcName("pVX_SysSetConInfoRC");
  sp.ParamByName("anInfo").SetValue(dac::Value(std::int64_t{2}));
  sp.ParamByName("anValue").SetValue(dac::Value(std::int64_t{1}));
  sp.ExecProc();

  ASSERT_EQ(traces_.size(), 2u);
  EXPECT_EQ(traces_[0].caption, "Before ExecProc pVX_SysSetConInfoRC");
  EXPECT_EQ(traces_[0].info, "pVX_SysSetConInfoRC(@anInfo := 2\r\n@anValue := 1)");
  EXPECT_EQ(traces_[1].caption, "After ExecProc pVX_SysSetConInfoRC");
  EXPECT_EQ(traces_[1].info, "records: 0");
  EXPECT_EQ(traces_[1].start_tick, traces_[0].start_tick);
  EXPECT_EQ(db_->ExecScalar("select anValue from tVX_SysConInfo where anInfo = 2", -1), 1);

  const auto rows = FlushLog();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(Column(rows[0], "Operation"), "BeforeExecProc");
  EXPECT_EQ(Column(rows[0], "SenderProp"),
            "Sp. name --> pVX_SysSetConInfoRC\r\nParameters -->@anInfo := 2\r\n@anValue := 1");
  EXPECT_EQ(Column(rows[0], "Sendername"), "TnvStoredProc");
  EXPECT_EQ(Column(rows[0], "ObjectName"), "spConInfo");
  EXPECT_EQ(Column(rows[1], "Operation"), "AfterExecProc");
  EXPECT_EQ(Column(rows[1], "SenderProp"), "Sp. name --> pVX_SysSetConInfoRC");
}

TEST_F(StoredProcTest, AProcedureWithoutParametersDumpsNothing) {
  db_->Connect();
  StartLog(true);
  traces_.clear();
  TnvStoredProc sp;
  sp.SetDatabase(db_.get());
  sp.SetStoredProcName("pVX_Ping");
  sp.ExecProc();
  ASSERT_EQ(traces_.size(), 2u);
  EXPECT_EQ(traces_[0].info, "pVX_Ping()");
  const auto rows = FlushLog();
  ASSERT_GE(rows.size(), 1u);
  EXPECT_EQ(Column(rows[0], "SenderProp"), "Sp. name --> pVX_Ping\r\nParameters -->");
}

TEST_F(StoredProcTest, AFailedCallSkipsTheAfterTrace) {
  db_->Connect();
  traces_.clear();
  TnvStoredProc sp;
  sp.SetDatabase(db_.get());
  sp.SetStoredProcName("pVX_Fail");
  EXPECT_THROW(sp.ExecProc(), dac::DriverError);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Before ExecProc pVX_Fail"}));
  EXPECT_EQ(BusyCount(), 0);
}

TEST_F(StoredProcTest, TheFirstNameConnectsTheDefaultDatabase) {
  SetDefaultDatabase(db_.get());
  TnvStoredProc sp;
  EXPECT_EQ(sp.Database(), db_.get());
  EXPECT_FALSE(db_->Connected());
  EXPECT_EQ(sp.Inner().Connection(), nullptr);
  sp.SetStoredProcName("pVX_Ping");
  EXPECT_TRUE(db_->Connected());
  EXPECT_EQ(sp.Inner().Connection(), db_->IntConnectionMS());
  EXPECT_EQ(StoredProcs().size(), 1u);
}

TEST_F(StoredProcTest, AFailedConnectOnTheFirstNameLeavesNoDatabase) {
  db_->Password = "wrong";
  SetDefaultDatabase(db_.get());
  TnvStoredProc sp;
  EXPECT_THROW(sp.SetStoredProcName("pVX_Ping"), dac::DriverError);
  EXPECT_EQ(sp.Database(), nullptr);
}

TEST_F(StoredProcTest, PinnedAndSharedProperties) {
  TnvStoredProc sp;
  sp.SetDatabase(db_.get());
  sp.SetFetchAll(false);
  EXPECT_TRUE(sp.FetchAll());  // without MARS
  db_->SetMultipleActiveResultSets(true);
  sp.SetFetchAll(false);
  EXPECT_FALSE(sp.FetchAll());
  sp.SetORAAutoCommit(true);
  EXPECT_FALSE(sp.ORAAutoCommit());
  sp.SetMSCommandTimeout(30);
  EXPECT_EQ(sp.CommandTimeout(), 30);
  sp.SetCommandTimeout(5);
  EXPECT_EQ(sp.MSCommandTimeout(), 5);
}

}  // namespace
}  // namespace nvdatabase::testing
