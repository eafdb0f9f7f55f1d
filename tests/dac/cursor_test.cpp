// Fetching under a byte bound: a block ends with the row that reaches the
// bound, and the bound counts the bytes values hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dac/driver.h"

namespace dac {
namespace {

// Rows of one byte string each, of the given sizes; Fetch only, so that the
// base class's FetchWithin is what is tested.
class SizedRows : public Cursor {
 public:
  explicit SizedRows(const std::vector<std::size_t>& sizes) {
    for (const std::size_t n : sizes) rows_.push_back({Value(Bytes(n, 0x5A))});
  }
  const std::vector<Column>& Columns() const override { return columns_; }
  bool Fetch(std::vector<Row>& rows, std::size_t max_rows) override {
    for (std::size_t i = 0; i < max_rows && next_ < rows_.size(); ++i) rows.push_back(rows_[next_++]);
    return next_ < rows_.size();
  }

 private:
  std::vector<Column> columns_;
  std::vector<Row> rows_;
  std::size_t next_ = 0;
};

TEST(Cursor, FetchWithinEndsEachBlockWithTheRowThatReachesTheBound) {
  const std::size_t row = HeldBytes(Row{Value(Bytes(100))});
  struct Case {
    const char* what;
    std::vector<std::size_t> sizes;  // payload bytes of each row
    std::size_t max_rows;
    std::size_t max_bytes;
    std::vector<std::size_t> blocks;  // rows per call until the end
  };
  const Case cases[] = {
      {"the rows reach the bound", {100, 100, 100, 100, 100}, 10, 2 * row, {2, 2, 1}},
      {"one row beyond it", {100, 100, 100, 100, 100}, 10, 2 * row + 1, {3, 2}},
      {"a row larger than the bound comes alone", {10000, 100, 100}, 10, 2 * row, {1, 2}},
      {"the row count ends a block first", {100, 100, 100, 100, 100}, 2, 100 * row, {2, 2, 1}},
      {"a bound of one byte gives one row a call", {100, 100, 100}, 10, 1, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SizedRows cursor(c.sizes);
    std::vector<std::size_t> blocks;
    std::vector<Row> rows;
    for (bool more = true; more;) {
      const std::size_t before = rows.size();
      more = cursor.FetchWithin(rows, c.max_rows, c.max_bytes);
      blocks.push_back(rows.size() - before);
    }
    EXPECT_EQ(blocks, c.blocks);
    EXPECT_EQ(rows.size(), c.sizes.size());
  }
}

TEST(Cursor, HeldBytesCountTextsAndBytesByTheirLength) {
  const std::size_t empty = HeldBytes(Value());
  EXPECT_EQ(HeldBytes(Value(std::string(1000, 'x'))), empty + 1000);
  EXPECT_EQ(HeldBytes(Value(Bytes(20))), empty + 20);
  EXPECT_EQ(HeldBytes(Value(std::int64_t{7})), empty);
  EXPECT_EQ(HeldBytes(Row{Value(std::string(10, 'x')), Value(Bytes(5)), Value()}), 3 * empty + 15);
}

}  // namespace
}  // namespace dac
