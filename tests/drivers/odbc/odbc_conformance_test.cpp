// The conformance suite on the ODBC driver, with the PostgreSQL source of
// pg-cluster standing for Oracle and, for SQL Server, the embedded SQL Server
// behind its TDS endpoint reached through FreeTDS (a new instance for each
// test). A real SQL Server named in the environment (MIGRATOR_MSSQL_SERVER
// "host,port", MIGRATOR_MSSQL_DATABASE, MIGRATOR_MSSQL_USER,
// MIGRATOR_MSSQL_PASSWORD, and MIGRATOR_MSSQL_ODBC_DRIVER when not FreeTDS)
// takes the endpoint's place.
#include <cstdlib>

#include "drivers/odbc/odbc_driver.h"
#include "tests/dac/conformance/conformance_suite.h"
#include "tests/drivers/odbc/pg_source.h"
#include "tests/drivers/odbc/tds_endpoint.h"

namespace dac::conformance {
namespace {

ConformanceContext OdbcContext() {
  ConformanceContext c;
  c.name = "Odbc";
  c.driver = [] {
    odbc::RegisterOdbcDriver();
    return FindDriver("odbc");
  };
  c.oracle = [] { return ServerLogin{odbc::testing::PgSource(), nullptr}; };
  if (std::getenv("MIGRATOR_MSSQL_SERVER")) {
    c.sqlserver = [] {
      using odbc::testing::RequiredEnv;
      ConnectParams p;
      p.kind = ServerKind::kSqlServer;
      p.server = RequiredEnv("MIGRATOR_MSSQL_SERVER");
      p.database = RequiredEnv("MIGRATOR_MSSQL_DATABASE");
      p.user = RequiredEnv("MIGRATOR_MSSQL_USER");
      p.password = RequiredEnv("MIGRATOR_MSSQL_PASSWORD");
      if (const char* driver = std::getenv("MIGRATOR_MSSQL_ODBC_DRIVER")) p.odbc_driver = driver;
      return ServerLogin{p, nullptr};
    };
  } else {
    c.sqlserver = [] {
      auto endpoint = std::make_shared<odbc::testing::TdsEndpoint>(std::vector<std::string>{"conformance"});
      return ServerLogin{endpoint->Login("conformance"), endpoint};
    };
  }
  // PostgreSQL's own words for Oracle's refusals.
  c.oracle_refused_login = "password authentication failed";
  c.oracle_missing_table = "does not exist";
  // The suite's source table in PostgreSQL's types: a DATE that keeps its
  // time is timestamp(0) there, and a literal says it without TO_DATE.
  c.oracle_items_table =
      "create table {T} (ACKEY varchar(10) not null primary key, ANQTY numeric(10), ANPRICE numeric(19,4), "
      "ADDATE timestamp(0), ACNOTE varchar(30))";
  c.oracle_items_row = "insert into {T} values ({K}, {Q}, {P}, timestamp '{D}', {N})";

  ServerDialect& d = c.oracle_dialect;
  d.parameters_table =
      "create table {T} (c0 bigint, c1 numeric(40,12), c2 timestamp(6), c3 varchar(20), c4 bytea, c5 boolean, "
      "c6 float8, c7 varchar(5))";
  d.rows_table =
      "create table {T} (id integer primary key, code varchar(5), amount numeric(19,4), at timestamp(3), note text, "
      "picture bytea, flag boolean, weight float8)";
  d.moves_table =
      "create table {T} (acKey varchar(13) not null primary key, acDocType char(4) not null, "
      "adDate timestamp(0) not null, anValue numeric(19, 4) not null)";
  d.numbers_table = "create table {T} (anId numeric(10))";
  d.pair_key_table = "create table {T} (a integer not null, b integer not null, c varchar(5), primary key (a, b))";
  // An Oracle source's FLOAT arrives exact.
  d.read_back = [](const Value& sent) {
    return sent.Kind() == ValueKind::kDouble ? Value(*Decimal::Parse(sent.ToText())) : sent;
  };
  d.missing_table = "relation \"no_such_table\" does not exist";
  d.missing_table_sqlstate = "42P01";
  d.duplicate_key = "duplicate key value";
  d.duplicate_key_sqlstate = "23505";
  d.value_too_long = "value too long for type character varying(5)";
  return c;
}

INSTANTIATE_TEST_SUITE_P(Odbc, DacConformance, ::testing::Values(OdbcContext()),
                         [](const auto& info) { return info.param.name; });

}  // namespace

std::vector<ServerUnderTest> ServersUnderTest() { return ServersOf(OdbcContext()); }

}  // namespace dac::conformance
