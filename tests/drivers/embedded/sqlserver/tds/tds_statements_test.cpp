// Statements through FreeTDS: prepared statements and parameter arrays (the
// RPCs sp_prepexec, sp_prepare, sp_execute, sp_unprepare, sp_executesql),
// the server's errors, transactions, and a cancel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/drivers/embedded/sqlserver/tds/tds_test_client.h"

namespace embedded::sqlserver::tds::testing {
namespace {

using ::testing::ElementsAre;

TEST_F(TdsEndpointTest, PreparedInsertRunsOncePerExecute) {
  auto c = Connect();
  c->Execute("create table people (id int not null, name nvarchar(30), salary decimal(19,4))");
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(c->Execute("insert into people (id, name, salary) values (?, ?, ?)",
                         {{SQL_INTEGER, std::to_string(i)}, {SQL_WVARCHAR, "Čop " + std::to_string(i)},
                          {SQL_DECIMAL, std::to_string(i) + "000.1250", 19, 4}}),
              1);
  }
  EXPECT_EQ(c->Query("select id, name, salary from people where id >= ? order by id", {{SQL_INTEGER, "2"}}),
            (Rows{{"2", "Čop 2", "2000.1250"}, {"3", "Čop 3", "3000.1250"}}));
}

TEST_F(TdsEndpointTest, ParameterArrayRefusesOnlyTheBadRow) {
  auto c = Connect();
  c->Execute("create table small (id int not null, v smallint)");
  std::vector<std::vector<Param>> rows;
  for (const char* v : {"1", "2", "100000", "4"}) rows.push_back({{SQL_INTEGER, v}, {SQL_BIGINT, v}});
  rows[2][0].text = "3";
  const auto status = c->ExecuteArray("insert into small (id, v) values (?, ?)", rows);
  EXPECT_THAT(status, ElementsAre(SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_SUCCESS));
  EXPECT_EQ(c->Query("select id, v from small order by id"), (Rows{{"1", "1"}, {"2", "2"}, {"4", "4"}}));
}

TEST_F(TdsEndpointTest, ServerErrorsReachTheClientWithTheirNumbers) {
  auto c = Connect();
  c->Execute("create table t (id int not null, code varchar(3))");
  struct Case {
    std::string sql;
    int native_error;
    std::string message;
  };
  const Case cases[] = {
      {"select * from nope", 208, "Invalid object name 'nope'."},
      {"insert into t (id) values (null)", 515,
       "Cannot insert the value NULL into column 'id', table 'Erp.dbo.t'; column does not allow nulls. INSERT fails."},
      {"insert into t values (1, 'abcd')", 8152, "String or binary data would be truncated."},
      {"exec no_such_procedure", 2812, "Could not find stored procedure 'no_such_procedure'."},
  };
  for (const Case& k : cases) {
    const auto records = FailureRecords([&] { c->Execute(k.sql); });
    ASSERT_FALSE(records.empty()) << k.sql;
    EXPECT_EQ(records[0].native_error, k.native_error) << k.sql;
    EXPECT_EQ(records[0].message, k.message) << k.sql;
  }
  // The connection goes on after them.
  EXPECT_EQ(c->Query("select count(*) from t"), (Rows{{"0"}}));
}

TEST_F(TdsEndpointTest, TransactionsOfTheDriverCommitAndRollBack) {
  auto c = Connect();
  c->Execute("create table t (id int)");
  c->SetAutocommit(false);
  c->Execute("insert into t values (1)");
  c->EndTransaction(false);
  c->Execute("insert into t values (2)");
  c->EndTransaction(true);
  c->SetAutocommit(true);
  EXPECT_EQ(c->Query("select id from t"), (Rows{{"2"}}));
}

TEST_F(TdsEndpointTest, CancelEndsAResultAndTheConnectionGoesOn) {
  auto c = Connect();
  c->Execute("create table t (id int, pad varchar(100))");
  std::vector<std::vector<Param>> rows;
  for (int i = 0; i < 5000; ++i) rows.push_back({{SQL_INTEGER, std::to_string(i)}, {SQL_WVARCHAR, std::string(100, 'p')}});
  c->ExecuteArray("insert into t values (?, ?)", rows);
  EXPECT_EQ(c->FetchThenCancel("select id, pad from t", 10), 10u);
  EXPECT_EQ(c->Query("select count(*) from t"), (Rows{{"5000"}}));
}

}  // namespace
}  // namespace embedded::sqlserver::tds::testing

namespace embedded::sqlserver::tds::testing {
namespace {

// "{? = call p(?, ?)}": FreeTDS sends the call as an RPC of the procedure
// itself, and reads its return status and output value from RETURNSTATUS and
// RETURNVALUE.
TEST_F(TdsEndpointTest, AProcedureCalledByRpcReturnsItsStatusAndOutputs) {
  auto c = Connect();
  c->Execute(
      "create procedure pTwice @n int, @twice int output as\n"
      "begin\n"
      "  set @twice = @n * 2\n"
      "  return 7\n"
      "end");
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, c->Handle(), &stmt)));
  SQLINTEGER status = 0, n = 21, twice = 0;
  SQLLEN indicators[3] = {0, 0, 0};
  SQLBindParameter(stmt, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &status, 0, &indicators[0]);
  SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, 0, &indicators[1]);
  SQLBindParameter(stmt, 3, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &twice, 0, &indicators[2]);
  SQLCHAR call[] = "{? = call pTwice(?, ?)}";
  const SQLRETURN rc = SQLExecDirect(stmt, call, SQL_NTS);
  EXPECT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) << rc;
  while (SQL_SUCCEEDED(SQLMoreResults(stmt))) {
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  EXPECT_EQ(status, 7);
  EXPECT_EQ(twice, 42);

  const auto records = FailureRecords([&] { c->Execute("{call no_such_procedure(1)}"); });
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].native_error, 2812);
  EXPECT_EQ(records[0].message, "Could not find stored procedure 'no_such_procedure'.");
}

}  // namespace
}  // namespace embedded::sqlserver::tds::testing

namespace embedded::sqlserver::tds::testing {
namespace {

// SQLNumResultCols and SQLDescribeCol before SQLExecute: FreeTDS prepares
// with sp_prepare and reads the columns from its answer.
TEST_F(TdsEndpointTest, APreparedQueryDescribesItsColumnsBeforeItRuns) {
  auto c = Connect();
  c->Execute("create table people (id int not null, name nvarchar(30), pay decimal(19,4))");
  c->Execute("insert into people values (1, N'Čop', 10)");
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, c->Handle(), &stmt)));
  SQLCHAR sql[] = "select name, pay from people where id = ?";
  ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(stmt, sql, SQL_NTS)));
  SQLINTEGER id = 1;
  SQLLEN indicator = 0;
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &indicator);
  SQLSMALLINT columns = 0;
  EXPECT_TRUE(SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns)));
  EXPECT_EQ(columns, 2);
  SQLCHAR name[32];
  SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  EXPECT_TRUE(SQL_SUCCEEDED(SQLDescribeCol(stmt, 2, name, sizeof name, &name_length, &type, &size, &digits, &nullable)));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name), static_cast<std::size_t>(name_length)), "pay");
  EXPECT_EQ(type, SQL_NUMERIC);  // FreeTDS reports decimal and numeric alike
  EXPECT_EQ(size, 19u);
  EXPECT_EQ(digits, 4);
  // The query then runs with its value.
  EXPECT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt)));
  EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

}  // namespace
}  // namespace embedded::sqlserver::tds::testing

namespace embedded::sqlserver::tds::testing {
namespace {

// SET NOCOUNT ON keeps the row counts of a batch's statements out of the way
// of its query, which a client then reads as the batch's first result.
TEST_F(TdsEndpointTest, NoCountLeavesTheQueryAsTheFirstResult) {
  auto c = Connect();
  c->Execute("create table t (id int)");
  EXPECT_EQ(c->Query("set nocount on insert into t values (1) select count(*) from t"), (Rows{{"1"}}));
  EXPECT_EQ(c->Query("set nocount off insert into t values (2) select count(*) from t"), (Rows{}));
}

}  // namespace
}  // namespace embedded::sqlserver::tds::testing

namespace embedded::sqlserver::tds::testing {
namespace {

// USE reaches the driver as an ENVCHANGE: FreeTDS's current catalog follows.
TEST_F(TdsEndpointTest, UseChangesTheDatabaseTheDriverReports) {
  auto c = Connect();
  auto catalog = [&] {
    SQLCHAR name[64] = {};
    SQLINTEGER length = 0;
    SQLGetConnectAttr(c->Handle(), SQL_ATTR_CURRENT_CATALOG, name, sizeof name, &length);
    return std::string(reinterpret_cast<char*>(name), static_cast<std::size_t>(length));
  };
  EXPECT_EQ(catalog(), "Erp");
  c->Execute("use master");
  EXPECT_EQ(catalog(), "master");
  EXPECT_EQ(c->Query("select db_name()"), (Rows{{"master"}}));
}

}  // namespace
}  // namespace embedded::sqlserver::tds::testing
