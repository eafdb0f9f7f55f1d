// A resumable copy ([Migrate] ResumeCopy=1) killed in the middle of a table
// and started again: the target ends as an uninterrupted run leaves it, and
// the second run copies only the tables the first did not finish.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "dac/transaction.h"
#include "platform/ini_file.h"
#include "tests/support/embedded_run.h"

// Starts a resumable copy as a child process, kills it with SIGKILL part way through TLARGE,
// starts it again, and compares the result with an uninterrupted run made into a second SQL Server
// instance. Source builds the tables, then FillLargeTable adds rows to TLARGE and analyzes the
// last three tables, which leaves TFIRST and TSECOND without statistics. While the first run is
// going, the test polls the target through a connection of its own until tMG_CopyState lists both
// early tables and TLARGE holds rows. The second run's " Skipped: " log lines must name exactly
// the tables that the first run finished, and every compared table must hold the same rows as the
// uninterrupted run's. environ is the process environment; it is copied to the child without its
// display variables.
extern char** environ;

namespace app {
namespace {

using testing_support::EmbeddedServers;
using testing_support::TempDir;

// Source gives TLARGE rows 1 to 3, and FillLargeTable adds ids 4 to 150000, so the table ends with
// exactly kLargeRows rows.
constexpr int kLargeRows = 150000;
const std::vector<std::string> kTables = {"TFIRST", "TSECOND", "TLARGE", "TTHIRD", "TFOURTH"};

// Tables without statistics come first in the copy's list (NULLs sort first in
// a descending order): two small ones finish before TLARGE, which is being
// copied when the test kills the run; two small ones come after it.
std::string Source() {
  std::string s =
      "CREATE USER NORTIVA55 IDENTIFIED BY erp;\nALTER SESSION SET CURRENT_SCHEMA = NORTIVA55;\n"
      "CREATE TABLE tVX_SysParamSys (anBuildNo NUMBER(10), anRevision NUMBER(5));\n"
      "INSERT INTO tVX_SysParamSys VALUES (5500, 12);\n"
      "CREATE TABLE tVX_SysTableStr (acTableName VARCHAR2(30), acFieldName VARCHAR2(30), anSeqNo NUMBER(5));\n"
      "CREATE TABLE tVX_SysTables (acTableName VARCHAR2(30) NOT NULL, acUserDef CHAR(1) NOT NULL);\n";
  for (const auto& t : kTables) s += "CREATE TABLE " + t + " (anId NUMBER(10) NOT NULL, acName VARCHAR2(20));\n";
  // Each table gets rows 1 to 3, with a name such as 'TFIRST 1'.
  for (int i = 1; i <= 3; ++i) {
    for (const auto& t : kTables) {
      s += "INSERT INTO " + t + " VALUES (" + std::to_string(i) + ", '" + t + " " + std::to_string(i) + "');\n";
    }
  }
  // Only the system tables are analyzed here. The analysis of the user tables is left to
  // FillLargeTable.
  for (const char* t : {"tVX_SysParamSys", "tVX_SysTableStr", "tVX_SysTables"}) {
    s += std::string("ANALYZE TABLE ") + t + " COMPUTE STATISTICS;\n";
  }
  return s;
}

void FillLargeTable(const std::filesystem::path& oracle_dir) {
  // All the added rows go in through one connection and are committed together.
  auto owner = embedded::oracle::ConnectOracleInstanceAsSysDba(oracle_dir, "NORTIVA55");
  std::vector<dac::Row> rows;
  for (int id = 4; id <= kLargeRows; ++id)
    rows.push_back({dac::Value(std::int64_t{id}), dac::Value("large " + std::to_string(id))});
  dac::Transaction transaction(*owner);
  const auto result = owner->InsertRows("TLARGE", {"ANID", "ACNAME"}, rows);
  // The insert's error is rethrown, so a failed setup ends the test instead of leaving TLARGE
  // short.
  if (result.error) throw *result.error;
  transaction.Commit();
  // TFIRST and TSECOND are left without statistics.
  for (const char* t : {"TLARGE", "TTHIRD", "TFOURTH"})
    owner->Execute(std::string("ANALYZE TABLE ") + t + " COMPUTE STATISTICS");
}

// Every step that prepares and fills the target, on the window's thread.
void WriteSettings(const EmbeddedServers& servers, const std::filesystem::path& ini_path, bool resume) {
  servers.WriteSettings(ini_path);
  platform::IniFile ini(ini_path);
  // User creation is off, the copy runs on a single thread, and verify and program objects are
  // off. ResumeCopy is written only for the run that is meant to be killed.
  for (const char* key : {"CreateSQLUser", "CreateSQLUserAll"}) ini.WriteBool("Create", key, false);
  for (const char* key : {"MigrateTablesCopyRowsMultiThread", "MigrateTablesVerify", "MigrateProgramSQLObjects"}) {
    ini.WriteBool("Migrate", key, false);
  }
  if (resume) ini.WriteBool("Migrate", "ResumeCopy", true);
}

pid_t StartProgram(const std::filesystem::path& folder, const std::filesystem::path& ini) {
  const auto program = folder / "migrator";
  // The program is copied into the run's folder, and afterwards the test looks for the run's log
  // in that same folder.
  std::filesystem::copy_file(MIGRATOR_PROGRAM, program, std::filesystem::copy_options::overwrite_existing);
  const std::string ini_switch = "/INI=" + ini.string();
  const std::string out = (folder / "out.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output and standard error both go to out.txt, which is printed when a run fails.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::vector<std::string> args = {program.string(), "/A", ini_switch};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    // Dropping the display variables makes the child start as it would under a scheduler, with no
    // display.
    if (!v.starts_with("DISPLAY=") && !v.starts_with("WAYLAND_DISPLAY=")) env_strings.push_back(v);
  }
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start the program");
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // Returns -1 when the child did not exit normally. A child killed by SIGKILL gives -1, which the
  // test expects.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::unique_ptr<dac::Connection> Target(const std::filesystem::path& instance) {
  dac::ConnectParams p;
  p.kind = dac::ServerKind::kSqlServer;
  p.instance_dir = instance.string();
  p.database = "Nortiva55";
  p.user = "sa";
  p.password = EmbeddedServers::kSaPassword;
  return embedded::sqlserver::ConnectSqlServerInstance(p);
}

std::vector<std::string> Texts(dac::Connection& c, const std::string& sql) {
  auto cursor = c.Query(sql);
  std::vector<dac::Row> rows;
  // Keeps fetching batches of up to 4096 rows until Fetch returns false.
  while (cursor->Fetch(rows, 4096)) {
  }
  std::vector<std::string> out;
  for (const auto& r : rows) {
    std::string line;
    // Each value is followed by "|" and NULL is written as "NULL". For example, the row (1,
    // 'TFIRST 1') becomes "1|TFIRST 1|".
    for (const auto& v : r) line += (v.IsNull() ? "NULL" : v.ToText()) + "|";
    out.push_back(line);
  }
  return out;
}

std::int64_t Count(dac::Connection& c, const std::string& sql) {
  const auto rows = Texts(c, sql);
  // stoll reads the leading digits of the first row and stops at the "|".
  return std::stoll(rows.at(0));
}

std::vector<std::filesystem::path> RunLogs(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> logs;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    // Only the logs: a run also writes its records beside its log.
    if (e.path().filename().string().starts_with("MgrQARNETH_") && e.path().extension() == ".log") {
      logs.push_back(e.path());
    }
  }
  std::sort(logs.begin(), logs.end());
  return logs;
}

TEST(ResumeCopy, ARunKilledDuringTheCopyAndResumedEndsAsAnUninterruptedRun) {
  TempDir dir;
  const EmbeddedServers servers(dir.path(), Source());
  FillLargeTable(servers.oracle_dir);

  // The uninterrupted run, without the key, into an instance of its own.
  const auto whole_dir = dir / "whole";
  std::filesystem::create_directory(whole_dir);
  // Same source and settings as the other run; only the SQL Server folder differs, so the two runs
  // have separate targets.
  EmbeddedServers whole_servers = servers;
  whole_servers.sqlserver_dir = dir / "whole-sqlserver";
  embedded::sqlserver::SqlServerInstance::Create(whole_servers.sqlserver_dir, EmbeddedServers::kSaPassword);
  WriteSettings(whole_servers, whole_dir / "site.ini", false);
  ASSERT_EQ(WaitFor(StartProgram(whole_dir, whole_dir / "site.ini")), 0)
      << testing_support::ReadFile(whole_dir / "out.txt");

  // The resumable run, killed once two tables are finished and the large one
  // has its first batches in the target.
  const auto run_dir = dir / "run";
  std::filesystem::create_directory(run_dir);
  WriteSettings(servers, run_dir / "site.ini", true);
  const pid_t pid = StartProgram(run_dir, run_dir / "site.ini");
  // Two minutes are allowed for the copy to reach TLARGE before the test gives up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool killed = false;
  while (!killed && std::chrono::steady_clock::now() < deadline) {
    try {
      auto target = Target(servers.sqlserver_dir);
      // The run is killed only once both early tables are recorded as finished and TLARGE has
      // received at least one batch.
      if (Count(*target, "select count(*) from tMG_CopyState where acTableName in ('TFIRST', 'TSECOND')") == 2 &&
          Count(*target, "select count(*) from TLARGE") > 0) {
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        killed = true;
      }
    } catch (const std::exception&) {
      // Not there yet: the database or its tables are still to be created.
    }
    // Polls every 5 ms, so the kill lands while TLARGE is still being copied.
    if (!killed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(killed) << "the copy never reached TLARGE";
  EXPECT_EQ(WaitFor(pid), -1);

  std::set<std::string> finished;
  {
    auto target = Target(servers.sqlserver_dir);
    const std::int64_t large = Count(*target, "select count(*) from TLARGE");
    ASSERT_GT(large, 0);
    // The count must lie strictly between 0 and kLargeRows, which proves the kill came in the
    // middle of the table.
    ASSERT_LT(large, kLargeRows) << "the kill came after TLARGE was finished";
    for (const auto& line : Texts(*target, "select acTableName from tMG_CopyState")) {
      // Strips the trailing "|" that Texts adds to each value.
      finished.insert(line.substr(0, line.size() - 1));
    }
  }
  EXPECT_TRUE(finished.count("TFIRST") && finished.count("TSECOND"));
  EXPECT_FALSE(finished.count("TLARGE"));

  // A run in the same second would replace the killed run's log.
  std::filesystem::remove(run_dir / "out.txt");
  ASSERT_EQ(RunLogs(run_dir).size(), 1u);
  // Moving the killed run's log away leaves the second run's log as the only one in the folder.
  std::filesystem::rename(RunLogs(run_dir)[0], dir / "killed.log");
  EXPECT_EQ(WaitFor(StartProgram(run_dir, run_dir / "site.ini")), 0) << testing_support::ReadFile(run_dir / "out.txt");
  const auto logs = RunLogs(run_dir);
  ASSERT_EQ(logs.size(), 1u);
  std::set<std::string> skipped;
  for (const auto& line : testing_support::LogLines(logs[0])) {
    const auto at = line.find(" Skipped: ");
    // The text before " Skipped: " is the table name.
    if (at != std::string::npos) skipped.insert(line.substr(0, at));
  }
  EXPECT_EQ(skipped, finished);

  auto resumed = Target(servers.sqlserver_dir);
  auto whole = Target(whole_servers.sqlserver_dir);
  for (const std::string table :
       {"TFIRST", "TSECOND", "TLARGE", "TTHIRD", "TFOURTH", "tVX_SysParamSys", "tVX_SysTables"}) {
    // Sorting by the first two columns makes the comparison independent of the order in which the
    // rows were copied.
    const std::string sql = "select * from " + table + " order by 1, 2";
    EXPECT_EQ(Texts(*resumed, sql), Texts(*whole, sql)) << table;
  }
  EXPECT_EQ(Count(*resumed, "select count(*) from TLARGE"), kLargeRows);
  // Once the resumed run has finished, the copy state holds seven entries.
  EXPECT_EQ(Count(*resumed, "select count(*) from tMG_CopyState"), 7);
}

}  // namespace
}  // namespace app
