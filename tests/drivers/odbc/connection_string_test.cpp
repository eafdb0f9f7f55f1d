#include "drivers/odbc/connection_string.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/odbc/count_query.h"
#include "drivers/odbc/utf16.h"

namespace odbc {
namespace {

dac::ConnectParams SqlServer(std::string server, std::string database, std::string user, std::string password,
                             std::string driver = {}) {
  dac::ConnectParams p;
  p.kind = dac::ServerKind::kSqlServer;
  p.server = std::move(server);
  p.database = std::move(database);
  p.user = std::move(user);
  p.password = std::move(password);
  p.odbc_driver = std::move(driver);
  return p;
}

dac::ConnectParams WithMars(dac::ConnectParams p) {
  p.multiple_active_result_sets = true;
  return p;
}

dac::ConnectParams Oracle(std::string server, std::string user, std::string password, std::string driver = {}) {
  dac::ConnectParams p;
  p.kind = dac::ServerKind::kOracle;
  p.server = std::move(server);
  p.database = "NORTIVA";
  p.user = std::move(user);
  p.password = std::move(password);
  p.odbc_driver = std::move(driver);
  return p;
}

dac::ConnectParams WithOptions(dac::ConnectParams p, std::string options) {
  p.odbc_options = std::move(options);
  return p;
}

TEST(ConnectionString, NamesTheServerAndLoginForEachDriver) {
  const struct {
    const char* what;
    dac::ConnectParams params;
    const char* expected;
  } cases[] = {
      {"SQL Server through the default FreeTDS driver", SqlServer("db1\\ERP", "master", "sa", "secret"),
       "Driver={FreeTDS};Server=db1\\ERP;Database=master;UID=sa;PWD=secret;"},
      {"Microsoft's driver, server with a port", SqlServer("db1,1433", "Nortiva55", "AD", "x", "ODBC Driver 18 for SQL Server"),
       "Driver={ODBC Driver 18 for SQL Server};Server=db1,1433;Database=Nortiva55;UID=AD;PWD=x;"},
      {"a server typed with blanks around its parts", SqlServer(" db1 , 1433 ", "master", "sa", "x"),
       "Driver={FreeTDS};Server=db1,1433;Database=master;UID=sa;PWD=x;"},
      {"FreeTDS: \"}\", \"=\" and an inner \"{\" need no braces", SqlServer("db1", "master", "sa", "a}b=c{d"),
       "Driver={FreeTDS};Server=db1;Database=master;UID=sa;PWD=a}b=c{d;"},
      {"FreeTDS: a \";\" needs them", SqlServer("db1", "master", "sa", "a;b=c"),
       "Driver={FreeTDS};Server=db1;Database=master;UID=sa;PWD={a;b=c};"},
      {"FreeTDS: so does a leading \"{\"", SqlServer("db1", "master", "sa", "{pw"),
       "Driver={FreeTDS};Server=db1;Database=master;UID=sa;PWD={{pw};"},
      {"Microsoft's driver: \"}\" doubled inside braces", SqlServer("db1", "master", "sa", "a;b}c{d=e", "ODBC Driver 18 for SQL Server"),
       "Driver={ODBC Driver 18 for SQL Server};Server=db1;Database=master;UID=sa;PWD={a;b}}c{d=e};"},
      {"Microsoft's driver: \"}\" alone needs no braces", SqlServer("db1", "master", "sa", "a}b", "ODBC Driver 18 for SQL Server"),
       "Driver={ODBC Driver 18 for SQL Server};Server=db1;Database=master;UID=sa;PWD=a}b;"},
      {"a password with blanks at its ends keeps them", SqlServer("db1", "master", "sa", " pw "),
       "Driver={FreeTDS};Server=db1;Database=master;UID=sa;PWD={ pw };"},
      {"an empty password", SqlServer("db1", "master", "sa", ""),
       "Driver={FreeTDS};Server=db1;Database=master;UID=sa;PWD=;"},
      {"the settings' options of Microsoft's driver, as they stand",
       WithOptions(SqlServer("db1", "master", "sa", "x", "ODBC Driver 18 for SQL Server"),
                   "Encrypt=yes;TrustServerCertificate=yes"),
       "Driver={ODBC Driver 18 for SQL Server};Server=db1;Database=master;UID=sa;PWD=x;"
       "Encrypt=yes;TrustServerCertificate=yes"},
      {"FreeTDS's protocol version", WithOptions(SqlServer("db1", "master", "sa", "x"), "TDS_Version=7.4;"),
       "Driver={FreeTDS};Server=db1;Database=master;UID=sa;PWD=x;TDS_Version=7.4;"},
      {"several active results asked for", WithMars(SqlServer("db1", "master", "sa", "x")),
       "Driver={FreeTDS};Server=db1;Database=master;MARS_Connection=Yes;UID=sa;PWD=x;"},
      {"Oracle client mode: an easy-connect service", Oracle("db1:1521/ORCL", "SCOTT", "tiger"),
       "Driver={Oracle 21 ODBC driver};DBQ=db1:1521/ORCL;UID=SCOTT;PWD=tiger;"},
      {"Oracle direct mode: a SID needs a descriptor", Oracle("db1:1521:ORCL", "SCOTT", "tiger", "Oracle 19 ODBC driver"),
       "Driver={Oracle 19 ODBC driver};"
       "DBQ=(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=db1)(PORT=1521))(CONNECT_DATA=(SID=ORCL)));"
       "UID=SCOTT;PWD=tiger;"},
      {"Oracle: a TNS alias goes as it is, options after the login",
       WithOptions(Oracle("PROD", "SCOTT", "tiger"), "StatementCache=T;"),
       "Driver={Oracle 21 ODBC driver};DBQ=PROD;UID=SCOTT;PWD=tiger;StatementCache=T;"},
      {"PostgreSQL standing for an Oracle source", Oracle("127.0.0.1:5433:ORCL", "NORTIVA", "pw", "PostgreSQL Unicode"),
       "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=5433;Database=ORCL;"
       "UseDeclareFetch=1;Fetch=4000;ByteaAsLongVarBinary=1;BoolsAsChar=0;CommLog=0;Debug=0;BatchSize=2000;"
       "UID=NORTIVA;PWD=pw;"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConnectionString(c.params), c.expected) << c.what;
}

// FreeTDS 1.3 keeps "}}" in braces as it stands and 1.4 undoubles it: such a
// password would log in under one of them only, so it is refused up front,
// in words that do not repeat it.
TEST(ConnectionString, FreeTdsRefusesABraceInsideBracesWithoutShowingThePassword) {
  for (const char* password : {"a;b}c", " x}", "{p}w"}) {
    try {
      ConnectionString(SqlServer("db1", "master", "sa", password));
      ADD_FAILURE() << password << " accepted";
    } catch (const dac::DriverError& e) {
      EXPECT_EQ(e.SqlState(), "08001");
      EXPECT_NE(std::string(e.what()).find("The password"), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find(password), std::string::npos) << e.what();
    }
  }
  EXPECT_NO_THROW(ConnectionString(SqlServer("db1", "master", "sa", "a;b}c", "ODBC Driver 18 for SQL Server")));
}

TEST(ConnectionString, ChoosesTheFamilyByDriverNameBeforeServerKind) {
  EXPECT_EQ(FamilyOf(SqlServer("db1", "", "", "")), DriverFamily::kSqlServer);
  EXPECT_EQ(FamilyOf(Oracle("db1:1521:ORCL", "", "")), DriverFamily::kOracle);
  EXPECT_EQ(FamilyOf(Oracle("db1:1521:ORCL", "", "", "PostgreSQL ANSI")), DriverFamily::kPostgreSql);
  EXPECT_EQ(FamilyOf(SqlServer("db1", "", "", "", "postgresql unicode")), DriverFamily::kPostgreSql);
}

TEST(OracleServerString, SplitsDirectAndClientFormsAndRejectsOthers) {
  const auto direct = ParseOracleServer(" db1 : 1521 : ORCL ");
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->host, "db1");
  EXPECT_EQ(direct->port, "1521");
  EXPECT_EQ(direct->name, "ORCL");
  EXPECT_FALSE(direct->service);
  const auto client = ParseOracleServer("db1:1521/erp.example");
  ASSERT_TRUE(client);
  EXPECT_EQ(client->name, "erp.example");
  EXPECT_TRUE(client->service);
  for (const char* bad : {"PROD", "db1:1521", "db1::ORCL", ":1521:ORCL", "db1:15x1:ORCL", "db1:1521:"}) {
    EXPECT_FALSE(ParseOracleServer(bad)) << bad;
  }
}

TEST(CountQuery, WrapsTheQueryAndDropsOnlyATopLevelOrderForSqlServer) {
  const struct {
    const char* sql;
    bool drop_order_by;
    const char* expected_inner;
  } cases[] = {
      {"select * from t;  \n", false, "select * from t"},
      {"select * from t -- all of them", false, "select * from t -- all of them"},
      {"select * from t order by a", false, "select * from t order by a"},
      {"select * from t order by a desc", true, "select * from t "},
      {"select * from t where x in (select y from u order by y)", true,
       "select * from t where x in (select y from u order by y)"},
      {"select 'order by' as [order by] from t", true, "select 'order by' as [order by] from t"},
      {"select * from t /* order by a */", true, "select * from t /* order by a */"},
      {"select * from t order by a offset 10 rows fetch next 5 rows only", true,
       "select * from t order by a offset 10 rows fetch next 5 rows only"},
      {"select * from t ORDER\n  BY a", true, "select * from t "},
      {"select reorder by_x from t", true, "select reorder by_x from t"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountQuery(c.sql, c.drop_order_by), std::string("select count(*) from (\n") + c.expected_inner + "\n) counted")
        << c.sql;
  }
}

TEST(Utf16, RoundTripsEveryPlaneAndReplacesWhatIsNotUtf8) {
  for (const char* text : {"", "ANNA", "Grüner Tee — 100 g", "čšž ČŠŽ", "emoji \xF0\x9F\x98\x80 end"}) {
    EXPECT_EQ(ToUtf8(ToUtf16(text)), text);
    EXPECT_EQ(Utf16Length(text), ToUtf16(text).size()) << text;
    // As a row array's cell holds them: raw units at an odd address.
    const std::u16string units = ToUtf16(text);
    std::vector<unsigned char> cell(1 + units.size() * sizeof(char16_t));
    if (!units.empty()) std::memcpy(cell.data() + 1, units.data(), units.size() * sizeof(char16_t));
    EXPECT_EQ(ToUtf8(cell.data() + 1, units.size()), text);
  }
  const std::u16string high_at_end{u'a', u'\xD83D'};
  EXPECT_EQ(ToUtf8(reinterpret_cast<const unsigned char*>(high_at_end.data()), 2), "a\xEF\xBF\xBD")
      << "a pair cut short at the end";
  EXPECT_EQ(ToUtf16("\xF0\x9F\x98\x80").size(), 2u) << "outside the basic plane: a surrogate pair";
  EXPECT_EQ(ToUtf8(ToUtf16("a\xFF" "b")), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(Utf16Length("a\xFF" "b\xC3"), 4u);
  EXPECT_EQ(ToUtf8(ToUtf16("\xC3")), "\xEF\xBF\xBD") << "a sequence cut short at the end";
  EXPECT_EQ(ToUtf8(ToUtf16("\xC0\xAF")), "\xEF\xBF\xBD\xEF\xBF\xBD") << "an overlong form";
  EXPECT_EQ(ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD") << "a lone surrogate";
}

}  // namespace
}  // namespace odbc
