// The driver seam's own contract (dac/driver.h), checked on every server of
// every driver through dac::Connection and dac::Cursor.
#include <gmock/gmock.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "dac/transaction.h"
#include "platform/text.h"
#include "tests/dac/conformance/conformance_suite.h"

namespace dac::conformance {

ServerDialect OracleDialect() {
  ServerDialect d;
  d.parameters_table =
      "create table {T} (C0 NUMBER(18), C1 NUMBER(38,12), C2 TIMESTAMP(6), C3 VARCHAR2(20), C4 RAW(20), "
      "C5 NUMBER(1), C6 BINARY_DOUBLE, C7 VARCHAR2(5))";
  d.rows_table =
      "create table {T} (ID NUMBER(10) PRIMARY KEY, CODE VARCHAR2(5), AMOUNT NUMBER(19,4), AT TIMESTAMP(3), "
      "NOTE CLOB, PICTURE BLOB, FLAG NUMBER(1), WEIGHT BINARY_DOUBLE)";
  d.moves_table =
      "create table {T} (ACKEY VARCHAR2(13) NOT NULL PRIMARY KEY, ACDOCTYPE CHAR(4) NOT NULL, ADDATE DATE NOT NULL, "
      "ANVALUE NUMBER(19,4) NOT NULL)";
  d.numbers_table = "create table {T} (ANID NUMBER(10))";
  d.pair_key_table =
      "create table {T} (A NUMBER(10) NOT NULL, B NUMBER(10) NOT NULL, C VARCHAR2(5), PRIMARY KEY (A, B))";
  // Oracle has no boolean: a flag is kept as the number 1 or 0.
  d.read_back = [](const Value& sent) -> Value {
    if (sent.Kind() == ValueKind::kBoolean) return Value(std::int64_t{sent.AsBoolean() ? 1 : 0});
    return sent;
  };
  d.missing_table = "ORA-00942: table or view does not exist";
  d.missing_table_sqlstate = "42S02";
  d.duplicate_key = "ORA-00001: unique constraint";
  d.duplicate_key_sqlstate = "23000";
  d.value_too_long = "ORA-12899: value too large for column";
  return d;
}

ServerDialect SqlServerDialect() {
  ServerDialect d;
  d.parameters_table =
      "create table {T} (c0 bigint, c1 decimal(38,12), c2 datetime2(6), c3 nvarchar(20), c4 varbinary(20), c5 bit, "
      "c6 float, c7 varchar(5))";
  d.rows_table =
      "create table {T} (id int not null primary key, code varchar(5), amount decimal(19,4), at datetime2(3), "
      "note nvarchar(max), picture varbinary(max), flag bit, weight float)";
  d.moves_table =
      "create table {T} (acKey varchar(13) not null primary key, acDocType char(4) not null, adDate datetime not null, "
      "anValue decimal(19,4) not null)";
  d.numbers_table = "create table {T} (anId int)";
  d.pair_key_table = "create table {T} (a int not null, b int not null, c varchar(5), primary key (a, b))";
  d.missing_table = "Invalid object name 'no_such_table'.";
  d.missing_table_sqlstate = "42S02";
  d.duplicate_key = "Cannot insert duplicate key";
  d.duplicate_key_sqlstate = "23000";
  d.value_too_long = "String or binary data would be truncated";
  return d;
}

std::vector<ServerUnderTest> ServersOf(const ConformanceContext& context) {
  return {{context.name + "Oracle", context, ServerKind::kOracle},
          {context.name + "SqlServer", context, ServerKind::kSqlServer}};
}

namespace {

using ::testing::HasSubstr;

Decimal Dec(const char* text) { return *Decimal::Parse(text); }
DateTime Dt(const char* text) { return *DateTime::Parse(text); }

std::string Fill(std::string text, const std::string& table) {
  for (auto at = text.find("{T}"); at != std::string::npos; at = text.find("{T}", at + table.size())) {
    text.replace(at, 3, table);
  }
  return text;
}

// Unique per run and short enough for Oracle's 30 characters.
std::string UniqueName(const char* prefix) {
  static std::atomic<int> counter{0};
  return std::string(prefix) + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

// A row as a failure message shows it: each value's kind and text.
std::string Shown(const Row& row) {
  static const char* const kKinds[] = {"null", "boolean", "integer", "decimal", "double", "text", "bytes", "datetime"};
  std::string out;
  for (const auto& v : row) {
    out += out.empty() ? "{" : ", ";
    out += std::string(kKinds[static_cast<int>(v.Kind())]) + " " +
           (v.Kind() == ValueKind::kBytes ? std::to_string(v.AsBytes().size()) + " bytes" : v.ToText());
  }
  return out + "}";
}

std::vector<Row> AllRows(Connection& c, const std::string& sql, const std::vector<Value>& params = {}) {
  auto cursor = c.Query(sql, params);
  std::vector<Row> rows;
  while (cursor->Fetch(rows, 1000)) {
  }
  return rows;
}

// Prints the server's diagnostics when a call that should work does not.
#define SEAM_ASSERT_OK(statement)                                             \
  try {                                                                       \
    statement;                                                                \
  } catch (const DriverError& e) {                                            \
    FAIL() << #statement << " failed: [" << e.SqlState() << "] " << e.what(); \
  }

// A connection to the server under test, and the tables a test made there,
// dropped afterwards through a connection of their own.
class DriverSeam : public ::testing::TestWithParam<ServerUnderTest> {
 protected:
  void SetUp() override {
    const ServerUnderTest& s = GetParam();
    if (s.kind == ServerKind::kSqlServer && !s.context.sqlserver) {
      GTEST_SKIP() << s.context.name << " has no SQL Server to test against";
    }
    login_ = s.kind == ServerKind::kOracle ? s.context.oracle() : s.context.sqlserver();
    driver_ = s.context.driver();
    SEAM_ASSERT_OK(c_ = Connect());
  }

  void TearDown() override {
    if (tables_.empty()) return;
    try {
      auto admin = Connect();
      for (const auto& t : tables_) admin->Execute(Fill(Dialect().drop_table, t));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "dropping the tables of the test: " << e.what();
    }
  }

  std::unique_ptr<Connection> Connect() { return driver_->Connect(login_.params); }
  const ServerDialect& Dialect() const {
    const ServerUnderTest& s = GetParam();
    return s.kind == ServerKind::kOracle ? s.context.oracle_dialect : s.context.sqlserver_dialect;
  }
  Value ReadBack(const Value& sent) const { return Dialect().read_back ? Dialect().read_back(sent) : sent; }
  Row ReadBack(Row row) const {
    for (auto& v : row) v = ReadBack(v);
    return row;
  }

  std::string MakeTable(const std::string& ddl) {
    const std::string name = UniqueName("TSC");
    c_->Execute(Fill(ddl, name));
    tables_.push_back(name);
    return name;
  }

  // The moves of a document register: key i as 13 digits, document type
  // 3000, a date i hours after 2022-01-01, a value of i * 17 hundredths
  // (modulo 1000).
  std::string MakeMoves(int count) {
    const std::string table = MakeTable(Dialect().moves_table);
    std::vector<Row> rows;
    for (int i = 1; i <= count; ++i) {
      std::string key = std::to_string(i);
      key.insert(0, 13 - key.size(), '0');
      const DateTime at = AddHours(DateTime{2022, 1, 1, 0, 0, 0, 0}, i);
      const std::int64_t hundredths = i * 17 % 100000;
      rows.push_back({Value(key), Value("3000"), Value(at),
                      Value(*Decimal::Parse(std::to_string(hundredths / 100) + "." +
                                            (hundredths % 100 < 10 ? "0" : "") + std::to_string(hundredths % 100)))});
    }
    InsertAll(table, {"acKey", "acDocType", "adDate", "anValue"}, rows);
    return table;
  }

  void InsertAll(const std::string& table, const std::vector<std::string>& columns, const std::vector<Row>& rows) {
    const auto r = c_->InsertRows(table, columns, rows);
    ASSERT_FALSE(r.error) << r.error->what();
    ASSERT_EQ(r.inserted, rows.size());
  }

  static DateTime AddHours(DateTime t, std::int64_t hours) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    t.hour += static_cast<int>(hours % 24);
    std::int64_t days = hours / 24 + t.hour / 24;
    t.hour %= 24;
    while (days > 0) {
      const bool leap = t.year % 4 == 0 && (t.year % 100 != 0 || t.year % 400 == 0);
      const int in_month = kDays[t.month - 1] + (t.month == 2 && leap ? 1 : 0);
      if (t.day < in_month) {
        ++t.day;
      } else {
        t.day = 1;
        if (++t.month > 12) {
          t.month = 1;
          ++t.year;
        }
      }
      --days;
    }
    return t;
  }

  conformance::ServerLogin login_;
  std::shared_ptr<Driver> driver_;
  std::unique_ptr<Connection> c_;
  std::vector<std::string> tables_;
};

TEST_P(DriverSeam, ParametersTravelExactly) {
  const std::string t = MakeTable(Dialect().parameters_table);
  const Row params = {std::int64_t{-9007199254740993},
                      Dec("12345678901234567890.000000000001"),
                      Dt("1899-12-30 23:59:59.999999"),
                      "čšž — \xF0\x9F\x98\x80",
                      Bytes{0, 1, 2, 255},
                      true,
                      0.1,
                      nullptr};
  SEAM_ASSERT_OK(c_->Execute("insert into " + t + " values (?, ?, ?, ?, ?, ?, ?, ?)", params));
  std::vector<Row> rows;
  SEAM_ASSERT_OK(rows = AllRows(*c_, "select c0, c1, c2, c3, c4, c5, c6, c7 from " + t));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], ReadBack(params)) << Shown(rows[0]) << "\n" << Shown(ReadBack(params));
}

TEST_P(DriverSeam, FetchHandsOutBlocksOfTheAskedSizeInOrder) {
  const std::string moves = MakeMoves(5000);
  // Fetch sizes of successive calls, repeated: a driver's arrays grow when a
  // call asks for more than an earlier one.
  const std::vector<std::vector<std::size_t>> sequences = {{1}, {7}, {4000}, {10000}, {1, 4000, 3}};
  for (const auto& sizes : sequences) {
    SCOPED_TRACE(::testing::PrintToString(sizes));
    auto cursor = c_->Query("select acKey, adDate, anValue from " + moves + " order by acKey");
    std::vector<Row> rows;
    bool more = true;
    for (std::size_t call = 0; more; ++call) {
      const std::size_t fetch = sizes[call % sizes.size()];
      const std::size_t before = rows.size();
      more = cursor->Fetch(rows, fetch);
      ASSERT_LE(rows.size() - before, fetch);
      if (more) {
        ASSERT_EQ(rows.size() - before, fetch) << "a block short of the fetch size before the end";
      }
    }
    ASSERT_EQ(rows.size(), 5000u);
    EXPECT_EQ(rows.front()[0], Value("0000000000001"));
    EXPECT_EQ(rows.back()[0], Value("0000000005000"));
    EXPECT_EQ(rows.back()[1], Value(Dt("2022-07-28 08:00:00")));
    EXPECT_EQ(rows[16][2], Value(Dec("2.8900")));
    for (std::size_t i = 1; i < rows.size(); ++i) ASSERT_LT(rows[i - 1][0].AsText(), rows[i][0].AsText());
    EXPECT_FALSE(cursor->Fetch(rows, 10)) << "a finished cursor stays finished";
  }
}

TEST_P(DriverSeam, FetchGoesInBlocks) {
  const std::string t = MakeTable(Dialect().moves_table);
  InsertAll(t, {"acKey", "acDocType", "adDate", "anValue"},
            {{"A", "3000", Dt("2022-01-01 00:00:00"), Dec("1")},
             {"B", "3000", Dt("2022-01-01 00:00:00"), Dec("2")},
             {"C", "3000", Dt("2022-01-01 00:00:00"), Dec("3")}});
  auto cursor = c_->Query("select acKey from " + t + " order by acKey");
  std::vector<Row> rows;
  EXPECT_TRUE(cursor->Fetch(rows, 2));
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_FALSE(cursor->Fetch(rows, 2));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2][0].AsText(), "C");
}

TEST_P(DriverSeam, CursorsFetchForwardInBlocks) {
  const std::string t = MakeTable(Dialect().numbers_table);
  {
    Transaction transaction(*c_);
    for (int i = 0; i < 2500; ++i) c_->Execute("insert into " + t + " values (?)", {i});
    transaction.Commit();
  }

  EXPECT_EQ(c_->CountRows("select * from " + t + " where anId >= ?", {500}), 2000);
  auto cursor = c_->Query("select anId from " + t + " order by anId");
  std::vector<Row> rows;
  std::vector<std::size_t> blocks;
  bool more = true;
  while (more) {
    const std::size_t before = rows.size();
    more = cursor->Fetch(rows, 1000);
    blocks.push_back(rows.size() - before);
  }
  EXPECT_EQ(blocks, (std::vector<std::size_t>{1000, 1000, 500}));
  EXPECT_EQ(rows.back()[0], Value(std::int64_t{2499}));
  EXPECT_FALSE(cursor->Fetch(rows, 1000));

  // A cursor keeps reading after its connection is gone.
  auto reader = Connect();
  auto open = reader->Query("select anId from " + t + " where anId < 3 order by anId");
  reader.reset();
  rows.clear();
  EXPECT_FALSE(open->Fetch(rows, 10));
  EXPECT_EQ(rows.size(), 3u);
}

TEST_P(DriverSeam, CursorOutlivingItsConnectionIsHarmless) {
  const std::string moves = MakeMoves(20);
  auto reader = Connect();
  auto cursor = reader->Query("select acKey from " + moves);
  std::vector<Row> rows;
  cursor->Fetch(rows, 10);
  reader.reset();
  cursor.reset();
  EXPECT_EQ(rows.size(), 10u);
}

TEST_P(DriverSeam, CountRowsIsTheServersCount) {
  const std::string moves = MakeMoves(5000);
  // Row i (1..5000) has anValue i * 17 / 100: above 800 from i = 4706 on.
  const struct {
    std::string sql;
    std::vector<Value> params;
    std::int64_t expected;
  } cases[] = {
      {"select * from " + moves, {}, 5000},
      {"select * from " + moves + " where anValue > ? order by acKey;", {Dec("800.00")}, 295},
      {"select * from " + moves + " where acDocType = ? -- one kind", {"3000"}, 5000},
      {"select * from " + moves + " where 1 = 2", {}, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.sql);
    std::int64_t n = -1;
    SEAM_ASSERT_OK(n = c_->CountRows(k.sql, k.params));
    EXPECT_EQ(n, k.expected);
  }
}

TEST_P(DriverSeam, ExecuteCountsAffectedRowsAndReportsTheFailingStatement) {
  const std::string t = MakeTable(Dialect().rows_table);
  InsertAll(t, {"id", "code"}, {{1, "n1"}, {2, "n2"}, {3, "n3"}, {4, "n4"}, {5, "n5"}});
  EXPECT_EQ(c_->Execute("update " + t + " set code = ? where id > ?", {"x", 2}), 3);
  EXPECT_EQ(c_->Execute("insert into " + t + " (id, code) select id + 10, code from " + t), 5);
  EXPECT_EQ(c_->Execute("delete from " + t + " where id > 100"), 0);
  const std::string bad = "select * from no_such_table";
  try {
    c_->Execute(bad);
    FAIL();
  } catch (const DriverError& e) {
    EXPECT_THAT(e.what(), HasSubstr(Dialect().missing_table));
    EXPECT_EQ(e.SqlState(), Dialect().missing_table_sqlstate);
    EXPECT_EQ(e.Sql(), bad);
  }
}

// The server's text stays apart from the context; a person reading what()
// sees both.
TEST_P(DriverSeam, FailingCallsNameTheirSqlAndCallBesideTheServersText) {
  const std::string bad = "select * from no_such_table";
  const auto check = [&](const DriverError& e, const std::string& sql) {
    EXPECT_THAT(e.ServerMessage(), HasSubstr(Dialect().missing_table));
    EXPECT_THAT(e.ServerMessage(), ::testing::Not(HasSubstr(bad)));
    EXPECT_FALSE(e.Call().empty());
    EXPECT_EQ(e.Sql(), sql);
    EXPECT_THAT(e.what(), ::testing::StartsWith(e.ServerMessage() + "\n" + e.Call()));
    EXPECT_THAT(e.what(), HasSubstr(sql));
  };
  try {
    c_->Query(bad);
    ADD_FAILURE() << "a query of a missing table ran";
  } catch (const DriverError& e) {
    SCOPED_TRACE("Query");
    check(e, bad);
  }
  try {
    c_->Execute(bad);
    ADD_FAILURE() << "a statement on a missing table ran";
  } catch (const DriverError& e) {
    SCOPED_TRACE("Execute");
    check(e, bad);
  }
  const auto r = c_->InsertRows("no_such_table", {"id"}, {{1}});
  ASSERT_TRUE(r.error);
  EXPECT_THAT(r.error->what(), ::testing::StartsWith(r.error->ServerMessage() + "\n"));
  EXPECT_THAT(r.error->what(), HasSubstr("no_such_table"));
  EXPECT_THAT(r.error->ServerMessage(), HasSubstr(Dialect().missing_table));
}

// The key of a result that reads one table, whole: what a dataset finds its
// record by. Anything else (a join, part of the key) marks no column.
TEST_P(DriverSeam, KeyColumnsAreMarkedInAResultOfOneTable) {
  const std::string t = MakeTable(Dialect().pair_key_table);
  const std::string n = MakeTable(Dialect().numbers_table);
  const struct {
    std::string sql;
    std::vector<std::string> keys;  // the marked columns, case folded
  } cases[] = {
      {"select * from " + t, {"a", "b"}},
      {"select c, b, a from " + t + " where a > 0 order by c, b", {"b", "a"}},
      {"select a, c from " + t, {}},
      {"select x.a, x.b, y.anId from " + t + " x join " + n + " y on y.anId = x.a", {}},
      {"select * from " + n, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    std::unique_ptr<Cursor> cursor;
    SEAM_ASSERT_OK(cursor = c_->Query(c.sql));
    std::vector<std::string> keys;
    for (const auto& column : cursor->Columns()) {
      if (column.key) keys.push_back(platform::CaseFold(column.name));
    }
    EXPECT_EQ(keys, c.keys);
  }
}

TEST_P(DriverSeam, TransactionsCommitAndRollBack) {
  const std::string t = MakeTable(Dialect().rows_table);
  const auto count = [&] { return c_->CountRows("select * from " + t); };
  c_->StartTransaction();
  EXPECT_TRUE(c_->InTransaction());
  // Every driver refuses a nested start alike, and the open one goes on.
  try {
    c_->StartTransaction();
    ADD_FAILURE() << "a second StartTransaction was taken";
  } catch (const UsageError& e) {
    EXPECT_STREQ(e.what(), "A transaction is already active on this connection");
  }
  EXPECT_TRUE(c_->InTransaction());
  c_->Execute("insert into " + t + " (id) values (1)");
  c_->Rollback();
  EXPECT_EQ(count(), 0);
  c_->StartTransaction();
  c_->Execute("insert into " + t + " (id) values (2)");
  c_->Commit();
  EXPECT_FALSE(c_->InTransaction());
  EXPECT_EQ(count(), 1);
  c_->Execute("insert into " + t + " (id) values (3)");
  EXPECT_EQ(count(), 2) << "autocommit is back after the transaction";
  for (const auto& end :
       {std::function<void()>([&] { c_->Commit(); }), std::function<void()>([&] { c_->Rollback(); })}) {
    try {
      end();
      ADD_FAILURE() << "a transaction was ended without one";
    } catch (const UsageError& e) {
      EXPECT_STREQ(e.what(), "No transaction is active on this connection");
    }
  }
}

// The guard of a transaction: rolled back by any exception that leaves its
// block, committed only when told.
TEST_P(DriverSeam, TransactionGuardRollsBackUnlessCommitted) {
  const std::string t = MakeTable(Dialect().rows_table);
  const auto count = [&] { return c_->CountRows("select * from " + t); };
  try {
    Transaction transaction(*c_);
    c_->Execute("insert into " + t + " (id) values (1)");
    throw std::runtime_error("not a server's error");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(c_->InTransaction());
  EXPECT_EQ(count(), 0);
  {
    Transaction transaction(*c_);
    c_->Execute("insert into " + t + " (id) values (2)");
    transaction.Commit();
  }
  EXPECT_FALSE(c_->InTransaction());
  EXPECT_EQ(count(), 1);
}

class DriverSeamInsertRows : public DriverSeam {
 protected:
  void SetUp() override {
    DriverSeam::SetUp();
    if (c_ && !IsSkipped()) table_ = MakeTable(Dialect().rows_table);
  }

  std::vector<std::string> Columns() const {
    return {"id", "code", "amount", "at", "note", "picture", "flag", "weight"};
  }

  static Row MakeRow(int id) {
    if (id % 10 == 9) return {std::int64_t{id}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return {std::int64_t{id},
            "c" + std::to_string(id % 1000),
            Dec(("-" + std::to_string(id) + ".0001").c_str()),
            DateTime{2000 + id % 100, 1 + id % 12, 1 + id % 28, id % 24, id % 60, id % 60, (id % 1000) * 1000000},
            std::string(static_cast<std::size_t>(id % 50), 'n') + "ž",
            Bytes(static_cast<std::size_t>(id % 20), static_cast<std::uint8_t>(id)),
            id % 2 == 0,
            id / 8.0};
  }

  std::vector<Row> Stored() { return AllRows(*c_, "select * from " + table_ + " order by id"); }

  std::string table_;
};

TEST_P(DriverSeamInsertRows, BatchArrivesExactly) {
  std::vector<Row> rows;
  for (int i = 0; i < 2500; ++i) rows.push_back(MakeRow(i));
  Connection::InsertResult r;
  SEAM_ASSERT_OK(r = c_->InsertRows(table_, Columns(), rows));
  EXPECT_FALSE(r.error) << r.error->what();
  EXPECT_EQ(r.inserted, rows.size());
  const auto stored = Stored();
  ASSERT_EQ(stored.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(stored[i], ReadBack(rows[i])) << "row " << i << ": " << Shown(stored[i]) << "\n"
                                            << Shown(ReadBack(rows[i]));
  }
}

TEST_P(DriverSeamInsertRows, RefusedRowKeepsExactlyTheRowsBeforeIt) {
  // 2500 rows, more than the PostgreSQL driver sends per round trip, with a
  // duplicate at 2300: the refusal lies in the second chunk.
  std::vector<int> long_batch(2500);
  for (int i = 0; i < 2500; ++i) long_batch[static_cast<std::size_t>(i)] = i + 1;
  long_batch[2300] = 5;
  const struct {
    const char* what;
    std::vector<int> ids;
    std::size_t first;
    std::size_t inserted;
  } cases[] = {
      {"a duplicate key in the middle", {1, 2, 3, 4, 5, 6, 3, 8, 9, 10}, 0, 6},
      {"counted from `first`", {1, 2, 3, 4, 5, 6, 3, 8, 9, 10}, 2, 4},
      {"the first row refused", {7, 7}, 1, 0},
      {"deep in a long batch", long_batch, 0, 2300},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    c_->Execute("delete from " + table_);
    if (k.first == 1) c_->Execute("insert into " + table_ + " (id) values (7)");
    std::vector<Row> rows;
    for (int id : k.ids) rows.push_back(MakeRow(id));
    const auto r = c_->InsertRows(table_, Columns(), rows, k.first);
    EXPECT_EQ(r.inserted, k.inserted);
    ASSERT_TRUE(r.error);
    EXPECT_THAT(r.error->what(), HasSubstr(Dialect().duplicate_key));
    EXPECT_THAT(r.error->what(), ::testing::Not(HasSubstr("aborted"))) << "only the refused row's own message";
    EXPECT_EQ(r.error->SqlState(), Dialect().duplicate_key_sqlstate);
    std::vector<std::int64_t> ids;
    for (const auto& row : Stored()) ids.push_back(row[0].AsInteger());
    std::vector<std::int64_t> expected;
    if (k.first == 1) expected.push_back(7);
    for (std::size_t i = k.first; i < k.first + k.inserted; ++i) expected.push_back(k.ids[i]);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
    EXPECT_FALSE(c_->InTransaction());
  }
}

TEST_P(DriverSeamInsertRows, ValueTooLongIsRefusedByTheServerNotCutByTheDriver) {
  std::vector<Row> rows = {MakeRow(1), MakeRow(2)};
  rows[1][1] = "123456";  // code is a text of 5
  const auto r = c_->InsertRows(table_, Columns(), rows);
  EXPECT_EQ(r.inserted, 1u);
  ASSERT_TRUE(r.error);
  EXPECT_THAT(r.error->what(), HasSubstr(Dialect().value_too_long));
  EXPECT_EQ(Stored().size(), 1u);
}

TEST_P(DriverSeamInsertRows, InsideTheCallersTransactionTheCallerDecides) {
  std::vector<Row> rows = {MakeRow(1), MakeRow(2), MakeRow(1)};
  c_->StartTransaction();
  const auto r = c_->InsertRows(table_, Columns(), rows);
  EXPECT_LE(r.inserted, 2u) << "never more than the rows before the refused one";
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->SqlState(), Dialect().duplicate_key_sqlstate);
  EXPECT_TRUE(c_->InTransaction());
  c_->Rollback();
  EXPECT_TRUE(Stored().empty());
}

TEST_P(DriverSeamInsertRows, UnknownTableIsTheFirstRowsError) {
  const auto r = c_->InsertRows("no_such_table", Columns(), {MakeRow(1)});
  EXPECT_EQ(r.inserted, 0u);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->SqlState(), Dialect().missing_table_sqlstate);
}

const auto kServerName = [](const auto& info) { return info.param.name; };
INSTANTIATE_TEST_SUITE_P(Conformance, DriverSeam, ::testing::ValuesIn(ServersUnderTest()), kServerName);
INSTANTIATE_TEST_SUITE_P(Conformance, DriverSeamInsertRows, ::testing::ValuesIn(ServersUnderTest()), kServerName);

}  // namespace
}  // namespace dac::conformance
