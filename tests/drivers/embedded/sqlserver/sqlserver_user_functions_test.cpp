// User functions of the embedded SQL Server (scalar functions in expressions,
// inline table-valued functions in FROM), PARSENAME and the version probe.
#include <gtest/gtest.h>

#include "tests/drivers/embedded/sqlserver/sqlserver_test_instance.h"

namespace embedded::sqlserver::testing {
namespace {

class SqlServerUserFunctionsTest : public SqlServerInstanceTest {
 protected:
  void SetUp() override {
    SqlServerInstanceTest::SetUp();
    c_ = Connect();
    c_->Execute(
        "create table tItem (acIdent varchar(16), anQty int)\n"
        "insert into tItem values ('A', 1), ('B', 2), ('C', 3)");
    c_->Execute("create function dbo.fScaled(@q int, @by int = 10) returns int as begin return @q * @by end");
    c_->Execute(
        "create function fItems(@min int) returns table as\n"
        "return (select acIdent, anQty from tItem where anQty >= @min)");
  }

  std::unique_ptr<dac::Connection> c_;
};

TEST_F(SqlServerUserFunctionsTest, ScalarFunctionsTakeColumnsVariablesAndDefaults) {
  auto rows = Rows(*c_, "select acIdent, dbo.fScaled(anQty, default), dbo.fScaled(anQty, 2) from tItem order by acIdent");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2][1].AsInteger(), 30);
  EXPECT_EQ(rows[2][2].AsInteger(), 6);

  rows = Rows(*c_, "declare @by int = ?\nselect count(*) from tItem where dbo.fScaled(anQty, @by) > 5", {dac::Value(3)});
  EXPECT_EQ(rows[0][0].AsInteger(), 2);
  EXPECT_EQ(Scalar(*c_, "select dbo.fScaled(dbo.fScaled(2, 3), default)").AsInteger(), 60);
}

TEST_F(SqlServerUserFunctionsTest, InlineFunctionsAreTablesOfTheirQuery) {
  auto rows = Rows(*c_, "select acIdent from fItems(2) order by acIdent");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0].AsText(), "B");

  rows = Rows(*c_, "select f.acIdent, t.anQty from dbo.fItems(?) f join tItem t on t.acIdent = f.acIdent",
              {dac::Value(3)});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].AsText(), "C");
  EXPECT_EQ(Scalar(*c_, "select count(*) from fItems(1) where anQty < 3").AsInteger(), 2);
}

TEST_F(SqlServerUserFunctionsTest, CallsThatDoNotFitAreRefusedInTheServersWords) {
  struct Case {
    const char* sql;
    const char* refusal;
  };
  const Case cases[] = {
      {"select dbo.fScaled(1)",
       "313: An insufficient number of arguments were supplied for the procedure or function fScaled."},
      {"select dbo.fScaled(1, 2, 3)", "8144: Procedure or function fScaled has too many arguments specified."},
      {"select * from fItems()", "313: An insufficient number of arguments were supplied for the procedure or function fItems."},
      {"exec fItems 1", "2809: The request for procedure 'fItems' failed because 'fItems' is a function object."},
      {"create function fLeak() returns int as begin return @outside end\n",
       ""},  // made; the refusal comes when it runs
      {"declare @outside int = 1\nselect dbo.fLeak()", "137: Must declare the scalar variable \"@outside\"."},
      {"create or alter function fItems(@min int) returns int as begin return 1 end",
       "2010: Cannot perform alter on 'fItems' because it is an incompatible object type."},
  };
  for (const Case& k : cases) {
    if (*k.refusal == '\0') {
      c_->Execute(k.sql);
      continue;
    }
    EXPECT_EQ(RefusalRecords(*c_, k.sql), std::vector<std::string>{k.refusal}) << k.sql;
  }
}

TEST_F(SqlServerUserFunctionsTest, FunctionsAreObjectsWithTheirParameters) {
  EXPECT_NE(Scalar(*c_, "select object_id('fItems')").AsInteger(), 0);
  EXPECT_EQ(Scalar(*c_, "select object_id('dbo.fScaled')").AsInteger(),
            Scalar(*c_, "select object_id from sys.objects where type = 'FN' and name = 'fScaled'").AsInteger());
  EXPECT_EQ(Scalar(*c_, "select type_desc from sys.objects where name = 'fItems'").AsText(),
            "SQL_INLINE_TABLE_VALUED_FUNCTION");
  // A scalar function's result is its parameter 0.
  const auto rows = Rows(*c_,
                         "select name, parameter_id, is_output from sys.parameters "
                         "where object_id = object_id('fScaled') order by parameter_id");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0].AsText(), "");
  EXPECT_TRUE(rows[0][2].AsBoolean());
  EXPECT_EQ(rows[2][0].AsText(), "@by");

  c_->Execute("create or alter function dbo.fScaled(@q int, @by int = 10) returns int as begin return @q + @by end");
  EXPECT_EQ(Scalar(*c_, "select dbo.fScaled(1, 2)").AsInteger(), 3);
  c_->Execute("drop function fScaled, fItems");
  EXPECT_TRUE(Scalar(*c_, "select object_id('fItems')").IsNull());
}

TEST_F(SqlServerUserFunctionsTest, ParseNameTakesThePartsOfAName) {
  struct Case {
    const char* call;
    const char* part;  // nullptr: NULL
  };
  const Case cases[] = {
      {"parsename('15.0.2000.5', 4)", "15"},
      {"parsename('15.0.2000.5', 1)", "5"},
      {"parsename('Erp.dbo.tItem', 2)", "dbo"},
      {"parsename('[my.db].dbo.[t]]x]', 3)", "my.db"},
      {"parsename('[my.db].dbo.[t]]x]', 1)", "t]x"},
      {"parsename('dbo.t', 3)", nullptr},
      {"parsename('a..t', 2)", nullptr},
      {"parsename('a.b.c.d.e', 1)", nullptr},
  };
  for (const Case& k : cases) {
    const dac::Value v = Scalar(*c_, std::string("select ") + k.call);
    if (k.part) {
      EXPECT_EQ(v.ToText(), k.part) << k.call;
    } else {
      EXPECT_TRUE(v.IsNull()) << k.call;
    }
  }
  EXPECT_EQ(
      Scalar(*c_, "select convert(tinyint, parsename(cast(serverproperty('ProductVersion') as varchar(30)), 4))")
          .AsInteger(),
      15);
}

}  // namespace
}  // namespace embedded::sqlserver::testing
