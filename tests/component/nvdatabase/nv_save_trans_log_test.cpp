#include "component/nvdatabase/nv_save_trans_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "component/nvdatabase/nv_database_state.h"
#include "tests/component/nvdatabase/log_fixture.h"

namespace nvdatabase {
namespace {

using testing_log::LogTest;
using testing_log::TnvDataset;

// Installs a hook for one test and records what it is handed.
class HookScope {
 public:
  explicit HookScope(std::function<void(const std::string&)> also = {}) {
    previous_ = SetSaveTransToLogHook([this, also](const std::string& text) {
      {
        std::lock_guard lock(mu_);
        texts_.push_back(text);
      }
      if (also) also(text);
    });
  }
  ~HookScope() {
    JoinSaveTransLogThreads();
    SetSaveTransToLogHook(std::move(previous_));
  }
  std::vector<std::string> Texts() {
    std::lock_guard lock(mu_);
    return texts_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> texts_;
  SaveTransToLogHook previous_;
};

TEST_F(LogTest, SaveTransLogDeliversTheTextAsGivenAndNothingForBlanks) {
  HookScope hook;
  for (const char* blank : {"", "   ", " \t\r\n "}) SaveTransLog(blank);
  SaveTransLog("  Overlapped StartTransaction, TransactionCount = 1 ");
  JoinSaveTransLogThreads();
  EXPECT_EQ(hook.Texts(), std::vector<std::string>{"  Overlapped StartTransaction, TransactionCount = 1 "});
  EXPECT_EQ(LogInstance(), nullptr);
}

TEST_F(LogTest, FailedDeliveryIsLoggedFromItsThread) {
  platform::Screen::Instance().SetActiveFormName("fMain");
  HookScope hook([](const std::string&) { throw std::runtime_error("connection is closed"); });
  SaveTransLog("Overlapped StartTransaction, TransactionCount = -1");
  JoinSaveTransLogThreads();

  ASSERT_TRUE(Flush());
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("Operation"), std::string("SaveTransLogError"));
  EXPECT_EQ(rows[0].at("Sendername"), std::string("TApplication"));
  EXPECT_EQ(rows[0].at("ObjectName"), std::nullopt);
  EXPECT_EQ(rows[0].at("ExceptObject"), std::string("runtime_error"));
  EXPECT_EQ(rows[0].at("Error"), std::string("connection is closed"));
  // The screen is the main thread's; the delivery thread does not read it.
  EXPECT_EQ(rows[0].at("FormName"), std::nullopt);
}

TEST_F(LogTest, ShutDownWaitsForDeliveriesStillRunning) {
  std::mutex mu;
  std::condition_variable started;
  bool running = false;
  HookScope hook([&](const std::string&) {
    {
      std::lock_guard lock(mu);
      running = true;
    }
    started.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    throw std::runtime_error("late");
  });
  SaveTransLog("Overlapped StartTransaction, TransactionCount = 2");
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(started.wait_for(lock, std::chrono::seconds(5), [&] { return running; }));
  }
  LogUnitShutDown();
  EXPECT_EQ(LogInstance(), nullptr);
  EXPECT_EQ(hook.Texts().size(), 1u);
  // The delivery's failure entry was made (it opened the store) before
  // shut-down cleared the file name, and went with the queue.
  ASSERT_TRUE(std::filesystem::exists(file_));
  EXPECT_EQ(testing_log::ReadLogRows(file_).size(), 0u);
  LogUnitStartUp();
}

// The real timer flushes on its own thread while entries come from the main
// thread and from delivery threads; each entry is written exactly once.
TEST(LogThreadsTest, EntriesFromSeveralThreadsAreWrittenOnce) {
  testing_support::TempDir dir;
  const std::string file = (dir / "diag.db").string();
  LogUnitStartUp();
  SetLogFileName(file);
  LogSQL = true;
  HookScope hook([](const std::string& text) { throw std::runtime_error(text); });
  constexpr int kDeliveries = 8;
  constexpr int kOperations = 200;
  TnvDataset doc("qDoc", "", "");
  for (int i = 0; i < kOperations; ++i) {
    LogOperation(&doc, "Open", std::to_string(i));
    if (i % (kOperations / kDeliveries) == 0) SaveTransLog("delivery " + std::to_string(i));
  }
  JoinSaveTransLogThreads();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (LogInstance()->PendingCount() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(LogInstance()->PendingCount(), 0u);
  LogUnitShutDown();
  LogSQL = false;
  EXPECT_EQ(testing_log::ReadLogRows(file).size(), static_cast<std::size_t>(kOperations + kDeliveries));
}

}  // namespace
}  // namespace nvdatabase
