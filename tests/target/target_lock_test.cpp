// One run per target database: a run that starts while another holds the
// target stops before it changes anything, and the first run completes.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/embedded_run.h"

namespace app {
namespace {

using testing_support::EmbeddedRun;
using testing_support::WatchingHost;

// The schema with what the steps read (the parameter table, the column
// dictionary, the table register) and two business tables.
std::string Source() {
  std::string source =
      "CREATE USER NORTIVA55 IDENTIFIED BY erp;\nALTER SESSION SET CURRENT_SCHEMA = NORTIVA55;\n"
      "CREATE TABLE tVX_SysParamSys (anBuildNo NUMBER(10), anRevision NUMBER(5));\n"
      "INSERT INTO tVX_SysParamSys VALUES (5500, 12);\n"
      "CREATE TABLE tVX_SysTableStr (acTableName VARCHAR2(30), acFieldName VARCHAR2(30), anSeqNo NUMBER(5));\n"
      "CREATE TABLE tVX_SysTables (acTableName VARCHAR2(30) NOT NULL, acUserDef CHAR(1) NOT NULL);\n"
      "CREATE TABLE tHE_Item (anId NUMBER(10), acName VARCHAR2(20));\n"
      "CREATE TABLE tHE_Move (anId NUMBER(10));\n";
  for (int i = 1; i <= 60; ++i) {
    source += "INSERT INTO tHE_Item VALUES (" + std::to_string(i) + ", 'item " + std::to_string(i) + "');\n";
  }
  for (int i = 1; i <= 25; ++i) source += "INSERT INTO tHE_Move VALUES (" + std::to_string(i) + ");\n";
  return source;
}

// A second program, in a folder of its own, set up for the same two servers.
struct SecondProgram {
  explicit SecondProgram(const EmbeddedRun& first)
      : folder(first.dir / "second"), host(err), form(host, ProgramStart{folder / "migrator", {}}) {
    std::filesystem::create_directories(folder);
    first.servers.WriteSettings(folder / "migrator.ini");
    form.FormCreate();
    form.AutoRun = true;
    // The source has no ERP users to create.
    form.cbCreateSQLUser.checked = false;
    form.cbCreateSQLUserAll.checked = false;
  }
  void Run() { form.Dispatch([&] { form.bProcessClick(); }); }

  std::filesystem::path folder;
  std::ostringstream err;
  WatchingHost host;
  TfMain form;
};

// The installation's SQL scripts beside a program.
void InstallScripts(const std::filesystem::path& folder) {
  for (const char* script : {"MigrateVerifyB.sql", "MigrateVerifyA.sql", "MigrateSupportObjects.sql"}) {
    std::filesystem::copy_file(std::filesystem::path(MIGRATOR_SOURCE_DIR) / "sql" / script, folder / script);
  }
}

TEST(TargetLock, ASecondRunOnTheSameTargetIsRefusedAndTheFirstCompletes) {
  EmbeddedRun r(Source());
  InstallScripts(r.dir.path());
  r.form.AutoRun = true;
  r.TickOnly({&r.form.cbCreateSQLDatabase, &r.form.cbMigrateTablesCreateTables, &r.form.cbMigrateTablesCopyRows,
              &r.form.cbMultiThread, &r.form.cbMigrateTablesVerify, &r.form.cbMigrateProgramSQLObjects});
  SecondProgram second(r);
  InstallScripts(second.folder);

  // The second run starts while the first copies its rows.
  bool started = false;
  r.host.on_repaint = [&] {
    if (started || r.form.sb.panels[0].text != r.form.cbMigrateTablesCopyRows.caption) return;
    started = true;
    second.Run();
  };
  r.Run();
  ASSERT_TRUE(started) << testing_support::ReadFile(r.form.LastRunLogName()) << r.err.str();

  EXPECT_EQ(second.form.LastOutcome(), RunOutcome::kFailed);
  const std::string refusal = "The database Nortiva55 on " + r.servers.sqlserver_dir.string() +
                              " is in use by another migration run; this run stops without changing it.";
  EXPECT_NE(second.err.str().find(refusal), std::string::npos) << second.err.str();
  const auto second_log = testing_support::LogLines(second.form.LastRunLogName());
  EXPECT_TRUE(testing_support::AnyLineHas(second_log, "QARNETH Error: " + refusal))
      << ::testing::PrintToString(second_log);
  EXPECT_FALSE(testing_support::AnyLineHas(second_log, "Create Tables Start at:")) << "the second run reached a step";

  ASSERT_EQ(r.form.LastOutcome(), RunOutcome::kFinished) << testing_support::ReadFile(r.form.LastRunLogName());
  const auto report = r.Rows("Nortiva55", testing_support::ReadFile(r.dir / "MigrateVerifyA.sql"));
  ASSERT_FALSE(report.empty());
  for (const auto& row : report) {
    EXPECT_TRUE(row.at(1) == "OK" || row.at(1) == "FILTERED") << ::testing::PrintToString(row);
  }
  EXPECT_EQ(r.Rows("Nortiva55", "select count(*) from tHE_Item"), (std::vector<std::vector<std::string>>{{"60"}}));
  EXPECT_EQ(r.Rows("Nortiva55", "select count(*) from tHE_Move"), (std::vector<std::vector<std::string>>{{"25"}}));

  // The first run let go of the target when it ended.
  r.host.on_repaint = nullptr;
  second.Run();
  EXPECT_EQ(second.form.LastOutcome(), RunOutcome::kFinished) << second.err.str();
}

}  // namespace
}  // namespace app
