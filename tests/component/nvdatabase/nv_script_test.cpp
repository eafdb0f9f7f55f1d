// TnvScript against the embedded SQL Server: its traces, log entries and
// registry, its connection type, and ExecSQL and CreateScript of the
// database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component/nvdatabase/nv_database.h"
#include "component/nvdatabase/nv_database_unit.h"
#include "component/nvdatabase/nv_script.h"
#include "dac/driver.h"
#include "tests/component/nvdatabase/erp_server.h"

namespace nvdatabase::testing {
namespace {

class ScriptTest : public ErpServerTest {
 protected:
  void SetUp() override {
    ErpServerTest::SetUp();
    db_ = MakeDatabase("Erp");
    db_->Connect();
    traces_.clear();
  }
  void TearDown() override {
    ErpServerTest::TearDown();
    db_.reset();
  }

  int Users() { return db_->ExecScalar("select count(*) from tVX_Users", -1); }

  std::unique_ptr<TnvDatabase> db_;
};

TEST_F(ScriptTest, ExecuteIsTracedWithCapitalRecordsAndLogged) {
  StartLog(true);
  TnvScript& script = db_->CreateScript();
  script.SetName("scInsert");
  *script.SQL() = "insert into tVX_Users (anUserId, acLogin) values (5, 'mara')";
  script.Execute();
  ASSERT_EQ(traces_.size(), 2u);
  EXPECT_EQ(traces_[0].caption, "Before Execute");
  EXPECT_EQ(traces_[0].info, "insert into tVX_Users (anUserId, acLogin) values (5, 'mara')\r\n");
  EXPECT_EQ(traces_[1].caption, "After Execute");
  EXPECT_EQ(traces_[1].info.rfind("Records: ", 0), 0u) << traces_[1].info;
  EXPECT_EQ(traces_[1].start_tick, traces_[0].start_tick);
  traces_.clear();
  EXPECT_EQ(Users(), 2);

  const auto rows = FlushLog();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(Column(rows[0], "Operation"), "BeforeExecute");
  EXPECT_EQ(Column(rows[0], "Sendername"), "TnvScript");
  EXPECT_EQ(Column(rows[0], "ObjectName"), "scInsert");
  EXPECT_EQ(Column(rows[0], "FormName"), "dbErp");
  EXPECT_EQ(Column(rows[0], "SenderProp"), "SQL --> insert into tVX_Users (anUserId, acLogin) values (5, 'mara')\r\n");
  EXPECT_EQ(Column(rows[1], "Operation"), "AfterExecute");
}

TEST_F(ScriptTest, AFailedExecuteRaisesWithoutTheAfterTraceAndEntry) {
  StartLog(true);
  TnvScript& script = db_->CreateScript();
  *script.SQL() = "insert into tNoSuchTable values (1)";
  EXPECT_THROW(script.Execute(), dac::DriverError);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Before Execute"}));
  EXPECT_EQ(BusyCount(), 0);
  const auto rows = FlushLog();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Column(rows[0], "Operation"), "BeforeExecute");
}

TEST_F(ScriptTest, ExecSqlRunsTheTextAndFreesItsScript) {
  db_->ExecSQL("insert into tVX_Users (anUserId, acLogin) values (6, 'ivo')");
  EXPECT_EQ(db_->ComponentCount(), 0u);
  EXPECT_TRUE(Scripts().empty());
  EXPECT_EQ(Users(), 2);
  traces_.clear();
  db_->ExecSQL("   \r\n ");
  EXPECT_TRUE(traces_.empty());
  db_->Disconnect();
  db_->ExecSQL("insert into tVX_Users (anUserId, acLogin) values (7, 'eva')");
  EXPECT_TRUE(traces_.empty());
}

TEST_F(ScriptTest, AScriptTakesTheConnectionTypeOfTheDatabaseThatMadeIt) {
  DefaultConnectionType = TnvconnType::ctODAC;
  TnvScript plain;
  EXPECT_EQ(plain.SQL(), nullptr);
  TnvScript& made = db_->CreateScript();
  ASSERT_NE(made.SQL(), nullptr);
  EXPECT_EQ(made.InnerQuery()->Connection(), db_->IntConnectionMS());

  auto oracle = MakeDatabase("Erp");
  oracle->SetConnectionType(TnvconnType::ctODACNET);
  DefaultConnectionType = TnvconnType::ctSDAC;
  TnvScript& none = oracle->CreateScript(&made);
  EXPECT_EQ(none.SQL(), nullptr);
  EXPECT_EQ(&none, &made.Components(0));
  traces_.clear();
  none.Execute();  // nothing to run; traced all the same
  ASSERT_EQ(traces_.size(), 2u);
  EXPECT_EQ(traces_[1].info, "Records: 0");
  EXPECT_EQ(Scripts().size(), 3u);
}

TEST_F(ScriptTest, ANewScriptTakesTheDefaultDatabasesConnectionAsItIsThen) {
  auto later = MakeDatabase("Erp");
  SetDefaultDatabase(later.get());
  TnvScript before;  // the default was never prepared
  EXPECT_EQ(before.Database(), later.get());
  EXPECT_EQ(before.InnerQuery()->Connection(), nullptr);
  later->PrepareConnection();
  TnvScript after;
  EXPECT_EQ(after.InnerQuery()->Connection(), later->IntConnectionMS());
  SetDefaultDatabase(nullptr);
}

}  // namespace
}  // namespace nvdatabase::testing
