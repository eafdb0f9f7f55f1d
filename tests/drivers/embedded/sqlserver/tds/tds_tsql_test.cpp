// FreeTDS's own client, tsql, as a person uses it against the endpoint: its
// rows, and what the ODBC path hides of a server message (its class and state).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/drivers/embedded/sqlserver/tds/tds_test_client.h"

namespace embedded::sqlserver::tds::testing {
namespace {

using ::testing::HasSubstr;

class TsqlTest : public TdsEndpointTest {
 protected:
  // What tsql prints for `script` (lines of SQL and "go"), standard error included.
  std::string Tsql(const std::string& script) {
    const auto input = scratch_ / "input.sql";
    std::ofstream(input) << script << "\nexit\n";
    const std::string command = "tsql -H 127.0.0.1 -p " + std::to_string(Port()) + " -U sa -P " + kSaPassword +
                                " -D Erp < " + input.string() + " 2>&1";
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot start tsql");
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << out;
    return out;
  }

 private:
  testing_support::TempDir scratch_;
};

TEST_F(TsqlTest, APersonLogsInAndSeesRows) {
  const std::string out = Tsql(
      "create table people (id int, name varchar(20), pay money)\n"
      "insert into people values (1, 'Čop', 12.5), (2, null, -0.0001)\n"
      "select id, name, pay from people order by id\n"
      "go");
  EXPECT_THAT(out, HasSubstr("id\tname\tpay\n1\tČop\t12.5000\n2\tNULL\t-0.0001\n(2 rows affected)"));
}

TEST_F(TsqlTest, ServerMessagesKeepTheirClassAndState) {
  const std::string out = Tsql("select * from nope\ngo");
  EXPECT_THAT(out, HasSubstr("Msg 208 (severity 16, state 1) from EMBEDDED"));
  EXPECT_THAT(out, HasSubstr("\"Invalid object name 'nope'.\""));
}

}  // namespace
}  // namespace embedded::sqlserver::tds::testing
