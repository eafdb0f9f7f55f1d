#include "component/nvdatabase/nv_log_queue.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>

#include "tests/component/nvdatabase/log_fixture.h"

namespace nvdatabase {
namespace {

using testing_log::LogTest;
using testing_log::TnvDataset;

// A second connection to the log file that holds an exclusive lock on it
// until it lets go.
class ExclusiveLock {
 public:
  explicit ExclusiveLock(const std::string& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot lock " << file << ": " << sqlite3_errmsg(db_);
    }
  }
  ~ExclusiveLock() { Release(); }
  void Release() {
    if (db_ == nullptr) return;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
};

TEST_F(LogTest, FlushBlockedByAnotherConnectionsLockKeepsItsBatchAndWritesItOnce) {
  TnvDataset doc("qDoc", "", "");
  LogOperation(&doc, "First", "");
  ASSERT_NE(LogInstance(), nullptr);
  ExclusiveLock lock(file_);
  LogOperation(&doc, "Second", "");
  LogOperation(&doc, "Third", "");

  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Flush());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3500)) << "the busy timeout";
  EXPECT_EQ(LogInstance()->PendingCount(), 3u);
  EXPECT_TRUE(timer_->Enabled()) << "retried one interval later";
  ASSERT_FALSE(notes_.empty());
  EXPECT_EQ(notes_.back(), "  INSERT timed out!");

  LogOperation(&doc, "Fourth", "");
  lock.Release();
  ASSERT_TRUE(Flush());
  EXPECT_FALSE(Flush()) << "the timer stops with the queue written";
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  const char* order[] = {"First", "Second", "Third", "Fourth"};
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].at("Operation"), std::string(order[i]));
}

TEST_F(LogTest, FailedBatchIsRolledBackSoTheNextFlushWrites) {
  TnvDataset doc("qDoc", "", "");
  LogOperation(&doc, "Opened", "");
  TnvLog& log = *LogInstance();
  EXPECT_EQ(log.ExecBatch("insert into NoSuchTable values (1);\r\n", false), SQLITE_ERROR);
  EXPECT_EQ(notes_.back(), "no such table: NoSuchTable");
  EXPECT_FALSE(LogStore()->InTransaction());

  ASSERT_TRUE(Flush());
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(log.PendingCount(), 0u);
}

TEST_F(LogTest, UnwritableFolderKeepsEntriesUpToTheCapAndReportsTheDropOnce) {
  file_ = (dir_ / "missing" / "diag.db").string();
  SetLogFileName(file_);
  TnvDataset doc("qDoc", "", "");
  testing::internal::CaptureStderr();
  for (std::size_t i = 0; i < TnvLog::kQueueCap + 3; ++i) LogOperation(&doc, "Open", std::to_string(i));
  const std::string stderr_text = testing::internal::GetCapturedStderr();

  TnvLog& log = *LogInstance();
  EXPECT_FALSE(LogStore()->Connected());
  EXPECT_EQ(log.PendingCount(), TnvLog::kQueueCap);
  EXPECT_EQ(log.DroppedCount(), 3u);
  const std::string report = "Diagnostic log: the queue holds 10000 unwritten statements; further entries are dropped";
  EXPECT_EQ(notes_, std::vector<std::string>{report});
  EXPECT_EQ(stderr_text, report + "\n");

  // Every flush fails and keeps the batch.
  EXPECT_TRUE(Flush());
  EXPECT_EQ(log.PendingCount(), TnvLog::kQueueCap);
  EXPECT_TRUE(timer_->Enabled());
  EXPECT_FALSE(std::filesystem::exists(file_));
}

}  // namespace
}  // namespace nvdatabase
