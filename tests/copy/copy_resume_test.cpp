// The resumable copy ([Migrate] ResumeCopy=1): a table whose record in
// tMG_CopyState still holds is left alone, every other one is copied again
// from an emptied table; without the key the record is neither read nor
// written.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/copy/copy_run.h"

namespace app {
namespace {

using copy_testing::CopyRun;
using copy_testing::Inserts;
using copy_testing::kBareSource;

std::string Source() {
  std::string s = kBareSource;
  for (const auto& [table, rows] : {std::pair{"TDONE", 3}, {"TGROWN", 5}, {"THALF", 4}, {"TEMPTIED", 2}}) {
    s += std::string("CREATE TABLE ") + table + " (anId NUMBER(10) NOT NULL, acName VARCHAR2(20));\n";
    s += Inserts(table, rows, [](int i) { return std::to_string(i) + ", 'row " + std::to_string(i) + "'"; });
  }
  return s;
}

void RunOnSource(const CopyRun<>& r, const std::string& script) {
  dac::ConnectParams p;
  p.kind = dac::ServerKind::kOracle;
  p.instance_dir = r.servers.oracle_dir.string();
  p.user = "sys";
  p.password = copy_testing::EmbeddedServers::kSysPassword;
  p.mode = dac::ConnectMode::kSysDba;
  auto connection = embedded::oracle::ConnectOracleInstance(p);
  std::istringstream in(script);
  embedded::oracle::RunOracleScript(*connection, in, "test");
}

std::vector<std::string> CopyState(const CopyRun<>& r) {
  std::vector<std::string> out;
  for (const auto& row :
       r.Rows("select acTableName, anSourceRows, anTargetRows from tMG_CopyState order by acTableName")) {
    out.push_back(row[0].ToText() + " " + row[1].ToText() + " " + row[2].ToText());
  }
  return out;
}

bool Copied(CopyRun<>& r, const std::string& table) { return !r.journal->ExecutedOn("delete from " + table).empty(); }

TEST(CopyResume, AResumedRunCopiesOnlyTheTablesWhoseRecordNoLongerHolds) {
  CopyRun<> r(Source());
  r.form.ResumeCopy = true;
  r.CreateAndCopy();
  // The register table without acUserDef is not touched, so it has no record.
  EXPECT_EQ(CopyState(r), (std::vector<std::string>{"TDONE 3 3", "TEMPTIED 2 2", "TGROWN 5 5", "THALF 4 4",
                                                    "TVX_SYSPARAMSYS 1 1", "TVX_SYSTABLES 0 0"}));

  // The source grows; a copy cut short left half a table and no record; a run
  // without the key emptied a table and was cut short before refilling it.
  RunOnSource(r, "INSERT INTO NORTIVA55.TGROWN VALUES (6, 'row 6');\n");
  auto target = r.Target();
  target->Execute("delete from tMG_CopyState where acTableName = 'THALF'", {});
  target->Execute("delete from THALF where anId > 2", {});
  target->Execute("delete from TEMPTIED", {});
  target.reset();
  r.journal->executed.clear();
  r.journal->batches.clear();

  // On the workers this time: each decides on its own connections.
  r.form.cbMultiThread.checked = true;
  r.Run();
  EXPECT_FALSE(Copied(r, "TDONE"));
  EXPECT_TRUE(r.journal->BatchesOf("TDONE").empty());
  EXPECT_TRUE(r.LogHas("TDONE Skipped: 3 records, copied by an earlier run at "));
  EXPECT_TRUE(r.LogHas("TVX_SYSPARAMSYS Skipped: 1 records"));
  for (const char* table : {"TGROWN", "THALF", "TEMPTIED"}) {
    EXPECT_TRUE(Copied(r, table)) << table;
    EXPECT_FALSE(r.LogHas(std::string(table) + " Skipped")) << table;
  }
  EXPECT_EQ(r.Count("TDONE"), 3);
  EXPECT_EQ(r.Count("TGROWN"), 6);
  EXPECT_EQ(r.Count("THALF"), 4);
  EXPECT_EQ(r.Count("TEMPTIED"), 2);
  EXPECT_EQ(r.Column("select acName from THALF order by anId"),
            (std::vector<std::string>{"row 1", "row 2", "row 3", "row 4"}));
  EXPECT_EQ(CopyState(r), (std::vector<std::string>{"TDONE 3 3", "TEMPTIED 2 2", "TGROWN 6 6", "THALF 4 4",
                                                    "TVX_SYSPARAMSYS 1 1", "TVX_SYSTABLES 0 0"}));
}

TEST(CopyResume, WithoutTheKeyTheRecordIsNeitherReadNorWritten) {
  CopyRun<> r(Source());
  r.CreateAndCopy();
  EXPECT_TRUE(r.journal->ExecutedOn("tMG_CopyState").empty());
  EXPECT_TRUE(r.Rows("select name from sys.tables where name = 'tMG_CopyState'").empty());

  r.form.ResumeCopy = true;
  r.Run();
  ASSERT_EQ(CopyState(r).size(), 6u);

  r.form.ResumeCopy = false;
  r.journal->executed.clear();
  r.Run();
  EXPECT_TRUE(r.journal->ExecutedOn("tMG_CopyState").empty());
  EXPECT_TRUE(Copied(r, "TDONE"));
  EXPECT_FALSE(r.LogHas("Skipped"));
}

}  // namespace
}  // namespace app
