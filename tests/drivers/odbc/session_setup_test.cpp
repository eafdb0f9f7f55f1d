#include "drivers/odbc/session_setup.h"

#include <gtest/gtest.h>

namespace odbc {
namespace {

dac::ConnectParams Params(dac::ServerKind kind, std::string database) {
  dac::ConnectParams p;
  p.kind = kind;
  p.database = std::move(database);
  return p;
}

TEST(SessionSetUp, SendsWhatEachDriverFamilyNeedsBeforeTheFirstStatement) {
  const struct {
    const char* what;
    DriverFamily family;
    dac::ConnectParams params;
    std::vector<std::string> expected;
  } cases[] = {
      {"SQL Server: text, image and (max) values read back whole", DriverFamily::kSqlServer,
       Params(dac::ServerKind::kSqlServer, "Nortiva55"), {"set textsize 2147483647"}},
      {"Oracle: a point for decimals, then the schema", DriverFamily::kOracle, Params(dac::ServerKind::kOracle, "NORTIVA"),
       {"alter session set nls_numeric_characters = '.,'", "alter session set current_schema = NORTIVA"}},
      {"Oracle without a schema still gets the point", DriverFamily::kOracle, Params(dac::ServerKind::kOracle, ""),
       {"alter session set nls_numeric_characters = '.,'"}},
      {"PostgreSQL standing for Oracle: the schema on the search path", DriverFamily::kPostgreSql,
       Params(dac::ServerKind::kOracle, "NORTIVA"),
       {"select set_config('search_path', quote_ident(upper(?)) || ', ' || current_setting('search_path'), false)"}},
      {"PostgreSQL standing for SQL Server: nothing", DriverFamily::kPostgreSql,
       Params(dac::ServerKind::kSqlServer, "ORCL"), {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> sql;
    for (const auto& s : SessionSetUp(c.family, c.params)) sql.push_back(s.sql);
    EXPECT_EQ(sql, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace odbc
