// The instance's collation: chosen when the instance is made, reported by
// the catalogue, and the code page that char, varchar and text columns keep
// their texts in.
#include <gtest/gtest.h>

#include "drivers/embedded/sqlserver/sqlserver_code_pages.h"
#include "tests/drivers/embedded/sqlserver/sqlserver_test_instance.h"

namespace embedded::sqlserver::testing {
namespace {

TEST_F(SqlServerInstanceTest, ANewInstanceTakesTheErpCollation) {
  auto c = Connect();
  EXPECT_EQ(Scalar(*c, "select serverproperty('Collation')"), dac::Value("Slovenian_CI_AS"));
  EXPECT_EQ(Scalar(*c, "select collation_name from sys.databases where name = 'Erp'"), dac::Value("Slovenian_CI_AS"));
}

TEST(SqlServerCollation, SingleByteColumnsKeepWhatTheCodePageHolds) {
  struct Case {
    const char* collation;
    const char* written;
    const char* varchar_keeps;
  };
  const Case cases[] = {
      {"Slovenian_CI_AS", "Čćđ€ šž", "Čćđ€ šž"},
      {"Slovenian_CI_AS", "ж Ω 😀 é", "? ? ? é"},
      {"Latin1_General_CI_AS", "Čćđ€ é ß", "???€ é ß"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.collation) + ": " + k.written);
    testing_support::TempDir dir;
    SqlServerInstance::Create(dir / "i", kSaPassword, k.collation);
    SqlServerInstance::Open(dir / "i").CreateDatabase("Erp");
    auto c = ConnectSqlServerInstanceAsOwner(dir / "i", "Erp");
    c->Execute("create table t (v varchar(20), c char(12), x text, n nvarchar(20))");
    c->Execute("insert into t values (?, ?, ?, ?)", {k.written, k.written, k.written, k.written});
    auto cursor = c->Query("select v, rtrim(c), x, n from t");
    std::vector<dac::Row> rows;
    cursor->Fetch(rows, 10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (dac::Row{k.varchar_keeps, k.varchar_keeps, k.varchar_keeps, k.written}));
  }
}

TEST_F(SqlServerInstanceTest, AnUpdatedVarcharKeepsWhatTheCodePageHolds) {
  auto c = Connect();
  c->Execute("create table t (id int, v varchar(20), n nvarchar(20))");
  c->Execute("insert into t values (1, 'a', N'a')");
  c->Execute("update t set v = N'Čž ж', n = N'Čž ж' where id = 1");
  EXPECT_EQ(Rows(*c, "select v, n from t"), (std::vector<dac::Row>{{"Čž ?", "Čž ж"}}));
}

TEST(SqlServerCollation, UnknownCollationIsRefusedAtCreation) {
  testing_support::TempDir dir;
  EXPECT_THROW(SqlServerInstance::Create(dir / "i", kSaPassword, "Klingon_CI_AS"), std::invalid_argument);
  EXPECT_FALSE(SqlServerInstance::Exists(dir / "i"));
}

TEST(SqlServerCodePages, ConversionsInAndOut) {
  EXPECT_EQ(ToCodePage("Čž€", 1250), "\xC8\x9E\x80");
  EXPECT_EQ(FromCodePage("\xC8\x9E\x80", 1250), "Čž€");
  EXPECT_EQ(ToCodePage("ćж", 1252), "??");
  EXPECT_EQ(ThroughCodePage("é\xFFx", 1250), "é?x");  // a byte that is no UTF-8 is no character of it either
  const auto c = Collation::Find("slovenian_ci_as");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "Slovenian_CI_AS");
  EXPECT_EQ(c->lcid, 0x0424u);
  EXPECT_EQ(c->code_page, 1250);
  EXPECT_EQ(Collation::Find("SQL_Latin1_General_CP1_CI_AS")->sort_id, 52);
  EXPECT_FALSE(Collation::Find("Slovenian_XX_AS"));
}


// ASCII is passed over in blocks of eight bytes: a character the code page
// lacks is found wherever it stands against those blocks.
TEST(SqlServerCodePages, FitsCodePageFindsAMissingCharacterAnywhere) {
  const std::string ascii(24, 'a');
  EXPECT_TRUE(FitsCodePage("", 1250));
  EXPECT_TRUE(FitsCodePage(ascii, 1250));
  for (std::size_t at = 0; at <= ascii.size(); ++at) {
    SCOPED_TRACE(at);
    std::string missing = ascii;
    missing.insert(at, "ж");
    EXPECT_FALSE(FitsCodePage(missing, 1250));
    std::string held = ascii;
    held.insert(at, "Č");
    EXPECT_TRUE(FitsCodePage(held, 1250));
  }
}
}  // namespace
}  // namespace embedded::sqlserver::testing
