// The ODBC driver against a SQL Server through Debian's FreeTDS driver: the
// embedded SQL Server behind its TDS endpoint. What is tested here is what
// FreeTDS does with what the driver hands it: which side converts a value,
// which row a refusal lands on, what a login string means to it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "drivers/embedded/sqlserver/sqlserver_code_pages.h"
#include "drivers/embedded/sqlserver/sqlserver_instance.h"
#include "drivers/odbc/odbc_connection.h"
#include "tests/drivers/odbc/pg_source.h"
#include "tests/drivers/odbc/tds_endpoint.h"

namespace odbc {
namespace {

using ::testing::HasSubstr;
using testing::AllRows;
using testing::TdsEndpoint;

dac::Value Int(std::int64_t v) { return dac::Value(v); }
dac::Value Dec(const char* text) { return dac::Value(*dac::Decimal::Parse(text)); }
dac::Value Text(std::string s) { return dac::Value(std::move(s)); }

std::vector<std::string> Texts(const std::vector<dac::Row>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) {
    std::string line;
    for (std::size_t i = 0; i < r.size(); ++i) line += (i ? "|" : "") + (r[i].IsNull() ? "NULL" : r[i].ToText());
    out.push_back(line);
  }
  return out;
}

class FreeTds : public ::testing::Test {
 protected:
  FreeTds() : endpoint_({"erp"}) {}
  std::unique_ptr<dac::Connection> Connect() { return ConnectOdbc(endpoint_.Login("erp")); }

  TdsEndpoint endpoint_;
};

// A value out of its column's range in the middle of a batch: the server
// refuses that row in its own words; the rows before it stay and the rows
// after it go in once the caller skips it. FreeTDS, converting on the client
// to the column's type, used to send only the rows before it and blame row 0.
TEST_F(FreeTds, AValueOutOfItsColumnsRangeIsRefusedOnItsOwnRow) {
  const char* const kOverflow = "Arithmetic overflow";
  const struct {
    const char* type;
    dac::Value good, bad;
    const char* refusal;
  } cases[] = {
      {"tinyint", Int(25), Int(300), kOverflow},
      {"smallint", Int(-5), Int(100000), kOverflow},
      {"int", Int(7), Int(std::int64_t{1} << 31), kOverflow},
      {"decimal(5, 2)", Dec("-12.5"), Dec("1234.5"), kOverflow},
      {"money", Dec("0.1234"), Dec("922337203685478"), kOverflow},
      {"datetime", dac::Value(dac::DateTime{2024, 2, 29, 12, 0, 0, 0}), dac::Value(dac::DateTime{1500, 1, 1, 0, 0, 0, 0}),
       "out-of-range value"},
  };
  auto c = Connect();
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.type);
    const std::string table = "t" + std::to_string(++n);
    c->Execute("create table " + table + " (id int not null, v " + k.type + " null)");
    std::vector<dac::Row> rows;
    for (std::int64_t id = 0; id < 6; ++id) rows.push_back({Int(id), id == 3 ? k.bad : k.good});
    const auto first = c->InsertRows(table, {"id", "v"}, rows);
    EXPECT_EQ(first.inserted, 3u);
    ASSERT_TRUE(first.error);
    EXPECT_THAT(first.error->ServerMessage(), HasSubstr(k.refusal));
    const auto rest = c->InsertRows(table, {"id", "v"}, rows, 4);
    EXPECT_EQ(rest.inserted, 2u);
    EXPECT_FALSE(rest.error) << rest.error->what();
    EXPECT_EQ(Texts(AllRows(*c, "select id from " + table + " order by id")),
              (std::vector<std::string>{"0", "1", "2", "4", "5"}));
  }
}

// Texts travel as UTF-16 and the server converts them to the column: a
// single-byte column of the ERP's code page (1250) keeps č, ć, đ and €, and
// shows a character the code page lacks as "?" as SQL Server does; FreeTDS,
// converting on the client, sent '' for it and garbled the rest of the row.
TEST_F(FreeTds, TextsReachTheServerWholeAndTheServerConvertsThem) {
  auto c = Connect();
  c->Execute("create table names (id int not null, a varchar(40) null, w nvarchar(40) null, m text null)");
  const std::vector<std::string> texts = {"Čevapčići, đuveč in ćevap: 5 €", "Ωμέγα 日本 č", "plain"};
  std::vector<dac::Row> rows;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    rows.push_back({Int(static_cast<std::int64_t>(i)), Text(texts[i]), Text(texts[i]), Text(texts[i])});
  }
  const auto r = c->InsertRows("names", {"id", "a", "w", "m"}, rows);
  ASSERT_FALSE(r.error) << r.error->what();
  EXPECT_EQ(r.inserted, 3u);
  const auto back = AllRows(*c, "select a, w, m from names order by id");
  ASSERT_EQ(back.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string single = embedded::sqlserver::ThroughCodePage(texts[i], 1250);
    EXPECT_EQ(back[i][0].ToText(), single) << texts[i];
    EXPECT_EQ(back[i][1].ToText(), texts[i]);
    EXPECT_EQ(back[i][2].ToText(), single) << texts[i];
  }
  EXPECT_EQ(back[0][0].ToText(), texts[0]) << "the code page holds all of it";
}

// A password FreeTDS can read, though it holds "}" and "=" (and one that
// needs braces), and a server typed with blanks around its parts, log in.
TEST_F(FreeTds, PasswordsWithBracesAndAServerTypedWithBlanksLogIn) {
  {
    auto sa = Connect();
    sa->Execute("create login [brace] with password = 'a}b=c{d', check_policy = off");
    sa->Execute("create login [semi] with password = 'x;y z ', check_policy = off");
  }
  for (const auto& [user, password] : {std::pair{"brace", "a}b=c{d"}, std::pair{"semi", "x;y z "}}) {
    dac::ConnectParams p = endpoint_.Login("master", password);
    p.user = user;
    p.server = "  127.0.0.1 , " + std::to_string(endpoint_.Port()) + " ";
    ODBC_ASSERT_OK(ConnectOdbc(p));
  }
  // One FreeTDS cannot be given is refused before the login, without showing it.
  dac::ConnectParams p = endpoint_.Login("master", "a;b}c");
  try {
    ConnectOdbc(p);
    ADD_FAILURE() << "connected";
  } catch (const dac::DriverError& e) {
    EXPECT_THAT(e.what(), HasSubstr("The password"));
    EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("a;b}c")));
  }
}

// The insert of a table is prepared once for all its batches, each batch one
// request (FreeTDS sends the rows of a parameter array as calls of one RPC
// message). FreeTDS prepares anew after every SQLBindParameter: binding each
// batch afresh cost an unprepare and a prepare, two more round trips a batch.
TEST_F(FreeTds, EachBatchOfATableIsOneRequestOfOnePreparedInsert) {
  auto c = Connect();
  c->Execute("create table moves (id int not null, acKey varchar(13) null, anValue money null, adDate datetime null)");
  constexpr int kBatches = 5;
  constexpr int kRows = 200;
  const std::uint64_t before = endpoint_.Requests().rpcs;
  for (int b = 0; b < kBatches; ++b) {
    std::vector<dac::Row> rows;
    for (int i = 0; i < kRows; ++i) {
      const int id = b * kRows + i;
      // The texts grow from batch to batch, within the column's size.
      rows.push_back({Int(id), Text(std::string(1 + id % 13, 'k')), Dec("12.5"),
                      dac::Value(dac::DateTime{2024, 1, 1 + id % 28, 10, 0, 0, 0})});
    }
    const auto r = c->InsertRows("moves", {"id", "acKey", "anValue", "adDate"}, rows);
    ASSERT_FALSE(r.error) << r.error->what();
  }
  EXPECT_EQ(endpoint_.Requests().rpcs - before, kBatches + 1u) << "one prepare, then one request a batch";
  EXPECT_EQ(Texts(AllRows(*c, "select count(*) from moves")), std::vector<std::string>{"1000"});
}

// Every session reads text, image and (max) values whole, past the 4096
// bytes a server sends when the client sets no text size.
TEST_F(FreeTds, LongValuesReadBackWhole) {
  auto c = Connect();
  c->Execute("create table lobs (t text null, n ntext null, vm varchar(max) null, nm nvarchar(max) null, "
             "i image null, bm varbinary(max) null)");
  const std::string text(10000, 'x');
  const std::string wide = std::string("€č") + std::string(9000, 'y');
  dac::Bytes bytes(20000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  const auto r = c->InsertRows("lobs", {"t", "n", "vm", "nm", "i", "bm"},
                               {{Text(text), Text(wide), Text(text), Text(wide), dac::Value(bytes), dac::Value(bytes)}});
  ASSERT_FALSE(r.error) << r.error->what();
  const auto back = AllRows(*c, "select t, n, vm, nm, i, bm from lobs");
  ASSERT_EQ(back.size(), 1u);
  const char* names[] = {"text", "ntext", "varchar(max)", "nvarchar(max)", "image", "varbinary(max)"};
  const std::string expected[] = {text, wide, text, wide};
  for (std::size_t i = 0; i < 6; ++i) {
    const dac::Value& v = back[0][i];
    // Sizes first: a value cut short would fill the screen.
    if (i < 4) {
      EXPECT_EQ(v.ToText().size(), expected[i].size()) << names[i];
      EXPECT_TRUE(v.ToText() == expected[i]) << names[i];
    } else {
      ASSERT_EQ(v.Kind(), dac::ValueKind::kBytes) << names[i];
      EXPECT_EQ(v.AsBytes().size(), bytes.size()) << names[i];
      EXPECT_TRUE(v.AsBytes() == bytes) << names[i];
    }
  }
}

}  // namespace
}  // namespace odbc
