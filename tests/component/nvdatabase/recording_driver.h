// A driver in front of the embedded SQL Server that writes down every
// statement its connections send, so that a test reads what reached the
// server. It can also play an older server (the version query answered with
// another product version), mark result columns as key columns (the embedded
// server marks none), and refuse to start transactions.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dac/driver.h"
#include "platform/text.h"
#include "tests/dac/connection_wrapper.h"

namespace nvdatabase::testing {

// What the driver's connections saw, and how they behave.
struct ServerTalk {
  // Query and Execute texts, and "InsertRows <table>", in the order sent.
  std::vector<std::string> statements;
  // When set, serverproperty('ProductVersion') answers this version.
  std::string product_version;
  // Result columns (any letter case) reported as key columns.
  std::vector<std::string> key_columns;
  bool refuse_transactions = false;

  // Statements that contain `text` (any letter case).
  std::size_t Count(std::string_view text) const {
    const std::string folded = platform::CaseFold(text);
    return static_cast<std::size_t>(std::count_if(statements.begin(), statements.end(), [&](const std::string& s) {
      return platform::CaseFold(s).find(folded) != std::string::npos;
    }));
  }
};

class KeyMarkingCursor : public dac::Cursor {
 public:
  KeyMarkingCursor(std::unique_ptr<dac::Cursor> target, const std::vector<std::string>& keys)
      : target_(std::move(target)), columns_(target_->Columns()) {
    for (dac::Column& c : columns_) {
      c.key = std::any_of(keys.begin(), keys.end(), [&c](const std::string& k) { return platform::SameText(k, c.name); });
    }
  }
  const std::vector<dac::Column>& Columns() const override { return columns_; }
  bool Fetch(std::vector<dac::Row>& rows, std::size_t max_rows) override { return target_->Fetch(rows, max_rows); }
  bool FetchWithin(std::vector<dac::Row>& rows, std::size_t max_rows, std::size_t max_bytes) override {
    return target_->FetchWithin(rows, max_rows, max_bytes);
  }

 private:
  std::unique_ptr<dac::Cursor> target_;
  std::vector<dac::Column> columns_;
};

class RecordingConnection : public dac::testing::ConnectionWrapper {
 public:
  RecordingConnection(std::unique_ptr<dac::Connection> target, std::shared_ptr<ServerTalk> talk)
      : ConnectionWrapper(std::move(target)), talk_(std::move(talk)) {}

  std::unique_ptr<dac::Cursor> Query(const std::string& sql, const std::vector<dac::Value>& params) override {
    talk_->statements.push_back(sql);
    std::string sent = sql;
    static constexpr std::string_view kVersion = "serverproperty('ProductVersion')";
    if (const auto at = sent.find(kVersion); at != std::string::npos && !talk_->product_version.empty()) {
      sent.replace(at, kVersion.size(), "'" + talk_->product_version + "'");
    }
    auto cursor = target().Query(sent, params);
    if (talk_->key_columns.empty()) return cursor;
    return std::make_unique<KeyMarkingCursor>(std::move(cursor), talk_->key_columns);
  }
  std::int64_t Execute(const std::string& sql, const std::vector<dac::Value>& params) override {
    talk_->statements.push_back(sql);
    return target().Execute(sql, params);
  }
  InsertResult InsertRows(const std::string& table, const std::vector<std::string>& columns,
                          const std::vector<dac::Row>& rows, std::size_t first) override {
    talk_->statements.push_back("InsertRows " + table);
    return target().InsertRows(table, columns, rows, first);
  }
  void StartTransaction() override {
    if (talk_->refuse_transactions) throw dac::DriverError("The server refused to start a transaction", "HY000", 0);
    target().StartTransaction();
  }

 private:
  std::shared_ptr<ServerTalk> talk_;
};

// Registers the driver as "embedded+fault" (a database reaches it by that
// DriverName) and returns what its connections will record.
inline std::shared_ptr<ServerTalk> UseRecordingDriver() {
  auto talk = std::make_shared<ServerTalk>();
  dac::RegisterDriver(std::make_shared<dac::testing::WrappingDriver>(
      dac::FindDriver("embedded"), [talk](std::unique_ptr<dac::Connection> target) {
        return std::make_unique<RecordingConnection>(std::move(target), talk);
      }));
  return talk;
}

}  // namespace nvdatabase::testing
