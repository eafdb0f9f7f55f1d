// The ODBC driver against a real server: PostgreSQL through its ODBC driver,
// standing for the ERP's Oracle source (see pg-cluster and oracle_source.sql).
// What every driver must do is checked by the conformance suite
// (tests/dac/conformance, run on this driver by odbc_conformance_tests); here
// are this driver's own ways: its logins, type mapping and buffers.
#include "drivers/odbc/odbc_connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "dac/driver.h"
#include "drivers/odbc/odbc_driver.h"
#include "tests/drivers/odbc/pg_source.h"

namespace odbc {
namespace {

using dac::FieldType;
using ::testing::HasSubstr;
using testing::AllRows;
using testing::PgAsSqlServer;
using testing::PgSource;
using testing::ScratchTable;

dac::Decimal Dec(const char* text) { return *dac::Decimal::Parse(text); }
dac::DateTime Dt(const char* text) { return *dac::DateTime::Parse(text); }

class OdbcConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { ODBC_ASSERT_OK(c_ = ConnectOdbc(PgSource())); }
  std::unique_ptr<dac::Connection> c_;
};

TEST(OdbcDriver, IsRegisteredUnderItsNameAndConnects) {
  RegisterOdbcDriver();
  const auto driver = dac::FindDriver("ODBC");
  EXPECT_EQ(driver->Name(), "odbc");
  std::unique_ptr<dac::Connection> c;
  ODBC_ASSERT_OK(c = driver->Connect(PgSource()));
  EXPECT_THAT(c->ServerVersion(), ::testing::StartsWith("15."));
  EXPECT_TRUE(c->Supports(dac::Feature::kParameterArrays));
  EXPECT_TRUE(c->Supports(dac::Feature::kTransactions));
}

TEST(OdbcDriver, RefusedLoginCarriesTheServersOwnMessage) {
  dac::ConnectParams p = PgSource();
  p.password = "wrong";
  try {
    ConnectOdbc(p);
    FAIL() << "a wrong password was accepted";
  } catch (const dac::DriverError& e) {
    EXPECT_THAT(e.what(), HasSubstr("password authentication failed for user \"NORTIVA\""));
    EXPECT_FALSE(e.Records().empty());
    EXPECT_EQ(e.SqlState().size(), 5u);
  }
}

TEST(OdbcDriver, SqlServerWhereNoneListensFailsWithFreeTdsOwnMessage) {
  dac::ConnectParams p;
  p.kind = dac::ServerKind::kSqlServer;
  p.server = "127.0.0.1," + std::to_string(testing::UnusedPort());
  p.database = "master";
  p.user = "sa";
  p.password = "secret";
  const auto start = std::chrono::steady_clock::now();
  try {
    ConnectOdbc(p);
    FAIL() << "connected to a server that does not exist";
  } catch (const dac::DriverError& e) {
    EXPECT_THAT(e.what(), HasSubstr("[FreeTDS]"));
    EXPECT_THAT(e.what(), HasSubstr("Unable to connect"));
    EXPECT_THAT(e.SqlState(), ::testing::StartsWith("08")) << "a connection failure";
    ASSERT_GE(e.Records().size(), 2u) << "FreeTDS leaves a record of its own under the driver manager's";
    EXPECT_THAT(e.Records().back().message, HasSubstr("Unable to connect to data source"));
    EXPECT_TRUE(e.Sql().empty()) << "the connection string holds the password and must not travel";
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(OdbcDriver, MissingOdbcDriverIsReportedByTheDriverManager) {
  dac::ConnectParams p = PgSource();
  p.odbc_driver = "No Such PostgreSQL Driver";
  try {
    ConnectOdbc(p);
    FAIL() << "connected through a driver that is not installed";
  } catch (const dac::DriverError& e) {
    EXPECT_THAT(e.what(), HasSubstr("[unixODBC]"));
    EXPECT_EQ(e.SqlState(), "01000");
  }
}

TEST_F(OdbcConnectionTest, SchemaOfTheSettingsIsTheCurrentSchema) {
  dac::ConnectParams p = PgSource();
  p.database = "nortiva";  // typed in lower case: Oracle takes the unquoted name in upper case
  std::unique_ptr<dac::Connection> c;
  ODBC_ASSERT_OK(c = ConnectOdbc(p));
  const auto rows = AllRows(*c, "select current_schema, count(*) from tVX_SysTables group by current_schema");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], dac::Value("NORTIVA"));
}

// The dictionary views of the fixture answer the steps' own queries as an
// Oracle source would.
TEST_F(OdbcConnectionTest, DictionaryAnswersTheTableListOfTheCopy) {
  const std::string list =
      "select NVL(S.acTableName, T.table_name) as table_name from all_tables T left join tVX_SysTables S on "
      "Upper(S.acTableName) = T.table_name left join all_mviews M on M.Owner = T.Owner and M.mview_name = "
      "T.table_name where T.owner = 'NORTIVA' and temporary = 'N' and M.mview_name is null   and table_name not in "
      "('TVX_SYSOBJECT', 'TVX_SYSSERVER', 'TVX_SYSDATABASE', 'TVX_SYSSCHEMA') order by T.num_rows desc";
  std::vector<dac::Row> rows;
  ODBC_ASSERT_OK(rows = AllRows(*c_, list));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front()[0], dac::Value("tHE_Move")) << "largest first";
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r[0].AsText());
  EXPECT_THAT(names, ::testing::IsSupersetOf({"tHE_SetItem", "tVX_SysTables", "TVX_REPORTS"}));
  EXPECT_THAT(names, ::testing::Not(::testing::Contains("THE_MOVESUM"))) << "a materialized view is no table";
  std::int64_t counted = 0;
  ODBC_ASSERT_OK(counted = c_->CountRows(list));
  EXPECT_EQ(counted, static_cast<std::int64_t>(rows.size()));

  const auto admins = AllRows(*c_,
                              "select acUserId, case when exists (select 1 from dba_role_privs where grantee = "
                              "C.acUserId and granted_role = 'RVX_ADMIN_USER') then 'T' else 'F' end as IsAdmin "
                              "from tHE_SetSubjContact C where acUserId <> ' ' and acActive = 'T' and exists "
                              "(select 1 from dba_role_privs where grantee = C.acUserId) order by acUserID");
  ASSERT_EQ(admins.size(), 2u);
  EXPECT_EQ(admins[0], (dac::Row{"ANNA", "T"}));
  EXPECT_EQ(admins[1], (dac::Row{"BORIS", "T"}));
}

struct TypeCase {
  const char* declared;  // PostgreSQL column type
  const char* literal;
  FieldType oracle_type;      // seen through a connection that stands for Oracle
  FieldType sqlserver_type;   // seen through one that stands for SQL Server
  int size, precision, scale;
  dac::Value value;           // as the Oracle connection reads it
};

TEST(OdbcColumnTypes, MapToFieldKindsWithSizesAndExactValues) {
  const TypeCase cases[] = {
      {"varchar(16)", "'Bolt M6  '", FieldType::ftWideString, FieldType::ftWideString, 16, 0, 0, "Bolt M6  "},
      {"char(3)", "'PC'", FieldType::ftWideString, FieldType::ftWideString, 3, 0, 0, "PC "},
      {"varchar(30)", "'Grüner Tee — 100 g \xF0\x9F\x98\x80'", FieldType::ftWideString, FieldType::ftWideString, 30, 0,
       0, "Grüner Tee — 100 g \xF0\x9F\x98\x80"},
      {"numeric(5)", "-12345", FieldType::ftInteger, FieldType::ftBCD, 0, 5, 0, std::int64_t{-12345}},
      {"numeric(18)", "999999999999999999", FieldType::ftLargeint, FieldType::ftBCD, 0, 18, 0,
       std::int64_t{999999999999999999}},
      {"numeric(19,4)", "922337203685477.5807", FieldType::ftFMTBcd, FieldType::ftFMTBcd, 0, 19, 4,
       Dec("922337203685477.5807")},
      {"numeric(15,4)", "0.1000", FieldType::ftFMTBcd, FieldType::ftBCD, 0, 15, 4, Dec("0.1000")},
      {"numeric(38,9)", "-12345678901234567890123456789.123456789", FieldType::ftFMTBcd, FieldType::ftFMTBcd, 0, 38, 9,
       Dec("-12345678901234567890123456789.123456789")},
      {"numeric(20)", "12345678901234567890", FieldType::ftFMTBcd, FieldType::ftFMTBcd, 0, 20, 0,
       Dec("12345678901234567890")},
      {"smallint", "-32768", FieldType::ftSmallint, FieldType::ftSmallint, 0, 5, 0, std::int64_t{-32768}},
      {"integer", "2147483647", FieldType::ftInteger, FieldType::ftInteger, 0, 10, 0, std::int64_t{2147483647}},
      {"bigint", "-9223372036854775808", FieldType::ftLargeint, FieldType::ftLargeint, 0, 19, 0,
       std::int64_t{INT64_MIN}},
      {"boolean", "true", FieldType::ftBoolean, FieldType::ftBoolean, 0, 0, 0, true},
      {"float8", "0.1", FieldType::ftFloat, FieldType::ftFloat, 0, 17, 0, Dec("0.1")},
      {"timestamp(0)", "'1850-03-01 00:00:00'", FieldType::ftDateTime, FieldType::ftDateTime, 0, 0, 0,
       Dt("1850-03-01 00:00:00")},
      {"timestamp(6)", "'2020-01-15 10:30:00.123456'", FieldType::ftDateTime, FieldType::ftDateTime, 0, 0, 6,
       Dt("2020-01-15 10:30:00.123456")},
      {"date", "'2079-06-05'", FieldType::ftDate, FieldType::ftDate, 0, 0, 0, Dt("2079-06-05")},
      {"time(0)", "'23:59:58'", FieldType::ftTime, FieldType::ftTime, 0, 0, 0, Dt("1899-12-30 23:59:58")},
      {"text", "'note'", FieldType::ftWideMemo, FieldType::ftWideMemo, -1, 0, 0, "note"},
      {"bytea", "'\\x00ff10'", FieldType::ftBlob, FieldType::ftBlob, -1, 0, 0, dac::Bytes{0x00, 0xFF, 0x10}},
      {"varchar(10)", "null", FieldType::ftWideString, FieldType::ftWideString, 10, 0, 0, nullptr},
  };
  std::unique_ptr<dac::Connection> oracle, sqlserver;
  ODBC_ASSERT_OK(oracle = ConnectOdbc(PgSource()));
  ODBC_ASSERT_OK(sqlserver = ConnectOdbc(PgAsSqlServer()));
  std::string columns, values;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    columns += (i ? ", c" : "c") + std::to_string(i) + " " + cases[i].declared;
    values += (i ? ", " : "") + std::string(cases[i].literal);
  }
  ScratchTable t(*oracle, "types", columns);
  oracle->Execute("insert into " + t.Name() + " values (" + values + ")");

  for (dac::Connection* c : {oracle.get(), sqlserver.get()}) {
    const bool as_oracle = c == oracle.get();
    auto cursor = c->Query("select * from " + t.Name());
    std::vector<dac::Row> rows;
    cursor->Fetch(rows, 10);
    ASSERT_EQ(rows.size(), 1u);
    const auto& cols = cursor->Columns();
    ASSERT_EQ(cols.size(), std::size(cases));
    for (std::size_t i = 0; i < cols.size(); ++i) {
      const TypeCase& k = cases[i];
      SCOPED_TRACE(std::string(k.declared) + (as_oracle ? " as Oracle" : " as SQL Server"));
      EXPECT_EQ(FieldTypeName(cols[i].type), FieldTypeName(as_oracle ? k.oracle_type : k.sqlserver_type));
      if (k.size >= 0) {
        EXPECT_EQ(cols[i].size, k.size);
      }
      if (k.precision) {
        EXPECT_EQ(cols[i].precision, k.precision);
      }
      EXPECT_EQ(cols[i].scale, k.scale);
      if (as_oracle) {
        EXPECT_EQ(rows[0][i], k.value) << rows[0][i].ToText();
      }
    }
  }
}

TEST_F(OdbcConnectionTest, SqlServerRulesReadExactNumbersAsDecimalsAndFloatsAsDoubles) {
  std::unique_ptr<dac::Connection> c;
  ODBC_ASSERT_OK(c = ConnectOdbc(PgAsSqlServer()));
  const auto rows = AllRows(*c, "select 123.4500::numeric(10,4), 1e300::float8, 7::numeric(5)");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], dac::Value(Dec("123.4500")));
  EXPECT_EQ(rows[0][1], dac::Value(1e300));
  EXPECT_EQ(rows[0][2], dac::Value(Dec("7")));
}

TEST_F(OdbcConnectionTest, LobsArriveWholeThroughManyChunks) {
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) text += "řádek " + std::to_string(i) + " \xF0\x9F\x98\x80\n";
  dac::Bytes blob(200000);
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<std::uint8_t>(i * 7919 % 251);
  ScratchTable t(*c_, "lobs", "id integer, note text, picture bytea");
  ODBC_ASSERT_OK(c_->Execute("insert into " + t.Name() + " values (1, ?, ?), (2, null, null), (3, '', ?)",
                             {text, blob, dac::Bytes{}}));
  const auto rows = AllRows(*c_, "select id, note, picture from " + t.Name() + " order by id");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][1].AsText().size(), text.size());
  EXPECT_TRUE(rows[0][1] == dac::Value(text));
  EXPECT_TRUE(rows[0][2] == dac::Value(blob));
  EXPECT_EQ(rows[1], (dac::Row{std::int64_t{2}, nullptr, nullptr}));
  EXPECT_EQ(rows[2], (dac::Row{std::int64_t{3}, "", dac::Bytes{}}));
}

TEST_F(OdbcConnectionTest, ValueLongerThanTheDriverDeclaresIsRefusedNotCutShort) {
  // The PostgreSQL driver declares an unbounded varchar 255 characters wide.
  try {
    AllRows(*c_, "select repeat('x', 1000)::varchar as wide");
    FAIL() << "a 1000-character value came through a 255-character buffer";
  } catch (const dac::DriverError& e) {
    EXPECT_THAT(e.what(), HasSubstr("wide"));
  }
}

// The command timeout reaches the driver (SQL_ATTR_QUERY_TIMEOUT): a statement
// that outlasts it is given up with the driver's error, and a statement
// started after the timeout is set back to 0 waits for its end.
TEST_F(OdbcConnectionTest, CommandTimeoutGivesUpOnAStatementThatOutlastsIt) {
  c_->SetCommandTimeout(1);
  const auto started = std::chrono::steady_clock::now();
  try {
    c_->Query("select pg_sleep(5)");
    FAIL() << "a five-second statement outlasted a one-second timeout";
  } catch (const dac::DriverError& e) {
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4)) << e.what();
  }
  c_->SetCommandTimeout(0);
  std::unique_ptr<dac::Cursor> cursor;
  ODBC_ASSERT_OK(cursor = c_->Query("select pg_sleep(1.2), 7 as n"));
  std::vector<dac::Row> rows;
  cursor->Fetch(rows, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1].ToText(), "7");
}

// The isolation level asked for at connect is the session's (set through
// SQL_ATTR_TXN_ISOLATION); the server's default stays when none is asked for.
TEST(OdbcDriver, IsolationLevelAskedForIsTheSessions) {
  const struct {
    dac::TransactionIsolation asked;
    const char* session;
  } cases[] = {
      {dac::TransactionIsolation::kServerDefault, "read committed"},
      {dac::TransactionIsolation::kReadUncommitted, "read uncommitted"},
      {dac::TransactionIsolation::kSerializable, "serializable"},
  };
  for (const auto& c : cases) {
    dac::ConnectParams p = PgSource();
    p.isolation = c.asked;
    std::unique_ptr<dac::Connection> connection;
    ODBC_ASSERT_OK(connection = ConnectOdbc(p));
    const auto rows = AllRows(*connection, "select current_setting('transaction_isolation')");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].ToText(), c.session);
  }
}

}  // namespace
}  // namespace odbc
