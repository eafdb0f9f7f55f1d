#include "dac/password_literals.h"

#include <gtest/gtest.h>

namespace dac {
namespace {

TEST(MaskPasswordLiterals, HidesEveryPasswordLiteralAndNothingElse) {
  struct Case {
    const char* text;
    const char* masked;
  };
  const Case cases[] = {
      {"if not exists(select * from sys.sql_logins where name = 'AD')   create login [AD] with password = "
       "'pfxSecretsfx', Check_Policy = OFF ",
       "if not exists(select * from sys.sql_logins where name = 'AD')   create login [AD] with password = "
       "'*****', Check_Policy = OFF "},
      {"create login [o'b] with password = 'it''s]', check_policy = off",
       "create login [o'b] with password = '*****', check_policy = off"},
      {"CREATE LOGIN x WITH PASSWORD='a'", "CREATE LOGIN x WITH PASSWORD='*****'"},
      {"alter login x with password = N'new' old_password = 'old'",
       "alter login x with password = N'*****' old_password = '*****'"},
      {"create login x with password = 0x0200AB hashed", "create login x with password = 0x***** hashed"},
      {"create login x with password =\r\n  'a\r\nb'", "create login x with password =\r\n  '*****'"},
      {"create login x with password = 'never closed", "create login x with password = '*****"},
      {"select password from t where password = @p", "select password from t where password = @p"},
      {"Login failed for user 'AD'.", "Login failed for user 'AD'."},
      {"password", "password"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskPasswordLiterals(c.text), c.masked) << c.text;
}

}  // namespace
}  // namespace dac
