// What the copy of a table holds of its rows: large LOBs are fetched from
// the source a few at a time and sent to the target as soon as the cache
// holds its bound of bytes, not only every 2000 rows.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "drivers/embedded/oracle/oracle_connection.h"
#include "platform/text.h"
#include "tests/copy/copy_run.h"

namespace app {
namespace {

using copy_testing::CopyRun;
using copy_testing::kBareSource;

constexpr int kRows = 30;
constexpr std::size_t kLobBytes = 100000;

// Rows of each block the source's cursors hand out, by query.
struct SourceBlocks {
  struct Block {
    std::string sql;
    std::size_t rows = 0;
  };
  std::mutex mutex;
  std::vector<Block> blocks;

  std::vector<std::size_t> RowsOf(const std::string& table) {
    std::lock_guard lock(mutex);
    std::vector<std::size_t> out;
    for (const auto& b : blocks) {
      // The dataset sends its text with the line end.
      if (platform::Trim(b.sql) == "select * from " + table) out.push_back(b.rows);
    }
    return out;
  }
};

class BlockCursor : public dac::Cursor {
 public:
  BlockCursor(std::unique_ptr<dac::Cursor> target, std::string sql, SourceBlocks& log)
      : target_(std::move(target)), sql_(std::move(sql)), log_(log) {}
  const std::vector<dac::Column>& Columns() const override { return target_->Columns(); }
  bool Fetch(std::vector<dac::Row>& rows, std::size_t max_rows) override {
    const std::size_t before = rows.size();
    const bool more = target_->Fetch(rows, max_rows);
    Record(rows, before);
    return more;
  }
  bool FetchWithin(std::vector<dac::Row>& rows, std::size_t max_rows, std::size_t max_bytes) override {
    const std::size_t before = rows.size();
    const bool more = target_->FetchWithin(rows, max_rows, max_bytes);
    Record(rows, before);
    return more;
  }

 private:
  void Record(const std::vector<dac::Row>& rows, std::size_t from) {
    std::lock_guard lock(log_.mutex);
    log_.blocks.push_back({sql_, rows.size() - from});
  }
  std::unique_ptr<dac::Cursor> target_;
  std::string sql_;
  SourceBlocks& log_;
};

class BlockConnection : public dac::testing::ConnectionWrapper {
 public:
  BlockConnection(std::unique_ptr<dac::Connection> target, SourceBlocks& log)
      : ConnectionWrapper(std::move(target)), log_(log) {}
  std::unique_ptr<dac::Cursor> Query(const std::string& sql, const std::vector<dac::Value>& params) override {
    return std::make_unique<BlockCursor>(ConnectionWrapper::Query(sql, params), sql, log_);
  }

 private:
  SourceBlocks& log_;
};

// Stands for "embedded" on the Oracle side; cursors are watched.
class BlockDriver : public dac::Driver {
 public:
  static constexpr const char* kName = "embedded-blocks";
  BlockDriver(std::filesystem::path instance_dir, std::shared_ptr<SourceBlocks> log)
      : instance_dir_(std::move(instance_dir)), log_(std::move(log)) {}
  std::string Name() const override { return kName; }
  std::unique_ptr<dac::Connection> Connect(const dac::ConnectParams& params) override {
    dac::ConnectParams p = params;
    p.instance_dir = instance_dir_.string();
    return std::make_unique<BlockConnection>(dac::FindDriver("embedded")->Connect(p), *log_);
  }

 private:
  std::filesystem::path instance_dir_;
  std::shared_ptr<SourceBlocks> log_;  // the registry keeps the driver
};

// TLOB: kRows rows of a kLobBytes BLOB each, byte value the row's number.
struct LobRun {
  LobRun() : r(kBareSource + std::string("CREATE TABLE TLOB (anId NUMBER(10) NOT NULL, abImage BLOB);\n")) {
    std::vector<dac::Row> rows;
    for (int i = 1; i <= kRows; ++i) rows.push_back({dac::Value(i), dac::Value(dac::Bytes(kLobBytes, std::uint8_t(i)))});
    auto owner = embedded::oracle::ConnectOracleInstanceAsSysDba(r.servers.oracle_dir, "NORTIVA55");
    const auto inserted = owner->InsertRows("TLOB", {"ANID", "ABIMAGE"}, rows);
    EXPECT_FALSE(inserted.error.has_value());
    dac::RegisterDriver(std::make_shared<BlockDriver>(r.servers.oracle_dir, source));
    r.form.Drivers.Oracle = BlockDriver::kName;
    // About ten rows for the target's cache, about three for a source block.
    r.form.CopyBatchBytes = 10 * kLobBytes;
    r.form.CopyFetchBytes = 3 * kLobBytes - kLobBytes / 2;
  }

  std::shared_ptr<SourceBlocks> source = std::make_shared<SourceBlocks>();
  CopyRun<> r;
};

TEST(CopyMemory, LargeLobsGoInBatchesOfTheByteBoundAndComeInSmallBlocks) {
  LobRun run;
  CopyRun<>& r = run.r;
  r.CreateAndCopy();
  ASSERT_FALSE(r.LogHas("TLOB")) << ::testing::PrintToString(r.Log());

  // The cache is sent with the row that brings it to its bound.
  std::vector<std::size_t> sent;
  for (const auto& b : r.journal->BatchesOf("TLOB")) sent.push_back(b.rows);
  EXPECT_EQ(sent, (std::vector<std::size_t>{10, 10, 10}));
  // Each source block ends with the row that brings it to its bound.
  EXPECT_EQ(run.source->RowsOf("TLOB"), std::vector<std::size_t>(10, 3));

  EXPECT_EQ(r.Count("TLOB"), kRows);
  const auto rows = r.Rows("select anId, abImage from TLOB order by anId");
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows));
  for (int i = 1; i <= kRows; ++i) {
    EXPECT_EQ(rows[i - 1][1], dac::Value(dac::Bytes(kLobBytes, std::uint8_t(i)))) << "row " << i;
  }
}

TEST(CopyMemory, ARowRefusedInAnEarlyBatchEndsTheTableWithTheRowsReadSoFar) {
  LobRun run;
  CopyRun<>& r = run.r;
  // The second batch (rows 11 to 20) is refused at its first row.
  int batches = 0;
  r.journal->on_batch = [&](const copy_testing::Journal::Batch& b) -> std::optional<dac::DriverError> {
    if (b.table.find("TLOB") != std::string::npos && ++batches == 2) {
      return dac::DriverError("String or binary data would be truncated.", "22001", 8152);
    }
    return std::nullopt;
  };
  r.CreateAndCopy();
  EXPECT_TRUE(r.LogHas("TLOB Copied  20 of 30 records")) << ::testing::PrintToString(r.Log());
  EXPECT_EQ(r.Count("TLOB"), 10);
}

}  // namespace
}  // namespace app
