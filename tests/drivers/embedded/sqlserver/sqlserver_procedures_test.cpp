// User procedures of the embedded SQL Server: how a call binds its
// arguments, what reaches the procedure's statements, and what survives or
// is undone around the call.
#include <gtest/gtest.h>

#include "tests/drivers/embedded/sqlserver/sqlserver_test_instance.h"

namespace embedded::sqlserver::testing {
namespace {

// pArgs answers with what its parameters received.
constexpr const char* kArgsProcedure =
    "create procedure dbo.pArgs @a varchar(8), @b int = 5, @c int = null output as\n"
    "select @a as a, @b as b";

class SqlServerProceduresTest : public SqlServerInstanceTest {
 protected:
  void SetUp() override {
    SqlServerInstanceTest::SetUp();
    c_ = Connect();
    c_->Execute(kArgsProcedure);
    c_->Execute("create table tCalls (anCall int identity, acText varchar(100), anValue int)");
    c_->Execute(
        "create procedure pRecord @text varchar(100), @value int as\n"
        "begin\n"
        "  insert into tCalls (acText, anValue) values (@text, @value)\n"
        "  return @value + 1\n"
        "end");
  }

  std::unique_ptr<dac::Connection> c_;
};

TEST_F(SqlServerProceduresTest, ArgumentsBindByPositionByNameAndToDefaults) {
  struct Case {
    const char* call;
    const char* a;
    std::int64_t b;
  };
  const Case cases[] = {
      {"exec pArgs 'x', 1", "x", 1},
      {"exec pArgs 'x'", "x", 5},
      {"exec pArgs @b = 2, @a = 'y'", "y", 2},
      {"exec pArgs 'z', @B = 3", "z", 3},
      {"execute dbo.pArgs 'v', default", "v", 5},
      {"pArgs w, 4", "w", 4},
      {"exec pArgs 'longer than eight', 1", "longer t", 1},
      {"exec pArgs @a = '12', @b = '7'", "12", 7},
  };
  for (const Case& k : cases) {
    const auto rows = Rows(*c_, k.call);
    ASSERT_EQ(rows.size(), 1u) << k.call;
    EXPECT_EQ(rows[0][0].AsText(), k.a) << k.call;
    EXPECT_EQ(rows[0][1].AsInteger(), k.b) << k.call;
  }
}

TEST_F(SqlServerProceduresTest, ArgumentsThatDoNotFitAreRefusedInTheServersWords) {
  struct Case {
    const char* call;
    const char* refusal;
  };
  const Case cases[] = {
      {"exec pArgs @b = 2", "201: Procedure or function 'pArgs' expects parameter '@a', which was not supplied."},
      {"exec pArgs default", "201: Procedure or function 'pArgs' expects parameter '@a', which was not supplied."},
      {"exec pArgs 'x', 1, 2, 3", "8144: Procedure or function pArgs has too many arguments specified."},
      {"exec pArgs @a = 'x', @d = 1", "8145: @d is not a parameter for procedure pArgs."},
      {"exec pArgs @a = 'x', 2",
       "119: Must pass parameter number 2 and subsequent parameters as '@name = value'. After the form '@name = "
       "value' has been used, all subsequent parameters must be passed in the form '@name = value'."},
      {"exec pArgs @a = 'x', @A = 'y'", "8143: Parameter '@a' was supplied multiple times."},
      {"declare @v int\nexec pArgs 'x', @v output",
       "8162: The formal parameter \"@b\" was not declared as an OUTPUT parameter, but the actual parameter passed "
       "in requested output."},
      {"exec pMissing 1", "2812: Could not find stored procedure 'pMissing'."},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(RefusalRecords(*c_, k.call), std::vector<std::string>{k.refusal}) << k.call;
  }
}

TEST_F(SqlServerProceduresTest, OutputParametersAndTheReturnStatusReachTheCaller) {
  c_->Execute(
      "create procedure pTwice @n int, @twice int output, @note varchar(10) = 'none' output as\n"
      "begin\n"
      "  set @twice = @n * 2\n"
      "  if @n < 0 return -1\n"
      "  set @note = 'done'\n"
      "  return 7\n"
      "end");
  auto rows = Rows(*c_,
                   "declare @t int, @s int, @note varchar(10)\n"
                   "exec @s = pTwice 21, @t output, @note = @note out\n"
                   "select @t, @s, @note");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].AsInteger(), 42);
  EXPECT_EQ(rows[0][1].AsInteger(), 7);
  EXPECT_EQ(rows[0][2].AsText(), "done");

  // RETURN leaves the statements after it undone.
  rows = Rows(*c_, "declare @t int, @s int, @note varchar(10) = 'kept'\nexec @s = pTwice -1, @t output, @note output\nselect @t, @s, @note");
  EXPECT_EQ(rows[0][0].AsInteger(), -2);
  EXPECT_EQ(rows[0][1].AsInteger(), -1);
  EXPECT_EQ(rows[0][2].AsText(), "kept");
}

TEST_F(SqlServerProceduresTest, TextArgumentsArriveIntactWhetherWrittenOrBound) {
  const std::string hostile = "O'Brien'); drop table tCalls; --";
  c_->Execute("exec pRecord 'it''s', 1");
  c_->Execute("exec pRecord @value = 2, @text = ?", {dac::Value(hostile)});
  c_->Execute("declare @t varchar(100) = ?\nexec pRecord @t, 3", {dac::Value(hostile + "'")});
  const auto rows = Rows(*c_, "select acText, anValue from tCalls order by anCall");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0].AsText(), "it's");
  EXPECT_EQ(rows[1][0].AsText(), hostile);
  EXPECT_EQ(rows[2][0].AsText(), hostile + "'");
  EXPECT_EQ(rows[2][1].AsInteger(), 3);
}

TEST_F(SqlServerProceduresTest, TheCallersRollbackUndoesTheProceduresWrites) {
  c_->StartTransaction();
  c_->Execute("exec pRecord 'seen', 1");
  EXPECT_EQ(Scalar(*c_, "select count(*) from tCalls").AsInteger(), 1);
  c_->Rollback();
  EXPECT_EQ(Scalar(*c_, "select count(*) from tCalls").AsInteger(), 0);

  c_->Execute("begin transaction\nexec pRecord 'gone', 2\nrollback");
  c_->Execute("exec pRecord 'kept', 3");
  const auto rows = Rows(*c_, "select acText from tCalls");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].AsText(), "kept");
}

TEST_F(SqlServerProceduresTest, ParametersAreReadableAsTheServerListsThem) {
  const auto rows = Rows(*c_,
                         "select p.name, p.parameter_id, p.system_type_id, p.user_type_id, p.max_length, p.precision, "
                         "p.scale, p.is_output, p.has_default_value from sys.parameters p "
                         "join sys.procedures s on s.object_id = p.object_id "
                         "where s.name = 'pArgs' order by p.parameter_id");
  ASSERT_EQ(rows.size(), 3u);
  struct Want {
    const char* name;
    std::int64_t id, type, length, precision;
    bool output;
  };
  const Want want[] = {{"@a", 1, 167, 8, 0, false}, {"@b", 2, 56, 4, 10, false}, {"@c", 3, 56, 4, 10, true}};
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k][0].AsText(), want[k].name);
    EXPECT_EQ(rows[k][1].AsInteger(), want[k].id);
    EXPECT_EQ(rows[k][2].AsInteger(), want[k].type);
    EXPECT_EQ(rows[k][3].AsInteger(), want[k].type);
    EXPECT_EQ(rows[k][4].AsInteger(), want[k].length);
    EXPECT_EQ(rows[k][5].AsInteger(), want[k].precision);
    EXPECT_EQ(rows[k][6].AsInteger(), 0);
    EXPECT_EQ(rows[k][7].AsBoolean(), want[k].output) << want[k].name;
    // The server keeps a T-SQL parameter's default in the module's text only.
    EXPECT_EQ(rows[k][8].AsInteger(), 0);
  }
  EXPECT_EQ(Scalar(*c_, "select object_id('dbo.pArgs')").AsInteger(),
            Scalar(*c_, "select object_id from sys.objects where name = 'pArgs' and type = 'P'").AsInteger());
}

TEST_F(SqlServerProceduresTest, ProceduresShareTheNamesOfObjectsAndSurviveReopening) {
  EXPECT_EQ(RefusalRecords(*c_, "create procedure tCalls as return"),
            std::vector<std::string>{"2714: There is already an object named 'tCalls' in the database."});
  EXPECT_EQ(RefusalRecords(*c_, "create procedure pArgs as return"),
            std::vector<std::string>{"2714: There is already an object named 'pArgs' in the database."});
  EXPECT_EQ(RefusalRecords(*c_, "create table pArgs (a int)"),
            std::vector<std::string>{"2714: There is already an object named 'pArgs' in the database."});
  EXPECT_EQ(RefusalRecords(*c_, "alter procedure pNone as return"),
            std::vector<std::string>{"208: Invalid object name 'pNone'."});
  EXPECT_EQ(RefusalRecords(*c_, "select 1\ncreate procedure pLate as return"),
            std::vector<std::string>{"111: 'CREATE/ALTER PROCEDURE' must be the first statement in a query batch."});

  const auto id = Scalar(*c_, "select object_id('pArgs')").AsInteger();
  c_->Execute("create or alter procedure pArgs @a varchar(8) as select @a + '!' as a, 0 as b");
  c_.reset();
  auto reopened = Connect();
  EXPECT_EQ(Scalar(*reopened, "select object_id('pArgs')").AsInteger(), id);
  EXPECT_EQ(Rows(*reopened, "exec pArgs 'new'")[0][0].AsText(), "new!");

  reopened->Execute("drop procedure pArgs");
  EXPECT_EQ(RefusalRecords(*reopened, "exec pArgs 'x'"),
            std::vector<std::string>{"2812: Could not find stored procedure 'pArgs'."});
  EXPECT_EQ(RefusalRecords(*reopened, "drop procedure pArgs"),
            std::vector<std::string>{
                "3701: Cannot drop the procedure 'pArgs', because it does not exist or you do not have permission."});
  EXPECT_NO_THROW(reopened->Execute("drop procedure if exists pArgs"));
  EXPECT_EQ(Scalar(*reopened, "select count(*) from sys.parameters p where not exists "
                              "(select 1 from sys.objects o where o.object_id = p.object_id)")
                .AsInteger(),
            0);
}

TEST_F(SqlServerProceduresTest, AProcedureCallingItselfStopsAtTheServersNestingLimit) {
  c_->Execute("create procedure pDeep @n int as\nbegin\n  insert into tCalls (anValue) values (@n)\n  exec pDeep @n\nend");
  EXPECT_EQ(RefusalRecords(*c_, "exec pDeep 1"),
            std::vector<std::string>{
                "217: Maximum stored procedure, function, trigger, or view nesting level exceeded (limit 32)."});
}

}  // namespace
}  // namespace embedded::sqlserver::testing
