// TnvDataset's open path against the embedded SQL Server: the traces and log
// entries around an open, a failed open swallowed or raised, the binding to
// the default database, and ExecScalar, which lets open errors through.
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "component/nvdatabase/nv_database.h"
#include "component/nvdatabase/nv_database_unit.h"
#include "component/nvdatabase/nv_dataset.h"
#include "dac/driver.h"
#include "tests/component/nvdatabase/erp_server.h"

namespace nvdatabase::testing {
namespace {

// Opens TnvDataset queries over a connected embedded ERP database and checks the Before Open and
// After Open traces, the rows FlushLog returns, and the errors passed to OnTraceError. SetUp
// connects db_ with a handler that collects every reported error into errors_, then clears traces_
// so that traces from Connect are not counted. The tests also cover ExecScalar, the process-wide
// default database, dataset registration and several settings. Tests that set the default database
// set it back to null at their end.
struct TraceError {
  std::string message;
  std::string sender;
  std::string info;
  std::string caption;
};

class DatasetOpenTest : public ErpServerTest {
 protected:
  void SetUp() override {
    ErpServerTest::SetUp();
    db_ = MakeDatabase("Erp");
    // Reported errors are expected with zero elapsed and start ticks; only the message, sender
    // name, info and caption are kept.
    db_->OnTraceError = [this](const std::exception& e, platform::Component& sender, const std::string& info,
                               std::uint16_t elapsed, std::uint16_t start_tick, const std::string& caption) {
      EXPECT_EQ(elapsed, 0);
      EXPECT_EQ(start_tick, 0);
      errors_.push_back({e.what(), sender.Name(), info, caption});
    };
    db_->Connect();
    traces_.clear();
  }
  void TearDown() override {
    ErpServerTest::TearDown();
    db_.reset();
  }

  std::unique_ptr<TnvDatabase> db_;
  std::vector<TraceError> errors_;
};

// Before Open carries the SQL ending in CRLF and After Open the record count, here the single user
// row. Both share one start tick, which pairs them.
TEST_F(DatasetOpenTest, AnOpenIsTracedWithItsSqlAndRecordCount) {
  StartLog(true);
  TnvDataset& q = *db_->CreateDataset();
  q.SetName("qUsers");
  q.SQL = "select acLogin from tVX_Users";
  q.Open();
  ASSERT_TRUE(q.Active());
  ASSERT_EQ(traces_.size(), 2u);
  EXPECT_EQ(traces_[0].caption, "Before Open");
  EXPECT_EQ(traces_[0].info, "select acLogin from tVX_Users\r\n");
  EXPECT_EQ(traces_[0].elapsed, 0);
  EXPECT_EQ(traces_[1].caption, "After Open");
  EXPECT_EQ(traces_[1].info, "Records: 1");
  EXPECT_EQ(traces_[1].start_tick, traces_[0].start_tick);
  EXPECT_EQ(traces_[1].sender, "qUsers");

  const auto rows = FlushLog();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Column(rows[0], "Operation"), "BeforeOpen");
  EXPECT_EQ(Column(rows[0], "SenderProp"), "SQL --> select acLogin from tVX_Users\r\n");
  EXPECT_EQ(Column(rows[0], "Sendername"), "TnvDataset");
  EXPECT_EQ(Column(rows[0], "ObjectName"), "qUsers");
  EXPECT_EQ(Column(rows[0], "FormName"), "dbErp");
  EXPECT_EQ(Column(rows[1], "Operation"), "AfterOpen");
}

// Without RaiseOpenErrors a failing open does not throw and leaves the dataset closed. The error
// is reported once with caption "Hidden Exception", and After Open still follows with "Records:
// 0". The log gets three rows, with the failure between BeforeOpen and AfterOpen.
TEST_F(DatasetOpenTest, AFailedOpenIsSwallowedReportedAndLogged) {
  StartLog(true);
  TnvDataset& q = *db_->CreateDataset();
  q.SetName("qBad");
  q.SQL = "select * from tNoSuchTable";
  EXPECT_NO_THROW(q.Open());
  EXPECT_FALSE(q.Active());

  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].caption, "Hidden Exception");
  EXPECT_EQ(errors_[0].info, "On Open SQL: select * from tNoSuchTable\r\n");
  EXPECT_EQ(errors_[0].sender, "qBad");
  EXPECT_NE(errors_[0].message.find("tNoSuchTable"), std::string::npos);
  // The after-open trace follows all the same.
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Before Open", "After Open"}));
  EXPECT_EQ(traces_[1].info, "Records: 0");

  const auto rows = FlushLog();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Column(rows[0], "Operation"), "BeforeOpen");
  EXPECT_EQ(Column(rows[1], "Operation"), "OnOpen. SQL --> select * from tNoSuchTable\r\n");
  EXPECT_EQ(Column(rows[1], "ExceptObject"), "DriverError");
  EXPECT_EQ(Column(rows[1], "SenderProp"), "TableName --> \r\nSQL --> select * from tNoSuchTable\r\n");
  EXPECT_EQ(Column(rows[2], "Operation"), "AfterOpen");
}

// With StartLog(false), the before and after rows of both opens, including the successful "select
// 1", leave no log row; only the failure is written.
TEST_F(DatasetOpenTest, WithLogSqlOffOnlyTheFailureIsLogged) {
  StartLog(false);
  TnvDataset& q = *db_->CreateDataset();
  q.SetName("qBad");
  q.SQL = "select * from tNoSuchTable";
  q.Open();
  q.SQL = "select 1";
  q.Open();
  const auto rows = FlushLog();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Column(rows[0], "Operation"), "OnOpen. SQL --> select * from tNoSuchTable\r\n");
}

// With RaiseOpenErrors the error is still reported, with an empty caption, and then rethrown. No
// After Open trace follows and no failure row is logged, only BeforeOpen.
TEST_F(DatasetOpenTest, RaiseOpenErrorsReRaisesWithAnEmptyCaption) {
  StartLog(true);
  TnvDataset& q = *db_->CreateDataset();
  q.SetName("qBad");
  q.RaiseOpenErrors = true;
  q.SQL = "select * from tNoSuchTable";
  EXPECT_THROW(q.Open(), dac::DriverError);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].caption, "");
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Before Open"}));
  const auto rows = FlushLog();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Column(rows[0], "Operation"), "BeforeOpen");
}

// The driver error reaches the caller after one OnTraceError report. The dataset ExecScalar made
// on db_ is gone afterwards, so the database owns no components.
TEST_F(DatasetOpenTest, ExecScalarLetsOpenErrorsThrough) {
  EXPECT_THROW(db_->ExecScalar("select * from tNoSuchTable", 5), dac::DriverError);
  EXPECT_EQ(errors_.size(), 1u);
  // Its dataset is gone either way.
  EXPECT_EQ(db_->ComponentCount(), 0u);
}

// The result is the first column of the first row, or the default when there is no row: anUserId 1
// for the first case, the default 42 when no user has id 99, and a count of 3.
TEST_F(DatasetOpenTest, ExecScalarReadsTheFirstValueOrGivesTheDefault) {
  struct Case {
    const char* sql;
    int expected;
  };
  const Case cases[] = {
      {"select anUserId, acLogin from tVX_Users", 1},
      {"select anUserId from tVX_Users where anUserId = 99", 42},
      {"select count(*) from tHE_Move", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(db_->ExecScalar(c.sql, 42), c.expected) << c.sql;
  // The free ExecScalar returns its default while no default database is set, and queries the
  // default database once one is set.
  EXPECT_EQ(ExecScalar("select 1", 9), 9);  // no default database
  SetDefaultDatabase(db_.get());
  EXPECT_EQ(ExecScalar("select 1", 9), 1);
  SetDefaultDatabase(nullptr);
}

// A dataset without a database opens through the default one, connects it (it was never connected)
// and keeps it as its database.
TEST_F(DatasetOpenTest, AnOpenWithoutDatabaseConnectsTheDefaultDatabase) {
  auto other = MakeDatabase("Erp");
  SetDefaultDatabase(other.get());
  TnvDataset q;
  q.SetDatabase(nullptr);
  q.SQL = "select acLogin from tVX_Users";
  q.Open();
  EXPECT_TRUE(other->Connected());
  EXPECT_EQ(q.Database(), other.get());
  EXPECT_TRUE(q.Active());
  SetDefaultDatabase(nullptr);
}

// A named dataset built while a default database is set binds to it and its connection, and joins
// ReportDatasets and RegisteredDatasets. Renaming it updates the report entry, and destroying it
// at the end of the scope removes it from both lists.
TEST_F(DatasetOpenTest, ANewDatasetTakesTheDefaultDatabaseAndIsRegistered) {
  SetDefaultDatabase(db_.get());
  {
    TnvDataset q("qDoc");
    EXPECT_EQ(q.Database(), db_.get());
    EXPECT_EQ(q.Connection(), db_->IntConnectionMS());
    ASSERT_EQ(ReportDatasets().size(), 1u);
    EXPECT_EQ(ReportDatasets()[0]->Name, "qDoc");
    q.SetName("qDoc2");
    EXPECT_EQ(ReportDatasets()[0]->Name, "qDoc2");
    EXPECT_EQ(RegisteredDatasets().size(), 1u);
  }
  EXPECT_TRUE(ReportDatasets().empty());
  EXPECT_TRUE(RegisteredDatasets().empty());
  SetDefaultDatabase(nullptr);
}

// SetFetchAll(false) is ignored until the database allows it. After that, FetchMode 2 makes Open
// switch FetchAll back on.
TEST_F(DatasetOpenTest, FetchAllGoesOffOnlyWhereTheDatabaseAllowsIt) {
  TnvDataset& q = *db_->CreateDataset();
  q.SetFetchAll(false);
  EXPECT_TRUE(q.FetchAll());
  db_->AllowFetchAllOff = true;
  q.SetFetchAll(false);
  EXPECT_FALSE(q.FetchAll());
  db_->FetchMode = 2;
  q.SQL = "select 1";
  q.Open();
  EXPECT_TRUE(q.FetchAll());
}

// Writing true turns QueryRecCount off, even with the option set.
TEST_F(DatasetOpenTest, WritingQueryRecCountSwitchesItOff) {
  TnvDataset& q = *db_->CreateDataset();
  q.Options.QueryRecCount = true;
  q.SetQueryRecCount(true);
  EXPECT_FALSE(q.QueryRecCount());
}

TEST_F(DatasetOpenTest, FieldNamesCanBeUpperCase) {
  TnvDataset& q = *db_->CreateDataset();
  q.FieldNamesToUpperCase = true;
  q.SQL = "select acLogin from tVX_Users";
  q.Open();
  EXPECT_EQ(q.Fields(0).FieldName, "ACLOGIN");
}

// Destroying the database resets the dataset's database and connection to null.
TEST_F(DatasetOpenTest, DatasetsOfADestroyedDatabaseForgetIt) {
  auto other = MakeDatabase("Erp");
  TnvDataset q;
  q.SetDatabase(other.get());
  other.reset();
  EXPECT_EQ(q.Database(), nullptr);
  EXPECT_EQ(q.Connection(), nullptr);
}

}  // namespace
}  // namespace nvdatabase::testing
