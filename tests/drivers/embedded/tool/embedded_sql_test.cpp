// embedded-sql run as a person runs it: a SQL Server instance made, the ERP's
// server objects (tests/fixtures/sqlserver/erp_server_objects.sql) loaded,
// and the calls the component library makes answered from the command line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class EmbeddedSqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Run("sqlserver-init '" + Instance() + "' --sa-password Sa-Secret-1").status, 0);
    ASSERT_EQ(Run("sqlserver '" + Instance() + "' exec 'create database Erp'").status, 0);
  }

  std::string Instance() const { return (dir_ / "instance").string(); }

  // embedded-sql with `args` (already quoted for the shell).
  Outcome Run(const std::string& args) {
    const auto out = dir_ / "out.txt";
    const auto err = dir_ / "err.txt";
    const std::string cmd = std::string("'") + EMBEDDED_SQL + "' " + args + " > '" + out.string() + "' 2> '" +
                            err.string() + "'";
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(out), ReadFile(err)};
  }

  // embedded-sql sqlserver INSTANCE --database Erp COMMAND 'SQL'.
  Outcome OnErp(const std::string& command, const std::string& sql) {
    std::string quoted;
    for (const char c : sql) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return Run("sqlserver '" + Instance() + "' --database Erp " + command + " '" + quoted + "'");
  }

  Outcome LoadFixture() {
    const auto fixture = std::filesystem::path(MIGRATOR_SOURCE_DIR) / "tests" / "fixtures" / "sqlserver" /
                         "erp_server_objects.sql";
    return Run("sqlserver '" + Instance() + "' --database Erp load '" + fixture.string() + "'");
  }

  TempDir dir_;
};

TEST_F(EmbeddedSqlTest, TheErpObjectsLoadAndAnswerTheLibrarysCalls) {
  const Outcome load = LoadFixture();
  ASSERT_EQ(load.status, 0) << load.err;

  EXPECT_EQ(OnErp("query", "select convert(tinyint, parsename(cast(serverproperty('ProductVersion') as varchar(30)), 4))")
                .out,
            "\n15\n");
  EXPECT_EQ(OnErp("query", "select acFieldName, acProcName from fVX_GetPksFieldsAndProc('tHE_SetSubj')").out,
            "acFieldName\tacProcName\nacSubject\tPHE_SETSUBJ_01\n");
  EXPECT_EQ(OnErp("query", "select acFieldName, acProcName from fVX_GetPksFieldsAndProc('tHE_SetItem')").out,
            "acFieldName\tacProcName\nacIdent\tpHE_SetItem_01\nacCode\tpHE_SetItem_01\nacClassif\tNULL\n");
  EXPECT_NE(OnErp("query", "select Object_ID('fVX_GetPksFieldsAndProc')").out, "\n0\n");
  EXPECT_EQ(OnErp("query",
                  "if object_id('dbo.fVX_UserGetCurrentUserID') is not null   SELECT dbo.fVX_UserGetCurrentUserID() "
                  "else   SELECT 0")
                .out,
            "\n1\n");
}

TEST_F(EmbeddedSqlTest, AKeyChangeRunsInItsContextAndReachesTheChildRows) {
  ASSERT_EQ(LoadFixture().status, 0);
  // What the library sends for a changed subject key, after its update of the subject.
  for (const char* batch : {
           "exec pVX_SysSetConInfoRC 2, 1",
           "update tHE_SetSubj set acSubject = 'JNOVAK2' where acSubject = 'JNOVAK'",
           "exec PHE_SETSUBJ_01 @p_acSubject = 'JNOVAK', @p_acSubject_NEW = 'JNOVAK2'",
           "exec PHR_PRSN_01 @p_acworker = 'JNOVAK', @p_acworker_NEW = 'JNOVAK2'",
           "exec pVX_SysSetConInfoRC 2, 0",
       }) {
    const Outcome o = OnErp("exec", batch);
    ASSERT_EQ(o.status, 0) << batch << "\n" << o.err;
  }
  EXPECT_EQ(OnErp("query", "select anNo, acReceiver, acIssuer from tHE_Move order by anNo").out,
            "anNo\tacReceiver\tacIssuer\n1\tACME\tJNOVAK2\n2\tJNOVAK2\tACME\n3\tACME\tACME\n");
  EXPECT_EQ(OnErp("query", "select acWorker, acSubject from tHR_Prsn").out, "acWorker\tacSubject\nJNOVAK2\tJNOVAK2\n");
  EXPECT_EQ(OnErp("query", "select count(*) from tHR_PrsnAbsence where acWorker = 'JNOVAK2'").out, "\n2\n");
  EXPECT_EQ(OnErp("query", "select acProc, acArgs, anConInfo from tVX_ProcCalls order by anCall").out,
            "acProc\tacArgs\tanConInfo\n"
            "pVX_SysSetConInfoRC\t2,1\t1\n"
            "PHE_SETSUBJ_01\tJNOVAK>JNOVAK2\t1\n"
            "PHR_PRSN_01\tJNOVAK>JNOVAK2\t1\n"
            "pVX_SysSetConInfoRC\t2,0\t0\n");

  // Two key fields carried by one procedure: only the changed one moves.
  ASSERT_EQ(OnErp("exec",
                  "exec pHE_SetItem_01 @p_acIdent = 'BOLT', @p_acIdent_NEW = 'BOLT', @p_acCode = 'B-01', "
                  "@p_acCode_NEW = 'B-02'")
                .status,
            0);
  EXPECT_EQ(OnErp("query", "select acIdent, acCode from tHE_MoveItem order by anNo").out,
            "acIdent\tacCode\nBOLT\tB-02\nBOLT\tB-02\n");
}

TEST_F(EmbeddedSqlTest, ALoadStopsAtTheFirstRefusedBatchNamingItsLine) {
  const auto script = dir_ / "script.sql";
  testing_support::WriteFile(script,
                             "create table tA (anId int)\n"
                             "go\n"
                             "\n"
                             "insert into tA values (1)\n"
                             "insert into tMissing values (2)\n"
                             "go\n"
                             "insert into tA values (3)\n");
  const Outcome load = Run("sqlserver '" + Instance() + "' --database Erp load '" + script.string() + "'");
  EXPECT_EQ(load.status, 1);
  EXPECT_EQ(load.err, "embedded-sql: " + script.string() + ":3: Invalid object name 'tMissing'.\n");
  // The batches before the refused one stay done; none after it ran.
  EXPECT_EQ(OnErp("query", "select anId from tA").out, "anId\n1\n");
}

}  // namespace
