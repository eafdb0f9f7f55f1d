// A diagnostic log for one test: the log unit started with a log file in a
// folder of the test's own, a manual timer that the test fires to flush, the
// trace notes collected, and the table read back with SQLite itself.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "component/nvdatabase/nv_database_state.h"
#include "component/nvdatabase/nv_log.h"
#include "component/nvdatabase/nv_log_queue.h"
#include "component/nvdatabase/nv_log_sender.h"
#include "component/nvdatabase/nv_log_trace.h"
#include "platform/component.h"
#include "platform/manual_timer.h"
#include "platform/screen.h"
#include "tests/support/temp_dir.h"

namespace nvdatabase::testing_log {

// One row of the table Log: column name → value, nullopt for NULL.
using Row = std::map<std::string, std::optional<std::string>>;

// Reads every row of the table Log of `file`, in the order written.
inline std::vector<Row> ReadLogRows(const std::string& file) {
  sqlite3* db = nullptr;
  std::vector<Row> rows;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "select * from Log order by AnNo", -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot read Log: " << sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      Row row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* text = sqlite3_column_text(stmt, i);
        row[sqlite3_column_name(stmt, i)] =
            text != nullptr ? std::optional<std::string>(reinterpret_cast<const char*>(text)) : std::nullopt;
      }
      rows.push_back(std::move(row));
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

// Components that stand for the library's dataset and script: their class
// names are what the log writes, and they give details as those will.
class TnvDataset : public platform::Component, public LogDetailSource {
 public:
  TnvDataset(std::string name, std::string table, std::string sql)
      : Component(std::move(name)), table_(std::move(table)), sql_(std::move(sql)) {}
  std::string LogDetails() const override { return DatasetLogDetails(table_, sql_); }

 private:
  std::string table_;
  std::string sql_;
};

class TForm : public platform::Component {
 public:
  using Component::Component;
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogUnitStartUp();
    previous_factory_ = SetLogTimerFactory([this] {
      auto timer = std::make_unique<platform::ManualTimer>();
      timer_ = timer.get();
      return timer;
    });
    previous_sink_ = SetLogTraceSink([this](const std::string& note) { notes_.push_back(note); });
    file_ = (dir_ / "diag.db").string();
    SetLogFileName(file_);
    SetLogAppName("Orders");
    SetLogBuildNo("1207");
    LogSQL = true;
    platform::Screen::Instance().SetActiveFormName("");
    platform::Screen::Instance().SetActiveControlName("");
  }

  void TearDown() override {
    LogUnitShutDown();
    SetLogTimerFactory(std::move(previous_factory_));
    SetLogTraceSink(std::move(previous_sink_));
    LogSQL = false;
    platform::Screen::Instance().SetActiveFormName("");
    platform::Screen::Instance().SetActiveControlName("");
  }

  // One tick of the log's timer; false when it was not enabled.
  bool Flush() { return timer_ != nullptr && timer_->Fire(); }
  std::vector<Row> Rows() const { return ReadLogRows(file_); }

  testing_support::TempDir dir_;
  std::string file_;
  platform::ManualTimer* timer_ = nullptr;
  std::vector<std::string> notes_;

 private:
  LogTimerFactory previous_factory_;
  LogTraceSink previous_sink_;
};

}  // namespace nvdatabase::testing_log
