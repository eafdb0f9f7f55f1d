// Logging in through FreeTDS: the instance's logins and passwords, and the
// server's refusals as a client sees them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/drivers/embedded/sqlserver/tds/tds_test_client.h"

namespace embedded::sqlserver::tds::testing {
namespace {

using ::testing::HasSubstr;

TEST_F(TdsEndpointTest, LoginOpensTheRequestedDatabase) {
  auto c = Connect();
  EXPECT_EQ(c->Query("select db_name()"), (Rows{{"Erp"}}));
  EXPECT_EQ(c->Query("select suser_sname()"), (Rows{{"sa"}}));
}

TEST_F(TdsEndpointTest, LoginOfAnotherLoginWithItsPassword) {
  {
    auto sa = Connect();
    sa->Execute("create login erp_user with password = 'Erp-Pw-2', default_database = Erp");
  }
  OdbcConnection user(ConnectionString("erp_user", "Erp-Pw-2", ""));
  EXPECT_EQ(user.Query("select db_name(), suser_sname()"), (Rows{{"Erp", "erp_user"}}));
}

TEST_F(TdsEndpointTest, RefusedLoginsAnswerAsSqlServerDoes) {
  struct Case {
    std::string user, password, database;
    int native_error;
    std::string message;
  };
  const Case cases[] = {
      {"sa", "wrong", "Erp", 18456, "Login failed for user 'sa'."},
      {"nobody", kSaPassword, "Erp", 18456, "Login failed for user 'nobody'."},
      {"sa", kSaPassword, "Missing", 4060, "Cannot open database \"Missing\" requested by the login. The login failed."},
  };
  for (const Case& c : cases) {
    const auto records = FailureRecords([&] { OdbcConnection(ConnectionString(c.user, c.password, c.database)); });
    bool found = false;
    for (const auto& r : records) found = found || (r.native_error == c.native_error && r.message == c.message);
    EXPECT_TRUE(found) << c.user << "/" << c.database << ": " << OdbcFailure("connect", records).what();
  }
  // The password never reaches the endpoint's log.
  for (const auto& line : LogLines()) EXPECT_THAT(line, ::testing::Not(HasSubstr(kSaPassword)));
}

}  // namespace
}  // namespace embedded::sqlserver::tds::testing
