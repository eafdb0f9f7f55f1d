#include "drivers/embedded/common/sqlite_db.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

namespace embedded {
namespace {

class SqliteDbTest : public ::testing::Test {
 protected:
  SqliteDbTest()
      : file_(std::filesystem::temp_directory_path() / ("sqlite-db-test-" + std::to_string(::getpid()) + ".db")),
        db_(SqliteDb::Open(file_, true)) {
    db_.Exec("CREATE TABLE t (a INTEGER, b TEXT)");
    db_.Exec("INSERT INTO t VALUES (1, 'one'), (2, 'two')");
  }
  ~SqliteDbTest() override {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file_.string() + suffix, ec);
  }

  std::string BOf(std::int64_t a) {
    auto st = db_.PrepareKept("SELECT b FROM t WHERE a = ?");
    st.Bind(1, dac::Value(a));
    return st.Step() ? st.ColumnText(0) : "(none)";
  }

  std::filesystem::path file_;
  SqliteDb db_;
};

TEST_F(SqliteDbTest, AKeptStatementComesBackResetWithoutItsBindings) {
  EXPECT_EQ(BOf(1), "one");
  EXPECT_EQ(BOf(2), "two");
  {
    // Left in the middle of its rows, with a value bound.
    auto st = db_.PrepareKept("SELECT b FROM t WHERE a = ? OR ? IS NULL ORDER BY a");
    st.Bind(1, dac::Value(std::int64_t{2}));
    ASSERT_TRUE(st.Step());
  }
  auto again = db_.PrepareKept("SELECT b FROM t WHERE a = ? OR ? IS NULL ORDER BY a");
  ASSERT_TRUE(again.Step()) << "no binding is left over: both parameters are NULL";
  EXPECT_EQ(again.ColumnText(0), "one");
}

TEST_F(SqliteDbTest, TwoKeptStatementsOfOneTextRunSideBySide) {
  auto first = db_.PrepareKept("SELECT a FROM t ORDER BY a");
  auto second = db_.PrepareKept("SELECT a FROM t ORDER BY a");
  ASSERT_TRUE(first.Step());
  ASSERT_TRUE(second.Step());
  ASSERT_TRUE(first.Step());
  EXPECT_EQ(first.ColumnInt(0), 2);
  EXPECT_EQ(second.ColumnInt(0), 1);
}

TEST_F(SqliteDbTest, AKeptStatementFollowsAChangeOfTheSchema) {
  EXPECT_EQ(BOf(1), "one");
  db_.Exec("DROP TABLE t");
  EXPECT_THROW(BOf(1), SqliteError);
  db_.Exec("CREATE TABLE t (b TEXT, a INTEGER)");
  db_.Exec("INSERT INTO t VALUES ('uno', 1)");
  EXPECT_EQ(BOf(1), "uno");
}

TEST_F(SqliteDbTest, AKeptStatementMayOutliveItsDatabase) {
  std::optional<SqliteStatement> left;
  {
    SqliteDb other = SqliteDb::Open(file_, false);
    left.emplace(other.PrepareKept("SELECT count(*) FROM t"));
    ASSERT_TRUE(left->Step());
  }
  EXPECT_EQ(left->ColumnInt(0), 2);
  left.reset();  // finalized, not given back to a database that is gone
}

}  // namespace
}  // namespace embedded
