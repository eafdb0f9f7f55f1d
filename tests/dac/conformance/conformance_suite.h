// The conformance suite: what a driver must do, in one place. Two halves:
// connection_suite.cpp holds the driver seam's own contract, run on each
// server through dac::Connection (parameters that travel exactly, forward
// fetching in blocks, a cursor outliving its connection, affected rows,
// transactions, batches that stop at a refused row, errors that name their
// SQL); conformance_suite.cpp holds what the migration steps rely on (logins
// and their refusals, the server's row count of a query, forward reading in
// blocks, cached inserts sent in batches, refused rows, scripts with "go"
// batches, identity inserts, transactions), run through OraSession,
// OraQuery, MSConnection, MSQuery and MSScript against a real driver.
//
// A driver joins the suite with a ConformanceContext: the driver, how to
// reach an Oracle-like and a SQL-Server-like server (a login that may create
// tables in its schema or database), the texts of the servers' refusals, the
// dialect of the tables the suite makes, and what the driver supports. Every
// test makes its own tables under names unique to the run and drops them
// afterwards. A server that is configured but unreachable fails the tests.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dac/driver.h"

namespace dac::conformance {

// A server to test against: the login the components use (driver settings
// included) and whatever must live as long as the server is used (a folder,
// a process).
struct ServerLogin {
  ConnectParams params;
  std::shared_ptr<void> keep_alive;
};

// What the connection-level tests (connection_suite.cpp) need of one server
// of a context: the dialect of the tables they make ({T} stands for the
// table's name), the server's words for the refusals they provoke, and how a
// value comes back where the server keeps it in another kind.
struct ServerDialect {
  // Columns c0..c7 for a 64-bit integer, an exact number of 40 digits with 12
  // after the point (38 where the server has no more), a date-time with
  // microseconds, a text of 20, bytes, a boolean, a double and a text of 5.
  std::string parameters_table;
  // id (integer key), code (text of 5), amount (exact, 19,4), at (date-time
  // with milliseconds), note (long text), picture (long bytes), flag
  // (boolean), weight (double).
  std::string rows_table;
  // acKey (text of 13, key), acDocType (text of 4), adDate (date-time),
  // anValue (exact, 19,4).
  std::string moves_table;
  // anId (integer of 10 digits).
  std::string numbers_table;
  // a and b (integers, together the primary key), c (text of 5).
  std::string pair_key_table;
  std::string drop_table = "drop table {T}";

  // A value as the server hands it back, where that differs from what was
  // sent (a server without booleans, one that reads doubles as exact
  // numbers). Unset: every value comes back as sent.
  std::function<Value(const Value& sent)> read_back;

  // The server's refusals: a fragment of its message and its SQLSTATE.
  std::string missing_table;  // of "no_such_table"
  std::string missing_table_sqlstate;
  std::string duplicate_key;
  std::string duplicate_key_sqlstate;
  std::string value_too_long;  // a text of 6 into a column of 5
};

ServerDialect OracleDialect();
ServerDialect SqlServerDialect();

struct ConformanceContext {
  std::string name;
  std::function<std::shared_ptr<Driver>()> driver;
  std::function<ServerLogin()> oracle;
  std::function<ServerLogin()> sqlserver;  // empty: no SQL Server can be had

  // Fragments of the servers' own texts.
  std::string oracle_refused_login = "ORA-01017";
  std::string oracle_missing_table = "ORA-00942";
  std::string sqlserver_refused_login = "Login failed for user";

  // The suite's tables; {T} stands for the table's name.
  std::string oracle_items_table =
      "create table {T} (ACKEY varchar2(10) not null primary key, ANQTY number(10), ANPRICE number(19,4), "
      "ADDATE date, ACNOTE varchar2(30))";
  // {K} key text, {Q} quantity, {P} price, {D} "yyyy-mm-dd hh:nn:ss", {N} note text (quoted by the suite).
  std::string oracle_items_row =
      "insert into {T} values ({K}, {Q}, {P}, TO_DATE('{D}', 'YYYY-MM-DD HH24:MI:SS'), {N})";
  std::string oracle_drop_table = "drop table {T}";
  std::string sqlserver_items_table =
      "create table {T} (acKey varchar(10) not null primary key, anQty int null, anPrice money null, "
      "adDate datetime null, acNote varchar(30) null)";
  std::string sqlserver_identity_table =
      "create table {T} (anQId int identity(1,1) not null primary key, acName varchar(20) null)";
  std::string sqlserver_drop_table = "drop table {T}";

  bool identity_insert = true;
  bool transactions = true;

  ServerDialect oracle_dialect = OracleDialect();
  ServerDialect sqlserver_dialect = SqlServerDialect();
};

inline void PrintTo(const ConformanceContext& context, std::ostream* os) { *os << context.name; }

class DacConformance : public ::testing::TestWithParam<ConformanceContext> {};

// One server of a context, for the connection-level tests: they run once
// against the Oracle-like server and once against the SQL-Server-like one.
struct ServerUnderTest {
  std::string name;
  ConformanceContext context;
  ServerKind kind = ServerKind::kOracle;
};

inline void PrintTo(const ServerUnderTest& server, std::ostream* os) { *os << server.name; }

// Both servers of `context`, named after it ("EmbeddedOracle", "EmbeddedSqlServer").
std::vector<ServerUnderTest> ServersOf(const ConformanceContext& context);

// The servers the connection-level tests run on: defined by the test file of
// the driver that joins the suite.
std::vector<ServerUnderTest> ServersUnderTest();

}  // namespace dac::conformance
