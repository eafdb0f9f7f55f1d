/*
 * Tests the Oracle script reader and the script runner. Split feeds a script through
 * OracleScriptReader and collects each statement as a pair of its starting line and its text, so
 * the first test can check where statements end. The fixture creates a fresh instance in a
 * temporary directory and connects to it as SYSDBA. The later tests pass scripts to
 * RunOracleScript and then check the rows, the dictionary views and the transaction state it
 * leaves behind.
 */
#include "drivers/embedded/oracle/oracle_script.h"

#include <gtest/gtest.h>

#include <sstream>

#include "drivers/embedded/oracle/oracle_catalogue.h"
#include "drivers/embedded/oracle/oracle_connection.h"
#include "tests/dac/connection_wrapper.h"
#include "tests/support/temp_dir.h"

namespace embedded::oracle {
namespace {

// Next refills the one ScriptStatement on each call and returns false at the end of input, so
// every statement found is copied out before the next call.
std::vector<std::pair<int, std::string>> Split(const std::string& script) {
  std::istringstream in(script);
  OracleScriptReader reader(in);
  std::vector<std::pair<int, std::string>> out;
  ScriptStatement s;
  while (reader.Next(s)) out.emplace_back(s.line, s.text);
  return out;
}

TEST(OracleScriptReader, SplitsAsSqlPlusDoes) {
  using Got = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(Split("select 1 from dual; select 2 from dual;\nselect 3\n  from dual\n"),
            (Got{{1, "select 1 from dual"}, {1, " select 2 from dual"}, {2, "select 3\n  from dual\n"}}));
  // A ";" inside texts, names and comments ends nothing; a "/" line ends a
  // statement, and after a ";" adds nothing.
  EXPECT_EQ(
      Split("insert into t values ('a;b', \"c;d\") -- e;f\n/* g;\nh */;\n/\ncreate table t (x number)\n/\n"),
      (Got{{1, "insert into t values ('a;b', \"c;d\") -- e;f\n/* g;\nh */"}, {5, "create table t (x number)\n"}}));
  // SQL*Plus's own commands are passed over; blocks end only at "/".
  EXPECT_EQ(Split("SET DEFINE OFF\nprompt loading;\nbegin\n  null;\nend;\n/\nrem done\n"),
            (Got{{3, "begin\n  null;\nend;\n"}}));
  // A script made only of comments and blank lines yields no statements at all, not one empty
  // statement.
  EXPECT_EQ(Split("-- nothing but a comment\n\n"), Got{});
}

class OracleScriptRun : public ::testing::Test {
 protected:
  // Each test gets its own instance, with the password "pw", so no test sees another test's users
  // or tables.
  void SetUp() override {
    OracleInstance::Create(dir_.path(), "pw");
    sys_ = ConnectOracleInstanceAsSysDba(dir_.path());
  }
  std::int64_t Count(const std::string& sql) { return sys_->CountRows(sql); }

  // sys_ is declared after dir_, so it is destroyed first, while the instance's directory still
  // exists.
  testing_support::TempDir dir_;
  std::unique_ptr<dac::Connection> sys_;
};

TEST_F(OracleScriptRun, RunsAllOrNothingAndNamesTheFailingLine) {
  std::istringstream good(
      "create user u identified by p;\ncreate table u.t (x number);\ninsert into u.t values (1);\ncommit;\n");
  // The expected count is 3 although the script holds four statements.
  EXPECT_EQ(RunOracleScript(*sys_, good, "good.sql"), 3u);
  EXPECT_EQ(Count("select * from u.t"), 1);

  std::istringstream bad("insert into u.t values (2);\n\ninsert into u.nothing values (3);\n");
  try {
    RunOracleScript(*sys_, bad, "bad.sql");
    ADD_FAILURE() << "the script ran";
  } catch (const OracleScriptError& e) {
    EXPECT_STREQ(e.what(), "bad.sql:3: ORA-00942: table or view does not exist");
    EXPECT_EQ(e.Line(), 3);
  }
  // The count is still 1, so the successful insert of 2 was rolled back together with the failed
  // statement.
  EXPECT_EQ(Count("select * from u.t"), 1);
  EXPECT_FALSE(sys_->InTransaction());
}

// A connection that fails its second statement with an error of its own
// making, not a server's refusal.
class FailingSecondStatement : public dac::testing::ConnectionWrapper {
 public:
  using ConnectionWrapper::ConnectionWrapper;
  // Counts every Execute call and throws a plain runtime_error on the second one, so the runner
  // sees an error that is not a driver error.
  std::int64_t Execute(const std::string& sql, const std::vector<dac::Value>& params) override {
    if (++statements_ == 2) throw std::runtime_error("out of memory");
    return ConnectionWrapper::Execute(sql, params);
  }

 private:
  int statements_ = 0;
};

TEST_F(OracleScriptRun, AnyErrorRollsTheScriptsTransactionBack) {
  // The table is created before the wrapper exists, so this statement is not counted. The script's
  // first insert is call 1 and its second insert is call 2.
  sys_->Execute("create table t (x number)");
  // The wrapper takes ownership of sys_, which leaves sys_ empty, so the rest of the test goes
  // through failing and never through Count.
  FailingSecondStatement failing(std::move(sys_));
  std::istringstream script("insert into t values (1);\ninsert into t values (2);\n");
  // The runtime_error comes out as it is, not as an OracleScriptError.
  EXPECT_THROW(RunOracleScript(failing, script, "any.sql"), std::runtime_error);
  EXPECT_FALSE(failing.InTransaction());
  // Zero rows means the first insert, which had succeeded, was rolled back as well.
  EXPECT_EQ(failing.CountRows("select * from t", {}), 0);
}

TEST_F(OracleScriptRun, UnderstandsTheLiteralsAndDefinitionsOfSetUpScripts) {
  std::istringstream script(R"(
create user erp identified by p;
alter session set current_schema = ERP;
create table tA (
  anId number(*,0) not null,
  anAmt number(*,2) default 0 not null,
  acCode char(3),
  adWhen date default sysdate,
  abRaw raw(4)
) tablespace users;
insert into tA (anId, anAmt, acCode, adWhen, abRaw) values (1, 1.005, 'ab', to_date('05/03/2021 14:30', 'DD/MM/YYYY HH24:MI'), hextoraw('0a0B'));
insert into tA (anId) values (-2);
create materialized view mvA as select anId, acCode from tA where anId > 0;
create table tB as select anId, anAmt * 2 doubled from tA;
create view vA as select anId, acCode code from tA where abRaw is not null;
analyze table tA compute statistics;
)");
  // The script sets current_schema to ERP, so the unqualified tA, tB, mvA and vA are created in
  // ERP. That is why the checks below qualify them as erp.
  RunOracleScript(*sys_, script, "setup.sql");
  auto c = sys_->Query("select anId, anAmt, acCode, adWhen, abRaw from erp.tA order by anId");
  std::vector<dac::Row> rows;
  c->Fetch(rows, 10);
  ASSERT_EQ(rows.size(), 2u);
  // Rows are ordered by anId, so rows[1] is anId 1. Its 1.005, stored in a column with scale 2,
  // reads back as 1.01.
  EXPECT_EQ(rows[1][1].AsDecimal().ToString(), "1.01");  // rounded to the scale on the way in
  EXPECT_EQ(rows[1][2], dac::Value("ab "));              // CHAR pads
  // The format DD/MM reads '05/03/2021' as 5 March, not 3 May.
  EXPECT_EQ(rows[1][3].AsDateTime(), (dac::DateTime{2021, 3, 5, 14, 30, 0, 0}));
  EXPECT_EQ(rows[1][4], dac::Value(dac::Bytes{0x0A, 0x0B}));
  // rows[0] is anId -2. Its insert named no amount, so the column default 0 was used.
  EXPECT_EQ(rows[0][1].AsDecimal().ToString(), "0");  // the default
  EXPECT_EQ(Count("select * from all_mviews where owner = 'ERP' and mview_name = 'MVA'"), 1);
  // The view's "anId > 0" keeps only row 1 of the two rows.
  EXPECT_EQ(Count("select * from erp.mvA"), 1);
  // num_rows = 2 holds only because the analyze statement filled in the statistics.
  EXPECT_EQ(Count("select * from all_tables where owner = 'ERP' and table_name = 'TA' and num_rows = 2"), 1);
  // tB takes two columns from its query: anId and the alias doubled.
  EXPECT_EQ(Count("select * from all_tab_columns where owner = 'ERP' and table_name = 'TB'"), 2);
  EXPECT_EQ(Count("select * from all_tab_columns where owner = 'ERP' and table_name = 'VA' and column_name = 'CODE'"),
            1);
  // The view's column is named by its alias, and it can be queried by that name.
  EXPECT_EQ(Count("select code from erp.va where code = 'ab'"), 1);
}

}  // namespace
}  // namespace embedded::oracle
