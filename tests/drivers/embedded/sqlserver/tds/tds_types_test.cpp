// Every type family the migration and the component library meet, written by
// the server and by bound parameters and read back through FreeTDS exactly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/drivers/embedded/sqlserver/tds/tds_test_client.h"

namespace embedded::sqlserver::tds::testing {
namespace {

struct TypeCase {
  const char* type;
  const char* literal;  // as the batch writes it
  Param param;          // as an application binds it
  const char* read;     // as FreeTDS hands it back as text
};

const std::string kLongText(70000, 'x');

std::vector<TypeCase> Cases() {
  return {
      {"tinyint", "255", {SQL_TINYINT, "255"}, "255"},
      {"smallint", "-32768", {SQL_SMALLINT, "-32768"}, "-32768"},
      {"int", "-2147483648", {SQL_INTEGER, "-2147483648"}, "-2147483648"},
      {"bigint", "9223372036854775807", {SQL_BIGINT, "9223372036854775807"}, "9223372036854775807"},
      {"bit", "1", {SQL_BIT, "1"}, "1"},
      {"float", "0.5", {SQL_DOUBLE, "0.5"}, "0.5"},
      {"real", "-2.5", {SQL_REAL, "-2.5"}, "-2.5"},
      {"money", "-922337203685477.5808", {SQL_DECIMAL, "-922337203685477.5808", 19, 4}, "-922337203685477.5808"},
      {"money", "922337203685477.5807", {SQL_DECIMAL, "922337203685477.5807", 19, 4}, "922337203685477.5807"},
      {"smallmoney", "-214748.3648", {SQL_DECIMAL, "-214748.3648", 10, 4}, "-214748.3648"},
      {"decimal(38,10)", "9999999999999999999999999999.9999999999",
       {SQL_DECIMAL, "9999999999999999999999999999.9999999999", 38, 10}, "9999999999999999999999999999.9999999999"},
      {"decimal(38,10)", "-0.0000000001", {SQL_DECIMAL, "-0.0000000001", 38, 10}, "-0.0000000001"},
      {"numeric(19,4)", "12345678901234.5678", {SQL_NUMERIC, "12345678901234.5678", 19, 4}, "12345678901234.5678"},
      {"datetime", "'2024-02-29 23:59:59.997'", {SQL_TYPE_TIMESTAMP, "2024-02-29 23:59:59.997", 23, 3},
       "2024-02-29 23:59:59.997"},
      {"datetime", "'1753-01-01'", {SQL_TYPE_TIMESTAMP, "1753-01-01 00:00:00.000", 23, 3}, "1753-01-01 00:00:00.000"},
      {"smalldatetime", "'2079-06-06 23:59:00'", {SQL_TYPE_TIMESTAMP, "2079-06-06 23:59:00", 16, 0},
       "2079-06-06 23:59:00"},
      {"datetime2", "'2024-02-29 23:59:59.1234567'", {SQL_TYPE_TIMESTAMP, "2024-02-29 23:59:59.1234567", 27, 7},
       "2024-02-29 23:59:59.1234567"},
      {"date", "'2000-02-29'", {SQL_TYPE_DATE, "2000-02-29"}, "2000-02-29"},
      {"datetime2", "'9999-12-31 23:59:59.9999999'", {SQL_TYPE_TIMESTAMP, "9999-12-31 23:59:59.9999999", 27, 7},
       "9999-12-31 23:59:59.9999999"},
      {"time", "'23:59:59.9999999'", {SQL_TYPE_TIME, "23:59:59.9999999", 16, 7}, "23:59:59.9999999"},
      {"char(5)", "'ab'", {SQL_CHAR, "ab"}, "ab   "},
      {"varchar(20)", "'čćđ€ Šž'", {SQL_WVARCHAR, "čćđ€ Šž"}, "čćđ€ Šž"},
      {"nchar(3)", "N'ж'", {SQL_WCHAR, "ж"}, "ж  "},
      {"nvarchar(20)", "N'čćđ€ ж 😀'", {SQL_WVARCHAR, "čćđ€ ж 😀"}, "čćđ€ ж 😀"},
      {"binary(3)", "0x0102", {SQL_BINARY, std::string("\x01\x02", 2), 3, 0, true}, "010200"},
      {"varbinary(10)", "0x00FF", {SQL_VARBINARY, std::string("\x00\xFF", 2), 0, 0, true}, "00ff"},
      {"text", "'č long text'", {SQL_WLONGVARCHAR, "č long text"}, "č long text"},
      {"ntext", "N'ж long text'", {SQL_WLONGVARCHAR, "ж long text"}, "ж long text"},
      {"image", "0xCAFE", {SQL_LONGVARBINARY, std::string("\xCA\xFE", 2), 0, 0, true}, "cafe"},
      {"varchar(max)", "'y'", {SQL_WLONGVARCHAR, "y"}, "y"},
      {"nvarchar(max)", "N'ž'", {SQL_WLONGVARCHAR, "ž"}, "ž"},
      {"varbinary(max)", "0x01", {SQL_LONGVARBINARY, std::string("\x01", 1), 0, 0, true}, "01"},
  };
}

TEST_F(TdsEndpointTest, EveryTypeFamilyRoundTripsExactly) {
  auto c = Connect();
  int n = 0;
  for (const TypeCase& t : Cases()) {
    const std::string table = "t" + std::to_string(++n);
    SCOPED_TRACE(std::string(t.type) + " " + t.literal);
    c->Execute("create table " + table + " (id int, v " + t.type + " null)");
    c->Execute("insert into " + table + " values (1, " + t.literal + ")");
    c->Execute("insert into " + table + " values (2, ?)", {t.param});
    c->Execute("insert into " + table + " values (3, null)");
    EXPECT_EQ(c->Query("select v from " + table + " order by id"), (Rows{{t.read}, {t.read}, {std::nullopt}}));
  }
}

TEST_F(TdsEndpointTest, VarcharKeepsWhatItsCodePageHolds) {
  auto c = Connect();
  c->Execute("create table names (v varchar(40), n nvarchar(40))");
  // Cyrillic, Greek and an emoji have no byte in CP1250: a server keeps '?' for each.
  c->Execute("insert into names values (?, ?)", {{SQL_WVARCHAR, "Šef ж Ω 😀 č"}, {SQL_WVARCHAR, "Šef ж Ω 😀 č"}});
  EXPECT_EQ(c->Query("select v, n from names"), (Rows{{"Šef ? ? ? č", "Šef ж Ω 😀 č"}}));
}

TEST_F(TdsEndpointTest, LargeValuesTravelWhole) {
  auto c = Connect();
  c->Execute("create table lobs (id int, t varchar(max), n nvarchar(max), b varbinary(max), x text, y ntext, i image)");
  const std::string wide = std::string(40000, 'a') + "čćđ€" + std::string(40000, 'z');
  const std::string bytes(100000, '\x5A');
  c->Execute("insert into lobs values (1, ?, ?, ?, ?, ?, ?)",
             {{SQL_WLONGVARCHAR, kLongText, kLongText.size()}, {SQL_WLONGVARCHAR, wide, wide.size()},
              {SQL_LONGVARBINARY, bytes, bytes.size(), 0, true}, {SQL_WLONGVARCHAR, kLongText, kLongText.size()},
              {SQL_WLONGVARCHAR, wide, wide.size()}, {SQL_LONGVARBINARY, bytes, bytes.size(), 0, true}});
  c->Execute("set textsize 2147483647");
  const Rows rows = c->Query("select t, n, b, x, y, i from lobs");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], kLongText);
  EXPECT_EQ(rows[0][1], wide);
  std::string hex;
  for (std::size_t k = 0; k < bytes.size(); ++k) hex += "5a";
  EXPECT_EQ(rows[0][2], hex);
  EXPECT_EQ(rows[0][3], kLongText);
  EXPECT_EQ(rows[0][4], wide);
  EXPECT_EQ(rows[0][5], hex);
}

}  // namespace
}  // namespace embedded::sqlserver::tds::testing

namespace embedded::sqlserver::tds::testing {
namespace {

// An expression the server types by its first row: later rows that are
// longer, larger or of another kind reach the client whole.
TEST_F(TdsEndpointTest, ExpressionsTypedByValueKeepEveryRowWhole) {
  auto c = Connect();
  c->Execute("create table t (id int, v varchar(50), n nvarchar(20), big bigint, f float)");
  c->Execute("insert into t values (1, 'a', N'x', 1, 1), (2, 'bbbbbbbbbb', N'жжж', 9000000000, 2.5)");
  EXPECT_EQ(c->Query("select v + 'x', n + N'', big + 0, case when id = 1 then 'short' else 'much longer text' end "
                     "from t order by id"),
            (Rows{{"ax", "x", "1", "short"}, {"bbbbbbbbbbx", "жжж", "9000000000", "much longer text"}}));
}

}  // namespace
}  // namespace embedded::sqlserver::tds::testing
