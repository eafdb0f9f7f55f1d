/*
 * Checks the step that makes SQL Server logins and database users. It covers both the single user
 * named on the form and the users read from the ERP source, and checks the server roles each
 * should end up holding. The Users fixture creates the target database before each run. Its
 * helpers open the SQL Server instance directly, bypassing the program, to set up existing logins
 * and roles before Run and to read back logins, passwords and memberships after it. The last test
 * starts from a plain EmbeddedRun with a login that may only create databases. It checks what the
 * log and standard error hold when every login creation is refused.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "connections/database_password.h"
#include "drivers/embedded/sqlserver/sqlserver_instance.h"
#include "tests/support/embedded_run.h"

namespace app {
namespace {

using connections::DeriveDatabasePassword;
using testing_support::EmbeddedRun;

struct Users : EmbeddedRun {
  Users() {
    form.AutoRun = true;
    // The target database already exists before each run; the database users checked below are
    // read from it.
    servers.CreateTargetDatabase("Nortiva55");
  }
  // Each call opens the instance afresh from its folder, so what it returns reflects the server at
  // that moment.
  embedded::sqlserver::SqlServerInstance Instance() const { return embedded::sqlserver::SqlServerInstance::Open(servers.sqlserver_dir); }
  std::vector<std::string> Roles(const std::string& login) const { return Instance().ServerRolesOf(login); }
  bool HasLogin(const std::string& login) const { return Instance().FindLogin(login).has_value(); }
};

TEST(CreateUsers, NothingWhenNeitherBoxIsTicked) {
  Users r;
  r.TickOnly({&r.form.cbCreateSQLDatabase});
  // Both marks are ticked beforehand to show that a step that does not run leaves them as they
  // were.
  r.form.cbSQLUser.checked = r.form.cbSQLUserAll.checked = true;
  r.Run();
  EXPECT_FALSE(r.LogHas("Create Users"));
  EXPECT_TRUE(r.form.cbSQLUser.checked);
  EXPECT_TRUE(r.form.cbSQLUserAll.checked);
  EXPECT_FALSE(r.HasLogin("AD"));
}

TEST(CreateUsers, TheSingleUserBecomesSysadminOnly) {
  Users r;
  r.TickOnly({&r.form.cbCreateSQLDatabase, &r.form.cbCreateSQLUser});
  r.form.eSQLUserPassword.text = "pw";
  // Ticked beforehand so the run can be seen to clear the all-users mark when only the single-user
  // part runs.
  r.form.cbSQLUserAll.checked = true;
  // AD already exists with another password and another server role, to check that it ends holding
  // sysadmin alone.
  r.Instance().CreateLogin("AD", "old");
  r.Instance().AddServerRoleMember("securityadmin", "AD");
  r.Run();
  EXPECT_TRUE(r.LogHas("Create Users Start at: "));
  EXPECT_TRUE(r.LogHas("Create Users Finish at: "));
  EXPECT_TRUE(r.form.cbSQLUser.checked);
  EXPECT_FALSE(r.form.cbSQLUserAll.checked);
  // The earlier securityadmin membership is removed, not merely joined by sysadmin.
  EXPECT_EQ(r.Roles("AD"), std::vector<std::string>{"sysadmin"});
  EXPECT_TRUE(r.Instance().CheckPassword("AD", "old"));  // an existing login keeps its password
  // The login also gets a SQL user of the same name in the target database.
  EXPECT_EQ(r.Rows("Nortiva55", "select name from sys.database_principals where name = 'AD' and type_desc = 'SQL_USER'")
                .size(),
            1u);
}

TEST(CreateUsers, ErpUsersGetTheServerRolesOfTheirErpRoles) {
  Users r;
  r.TickOnly({&r.form.cbCreateSQLDatabase, &r.form.cbCreateSQLUserAll});
  // This login already exists and holds sysadmin before the run.
  r.Instance().CreateLogin("ANNA", "kept");
  r.Instance().AddServerRoleMember("sysadmin", "ANNA");
  r.Run();
  EXPECT_TRUE(r.form.cbSQLUserAll.checked) << testing_support::ReadFile(r.form.LastRunLogName());
  EXPECT_EQ(r.Roles("PETER"), std::vector<std::string>{"sysadmin"});
  EXPECT_EQ(r.Roles("MARY"), std::vector<std::string>{"securityadmin"});
  EXPECT_EQ(r.Roles("JOHN"), (std::vector<std::string>{"securityadmin", "sysadmin"}));
  EXPECT_TRUE(r.Roles("ANNA").empty());  // a role held without the flag is taken away
  // A new login gets the password derived, in its unscrambled form, from an empty typed password.
  EXPECT_TRUE(r.Instance().CheckPassword("PETER", DeriveDatabasePassword("", false)));
  EXPECT_TRUE(r.Instance().CheckPassword("ANNA", "kept"));
  // Among the names that must get no login are the empty one and a blank one. AD is absent because
  // only the all-users box is ticked.
  for (const char* absent : {"OLDUSER", "NOROLE", "", " ", "AD"}) EXPECT_FALSE(r.HasLogin(absent)) << absent;
  // Every new or kept login also becomes a database user; the built-in principals are filtered out
  // of the query.
  EXPECT_EQ(r.Rows("Nortiva55", "select name from sys.database_principals where type_desc = 'SQL_USER' and name not in "
                            "('dbo', 'guest', 'INFORMATION_SCHEMA', 'sys') order by name"),
            (std::vector<std::vector<std::string>>{{"ANNA"}, {"JOHN"}, {"MARY"}, {"PETER"}}));
}

TEST(CreateUsers, NamesAndPasswordsWithQuotesMakeWorkingLogins) {
  Users r;
  r.TickOnly({&r.form.cbCreateSQLDatabase, &r.form.cbCreateSQLUser});
  // The ' and the ] exercise both the string-literal quoting and the bracketed-name quoting of the
  // statements.
  r.form.eSQLUserUsername.text = "o'bri]en";
  r.form.eSQLUserPassword.text = "it's]";
  r.Run();
  EXPECT_TRUE(r.form.cbSQLUser.checked) << testing_support::ReadFile(r.form.LastRunLogName());
  // The login works with the password derived from what was typed, quote and bracket included.
  EXPECT_TRUE(r.Instance().CheckPassword("o'bri]en", DeriveDatabasePassword("it's]", false)));
  EXPECT_EQ(r.Roles("o'bri]en"), std::vector<std::string>{"sysadmin"});
}

TEST(CreateUsers, TheConnectedLoginHandsTheDatabaseToSa) {
  Users r;
  r.TickOnly({&r.form.cbCreateSQLDatabase, &r.form.cbCreateSQLUser});
  // The program connects as AD (an ordinary login, with the scrambled password form).
  r.Instance().CreateLogin("AD", DeriveDatabasePassword("x", true));
  r.Instance().AddServerRoleMember("sysadmin", "AD");
  r.form.eSQLUsername.text = "AD";
  r.form.eSQLPassword.text = "x";
  // The user to create differs from the connected login only in case.
  r.form.eSQLUserUsername.text = "ad";
  r.Run();
  EXPECT_TRUE(r.LogHas("Create Users Finish at: "));
  EXPECT_TRUE(r.form.cbSQLUser.checked) << testing_support::ReadFile(r.form.LastRunLogName());
  // After the run the target database is owned by sa, not by the login the program connected as.
  EXPECT_EQ(r.Rows("master", "select suser_sname(owner_sid) from sys.databases where name = 'Nortiva55'"),
            (std::vector<std::vector<std::string>>{{"sa"}}));
}

// The operator's login may create databases but not logins: every "create
// login" is refused and logged with its statement as the caption. Neither the
// log nor standard error may then hold a password in any of its forms, and the
// log is for its owner's eyes only.
TEST(CreateUsers, ARefusedLoginLeavesNoPasswordInTheLog) {
  // A plain EmbeddedRun, so no target database exists beforehand and the run's database step must
  // create it as op.
  EmbeddedRun r;
  r.form.AutoRun = true;
  r.TickOnly({&r.form.cbCreateSQLDatabase, &r.form.cbCreateSQLUser, &r.form.cbCreateSQLUserAll});
  const std::string operator_password = "Op-typed-1", user_password = "New'typed-2";
  embedded::sqlserver::SqlServerInstance::Open(r.servers.sqlserver_dir)
      .CreateLogin("op", DeriveDatabasePassword(operator_password, true));
  // dbcreator lets op create the database but not logins.
  embedded::sqlserver::SqlServerInstance::Open(r.servers.sqlserver_dir).AddServerRoleMember("dbcreator", "op");
  r.form.eSQLUsername.text = "op";
  r.form.eSQLPassword.text = operator_password;
  r.form.eSQLUserPassword.text = user_password;
  r.Run();

  const std::string log = testing_support::ReadFile(r.form.LastRunLogName());
  // The database step succeeds, so the refusals below come from the users step alone.
  ASSERT_TRUE(r.form.cbSQLDatabase.checked) << log;
  EXPECT_FALSE(r.form.cbSQLUser.checked);
  // Each refused statement is logged with its password replaced by asterisks, both for the single
  // user and for the users from the source.
  EXPECT_TRUE(r.LogHas("create login [AD] with password = '*****', Check_Policy = OFF")) << log;
  EXPECT_TRUE(r.LogHas("create login [PETER] with password = '*****', Check_Policy = OFF")) << log;
  // Each typed password, and the empty one, is checked in its raw form and in both derived forms.
  for (const std::string& typed : {operator_password, user_password, std::string()}) {
    for (const std::string& form : {typed, DeriveDatabasePassword(typed, false), DeriveDatabasePassword(typed, true)}) {
      // An empty form is skipped, since find of an empty string would always match at position 0.
      if (form.empty()) continue;
      std::string doubled;  // as the statement carries it
      // Each single quote is doubled, as it appears inside a T-SQL string literal.
      for (char c : form) doubled += c == '\'' ? "''" : std::string(1, c);
      for (const std::string& quoted : {form, doubled}) {
        EXPECT_EQ(log.find(quoted), std::string::npos) << quoted << "\n" << log;
        EXPECT_EQ(r.err.str().find(quoted), std::string::npos) << quoted;
      }
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat(r.form.LastRunLogName().c_str(), &st), 0);
  // Only the owner's read and write bits may be set.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace app
