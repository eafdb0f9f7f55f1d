// TnvDatabase against the embedded SQL Server: the session values read at
// connect, transactions and their failed start, and what destruction does
// with an open transaction.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "component/nvdatabase/nv_data_source.h"
#include "component/nvdatabase/nv_database.h"
#include "component/nvdatabase/nv_dataset.h"
#include "component/nvdatabase/nv_database_unit.h"
#include "component/nvdatabase/nv_save_trans_log.h"
#include "dac/driver.h"
#include "tests/component/nvdatabase/erp_server.h"
#include "tests/dac/connection_wrapper.h"

namespace nvdatabase::testing {
namespace {

using ConnectTest = ErpServerTest;

TEST_F(ConnectTest, MasterGivesUserIdZeroWithoutAskingTheServer) {
  auto db = MakeDatabase("Master");
  db->Connect();
  ASSERT_TRUE(db->Connected());
  EXPECT_EQ(db->anUserID(), 0);
  EXPECT_GE(db->SPID, 51);
  EXPECT_EQ(db->ServerMajorVersion, 15);
  // The one query of the connect is the SPID's; the ERP function is not asked for.
  ASSERT_EQ(traces_.size(), 2u);
  EXPECT_EQ(traces_[0].info, "select @@SPID\r\n");
  EXPECT_EQ(traces_[1].info, "Records: 1");
}

TEST_F(ConnectTest, TheErpFunctionGivesTheLoginsUserId) {
  auto db = MakeDatabase("Erp");
  db->Connect();
  EXPECT_EQ(db->anUserID(), 1);
  ASSERT_EQ(traces_.size(), 4u);
  EXPECT_NE(traces_[2].info.find("dbo.fVX_UserGetCurrentUserID()"), std::string::npos);
}

TEST_F(ConnectTest, WithoutTheErpFunctionTheUserIdIsZero) {
  auto db = MakeDatabase("Plain");
  db->Connect();
  EXPECT_EQ(db->anUserID(), 0);
  EXPECT_GE(db->SPID, 51);
}

TEST_F(ConnectTest, TwoSessionsHaveTheirOwnSpid) {
  auto first = MakeDatabase("Erp");
  auto second = MakeDatabase("Erp");
  first->Connect();
  second->Connect();
  EXPECT_NE(first->SPID, second->SPID);
}

// The version text as the connection reports it, for servers the embedded
// one does not pretend to be.
class VersionConnection : public dac::testing::ConnectionWrapper {
 public:
  VersionConnection(std::unique_ptr<dac::Connection> target, std::string version)
      : ConnectionWrapper(std::move(target)), version_(std::move(version)) {}
  std::string ServerVersion() override { return version_; }

 private:
  std::string version_;
};

TEST_F(ConnectTest, TheMajorVersionIsTheFirstNumberOfTheVersionText) {
  struct Case {
    const char* version;
    int major;  // the value before the connect was 7
  };
  const Case cases[] = {{"10.50.1600.1", 10}, {"16", 16}, {"X.1", 7}, {"", 7}};
  for (const Case& c : cases) {
    dac::RegisterDriver(std::make_shared<dac::testing::WrappingDriver>(
        dac::FindDriver("embedded"), [version = std::string(c.version)](std::unique_ptr<dac::Connection> target) {
          return std::make_unique<VersionConnection>(std::move(target), version);
        }));
    auto db = MakeDatabase("Erp");
    db->DriverName = "embedded+fault";
    db->ServerMajorVersion = 7;
    db->Connect();
    EXPECT_EQ(db->ServerMajorVersion, c.major) << c.version;
  }
}

TEST_F(ConnectTest, ARefusedLoginPropagatesAndReleasesTheWaitCursor) {
  auto db = MakeDatabase("Erp");
  db->Password = "wrong";
  EXPECT_THROW(db->Connect(), dac::DriverError);
  EXPECT_FALSE(db->Connected());
  EXPECT_EQ(BusyCount(), 0);
}

TEST_F(ConnectTest, ClearPasswordOnConnectForgetsThePassword) {
  auto db = MakeDatabase("Erp");
  db->ClearPasswordOnConnect = true;
  db->Connect();
  EXPECT_EQ(db->Password, "");
  EXPECT_EQ(db->IntConnectionMS()->Password, kSaPassword);
}

TEST_F(ConnectTest, TransactionCountIsMinusOneWhenDisconnected) {
  auto db = MakeDatabase("Erp");
  EXPECT_EQ(db->TransactionCount(), -1);
  EXPECT_TRUE(traces_.empty());
  db->Connect();
  EXPECT_EQ(db->TransactionCount(), 0);
  db->StartTransaction();
  EXPECT_TRUE(db->TransactionStarted);
  EXPECT_EQ(db->TransactionCount(), 1);
  db->Rollback();
  EXPECT_FALSE(db->TransactionStarted);
  EXPECT_EQ(db->TransactionCount(), 0);
}

// Collects the texts OnSaveTransToLog receives, with the thread they came on.
struct Delivered {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, std::thread::id>> texts;

  void Add(const std::string& text) {
    std::lock_guard lock(mu);
    texts.emplace_back(text, std::this_thread::get_id());
    cv.notify_all();
  }
};

TEST_F(ConnectTest, AnOverlappedStartIsReportedOnAnotherThread) {
  auto db = MakeDatabase("Erp");
  Delivered delivered;
  db->OnSaveTransToLog = [&delivered](TnvDatabase&, const std::string& text) { delivered.Add(text); };
  SetDefaultDatabase(db.get());
  db->Connect();
  db->StartTransaction();
  db->TransactionStarted = false;
  db->StartTransaction();  // the connection refuses a second one; nothing is raised
  EXPECT_FALSE(db->TransactionStarted);
  JoinSaveTransLogThreads();
  ASSERT_EQ(delivered.texts.size(), 1u);
  EXPECT_EQ(delivered.texts[0].first, "Overlapped StartTransaction, TransactionCount = 1");
  EXPECT_NE(delivered.texts[0].second, std::this_thread::get_id());
  db->Commit();
  SetDefaultDatabase(nullptr);
}

// A connection that is lost while a transaction starts: the test's callback
// closes it (which destroys this wrapper), and the start fails.
std::function<void()> lose_connection;

class LostConnection : public dac::testing::ConnectionWrapper {
 public:
  using ConnectionWrapper::ConnectionWrapper;
  void StartTransaction() override {
    const auto lose = lose_connection;
    lose();  // no member is touched after this
    throw dac::DriverError("Communication link failure", "08S01");
  }
};

TEST_F(ConnectTest, AStartThatFailsWithTheConnectionGoneReportsMinusOne) {
  dac::RegisterDriver(std::make_shared<dac::testing::WrappingDriver>(
      dac::FindDriver("embedded"),
      [](std::unique_ptr<dac::Connection> target) { return std::make_unique<LostConnection>(std::move(target)); }));
  auto db = MakeDatabase("Erp");
  db->DriverName = "embedded+fault";
  Delivered delivered;
  db->OnSaveTransToLog = [&delivered](TnvDatabase&, const std::string& text) { delivered.Add(text); };
  SetDefaultDatabase(db.get());
  db->Connect();
  lose_connection = [&db] { db->Disconnect(); };
  db->StartTransaction();
  lose_connection = nullptr;
  JoinSaveTransLogThreads();
  ASSERT_EQ(delivered.texts.size(), 1u);
  EXPECT_EQ(delivered.texts[0].first, "Overlapped StartTransaction, TransactionCount = -1");
  EXPECT_FALSE(db->TransactionStarted);
  SetDefaultDatabase(nullptr);
}

TEST_F(ConnectTest, NoReportWithoutADefaultDatabaseOrItsHandler) {
  auto db = MakeDatabase("Erp");
  Delivered delivered;
  db->OnSaveTransToLog = [&delivered](TnvDatabase&, const std::string& text) { delivered.Add(text); };
  db->Connect();
  db->StartTransaction();
  db->StartTransaction();  // DefaultDatabase is not set: the report goes nowhere
  JoinSaveTransLogThreads();
  EXPECT_TRUE(delivered.texts.empty());
  db->Commit();
}

TEST_F(ConnectTest, ADefaultDatabaseOutlivesTheDeliveryThatIsUsingIt) {
  auto db = MakeDatabase("Erp");
  std::atomic<bool> entered{false};
  std::atomic<bool> handler_done{false};
  db->OnSaveTransToLog = [&](TnvDatabase& sender, const std::string&) {
    entered = true;
    // Long enough for the database to be destroyed under the handler if
    // nothing holds its destruction back.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(sender.Name(), "dbErp");
    handler_done = true;
  };
  SetDefaultDatabase(db.get());
  db->Connect();
  db->StartTransaction();
  db->TransactionStarted = false;
  db->StartTransaction();
  while (!entered) std::this_thread::yield();
  db.reset();
  EXPECT_TRUE(handler_done);
  JoinSaveTransLogThreads();
}

TEST_F(ConnectTest, DestroyingAConnectedDatabaseCommitsItsTransaction) {
  {
    auto db = MakeDatabase("Erp");
    db->Connect();
    db->StartTransaction();
    db->ExecSQL("insert into tVX_Users (anUserId, acLogin, acName) values (7, 'eva', 'Eva')");
  }
  auto observer = Observer("Erp");
  auto cursor = observer->Query("select count(*) from tVX_Users where anUserId = 7");
  std::vector<dac::Row> rows;
  cursor->Fetch(rows, 10);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].AsInteger(), 1);
}

TEST_F(ConnectTest, ADisconnectRollsBackWhatWasNotCommitted) {
  auto db = MakeDatabase("Erp");
  db->Connect();
  db->StartTransaction();
  db->ExecSQL("insert into tVX_Users (anUserId, acLogin, acName) values (8, 'ivo', 'Ivo')");
  db->Disconnect();
  auto observer = Observer("Erp");
  auto cursor = observer->Query("select count(*) from tVX_Users where anUserId = 8");
  std::vector<dac::Row> rows;
  cursor->Fetch(rows, 10);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].AsInteger(), 0);
}

TEST_F(ConnectTest, AConnectGivesRegisteredDataSourcesTheirDatasets) {
  auto db = MakeDatabase("Erp");
  auto other = MakeDatabase("Erp");
  TnvDataSource users("dsUsers");
  users.Database = db.get();
  users.SQL = "select acLogin from tVX_Users";
  int opened = 0;
  users.AfterOpen = [&opened](dac::DataSet&) { ++opened; };
  TnvDataSource elsewhere("dsElsewhere");
  elsewhere.Database = other.get();
  TnvDataset own;
  TnvDataSource given("dsGiven");
  given.DataSet = &own;
  given.Database = db.get();
  db->DatasetSettings.FetchCount = 7;

  db->Connect();
  ASSERT_NE(users.DataSet, nullptr);
  auto& made = dynamic_cast<TnvDataset&>(*users.DataSet);
  EXPECT_EQ(made.Owner(), &users);
  EXPECT_EQ(made.FetchRows(), 7);
  EXPECT_EQ(made.SQL.Text(), "select acLogin from tVX_Users\r\n");
  made.Open();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(elsewhere.DataSet, nullptr);  // another database's source
  EXPECT_EQ(given.DataSet, &own);
}

TEST_F(ConnectTest, OracleConnectionTypesDoNothing) {
  auto db = MakeDatabase("Erp");
  db->SetConnectionType(TnvconnType::ctODACNET);
  db->SetConnected(true);
  EXPECT_FALSE(db->Connected());
  EXPECT_EQ(db->IntConnectionMS(), nullptr);
  EXPECT_EQ(db->CreateDataset(), nullptr);
  EXPECT_EQ(db->TransactionCount(), -1);
  db->StartTransaction();
  db->Commit();
  EXPECT_FALSE(db->InTransaction());
}

TEST_F(ConnectTest, AConnectedFlagReadWhileLoadingDoesNotConnect) {
  auto db = MakeDatabase("Erp");
  db->BeginLoad();
  db->SetConnected(true);
  db->EndLoad();
  EXPECT_FALSE(db->Connected());
}

}  // namespace
}  // namespace nvdatabase::testing
