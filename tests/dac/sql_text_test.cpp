#include "dac/sql_text.h"

#include <gtest/gtest.h>

namespace dac {
namespace {

TEST(MarkParameters, TurnsNamesIntoMarkersOutsideQuotesAndComments) {
  struct Case {
    const char* sql;
    const char* marked;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"insert into T(a,b) values(:a,:b)", "insert into T(a,b) values(?,?)", {"a", "b"}},
      {"update T set a=:a where a=:OLD_a and b = :a", "update T set a=? where a=? and b = ?", {"a", "OLD_a", "a"}},
      {"select ':x', \":y\", [:z] from T -- :c\r\nwhere d = :d /* :e */", nullptr, {"d"}},
      {"select x::int, y := 1, 'it''s :q' from T", "select x::int, y := 1, 'it''s :q' from T", {}},
  };
  for (const auto& c : cases) {
    const auto m = MarkParameters(c.sql);
    if (c.marked) {
      EXPECT_EQ(m.sql, c.marked) << c.sql;
    }
    EXPECT_EQ(m.names, c.names) << c.sql;
  }
}

TEST(FromClauseTable, NamesTheFirstTableAfterFrom) {
  struct Case {
    const char* sql;
    const char* table;
  };
  const Case cases[] = {
      {"select * from tMG_TableCounts where 1=2", "tMG_TableCounts"},
      {"SELECT *\r\nFROM dbo.tHE_Move\r\n", "dbo.tHE_Move"},
      {"select * from [dbo].[t x], tY", "[dbo].[t x]"},
      {"select 'from nowhere' as a from\ttVX_Reports where ACREPORT > 'A' ", "tVX_Reports"},
      {"select 1", ""},
      {"select fromage from T", "T"},
  };
  for (const auto& c : cases) EXPECT_EQ(FromClauseTable(c.sql), c.table) << c.sql;
}

TEST(SingleTableOfSelect, NamesTheTableOnlyWhenTheSelectReadsOne) {
  struct Case {
    const char* sql;
    std::vector<std::string> parts;  // "*x" marks a quoted part
  };
  const Case cases[] = {
      {"select * from tX", {"tX"}},
      {" SELECT a, b FROM dbo.[t x]]y] WHERE c IN (select c from u, v) ORDER BY a, b", {"dbo", "*t x]y"}},
      {"select \"A\", b from \"My\"\"T\" t where t.a > 0", {"*My\"T"}},
      {"select * from erp.dbo.tX with (nolock)", {"erp", "dbo", "tX"}},
      {"select x.a, y.b from tX x join tY y on y.a = x.a", {}},
      {"select * from tX, tY", {}},
      {"select a from tX union select a from tY", {}},
      {"select * from (select a from tX) s", {}},
      {"select * from fVX_GetPksFieldsAndProc('tHE_SetSubj')", {}},
      {"select 1", {}},
      {"update tX set a = 1 from tY", {}},
      {"select a /* from x, y */ from tX -- join\n where b = ','", {"tX"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& p : SingleTableOfSelect(c.sql)) got.push_back((p.quoted ? "*" : "") + p.name);
    EXPECT_EQ(got, c.parts) << c.sql;
  }
}

TEST(QuoteName, BracketsEachPartOnce) {
  EXPECT_EQ(QuoteName("tX"), "[tX]");
  EXPECT_EQ(QuoteName("dbo.tX"), "[dbo].[tX]");
  EXPECT_EQ(QuoteName("[dbo].tX"), "[dbo].[tX]");
  EXPECT_EQ(QuoteName("odd]name"), "[odd]]name]");
}

}  // namespace
}  // namespace dac
