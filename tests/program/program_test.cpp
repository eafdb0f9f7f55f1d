// The program as a scheduler starts it: "migrator /A /INI=<file>" on a machine
// without a display, against embedded instances.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <sstream>

#include "app/headless_run.h"
#include "platform/ini_file.h"
#include "tests/program/run_program.h"
#include "tests/support/embedded_servers.h"
#include "tests/support/temp_dir.h"

namespace app {
namespace {

using testing_support::EmbeddedServers;
using testing_support::ReadFile;
using testing::Result;
using testing::RunProgram;
using testing_support::TempDir;

// Starts the program the way a scheduler would, against embedded instances: either as a child
// process through RunProgram or in process through RunHeadless with a captured error stream. The
// tests then check the exit status, the run log and the settings file. Each test writes its
// settings with EmbeddedServers::WriteSettings and narrows the ticked steps through IniFile before
// the start. Logs are found by a name made of the prefix, fourteen digits and ".log". They are
// compared either whole against a regex, or line by line with the times masked. Status 0 means the
// run succeeded. Status 2 comes from a run whose target database was neither created beforehand
// nor created by its settings. Status 1 covers unreachable servers, an unusable settings file, an
// uncreatable log, and a start without /A.
std::vector<std::filesystem::path> RunLogs(const TempDir& dir) {
  std::vector<std::filesystem::path> logs;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    if (std::regex_match(e.path().filename().string(), std::regex(R"(MgrQARNETH_\d{14}\.log)"))) logs.push_back(e.path());
  }
  return logs;
}

// Only "Verify" ticked: the run reaches the target database and verifies it,
// with scripts of the test's own beside the program.
void TickOnlyVerify(platform::IniFile& ini) {
  // The two scripts go into the settings file's folder: B creates the counts table and A queries
  // it. Their output is the anTables block in the expected log.
  const auto folder = ini.FileName().parent_path();
  testing_support::WriteFile(folder / "MigrateVerifyB.sql",
                             "create table tMG_TableCounts (acTableName varchar(128), anNumberOfRecords int, "
                             "anTotalColunms int)");
  testing_support::WriteFile(folder / "MigrateVerifyA.sql", "select count(*) as anTables from tMG_TableCounts");
  // Every create and migrate step is switched off. MigrateTablesVerify keeps the value
  // WriteSettings gave it, and after the run it is expected to read "1".
  for (const char* key : {"CreateSQLUser", "CreateSQLUserAll", "CreateSQLDatabase"}) ini.WriteBool("Create", key, false);
  for (const char* key : {"MigrateTablesCreateTables", "MigrateTablesCopyRows", "MigrateProgramSQLObjects"}) {
    ini.WriteBool("Migrate", key, false);
  }
}

TEST(Program, UnattendedRunWritesTheLogAndTheSettings) {
  TempDir dir;
  const EmbeddedServers servers(dir.path(), testing_support::kMinimalErpSource);
  servers.CreateTargetDatabase("Nortiva55");
  const auto ini_path = dir / "site.ini";
  servers.WriteSettings(ini_path);
  platform::IniFile ini(ini_path);
  // A value the run never touches. The test reads it back after the run to show that saving the
  // settings keeps keys the run did not change.
  ini.WriteString("Create", "DatabaseDir", "/srv/data");
  TickOnlyVerify(ini);

  // The /INI switch is wrapped in single quotes, so a quoted argument must still be read as the
  // settings path.
  const Result r = RunProgram(dir, "/A '/INI=" + ini_path.string() + "'");
  EXPECT_EQ(r.status, 0) << r.output;

  const auto logs = RunLogs(dir);
  ASSERT_EQ(logs.size(), 1u);
  const std::string log = ReadFile(logs[0]);
  // Matches a time such as 01.02.2024 13:45:00: two digits, a dot, two digits, a dot, four digits,
  // then the hour, minutes and seconds.
  const std::string time = R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)";
  // The connect lines carry the embedded instance folders, and dots are escaped so they match only
  // a literal dot. The source's build and revision (5500 and 12) appear on the source connect
  // line.
  const std::regex expected("VORANTEX™5\\.5 ORACLE to MSSQL migrator - Nortiva, Build: \\d+\r\n"
                            "=====================\r\n"
                            "QARNETH Process Start at: " + time + "\r\n"
                            "=====================\r\n"
                            "ORACLE connect as sys on " + servers.oracle_dir.string() +
                            ":1521:ORCL\\.Nortiva55, Build: 5500 Revision: 12\r\n"
                            "MSSQL connect as sa on " + servers.sqlserver_dir.string() + "\\.Nortiva55\r\n"
                            "=====================\r\n"
                            "Verify Start at: " + time + "\r\n"
                            "=====================\r\n"
                            "=====================\r\n"
                            "anTables \r\n"
                            "-------- \r\n"
                            "       2 \r\n"
                            "=====================\r\n"
                            "=====================\r\n"
                            "Verify Finish at: " + time + "\r\n"
                            "=====================\r\n"
                            "=====================\r\n"
                            "QARNETH Finish at: " + time + "\r\n"
                            "=====================\r\n");
  // regex_match requires the whole log to match, so any extra or missing line fails the test.
  EXPECT_TRUE(std::regex_match(log, expected)) << log;

  // After the run, the settings file must still hold DatabaseDir, record the verify step as "1"
  // and the switched-off step as "0". No default migrator.ini may appear, because /INI named the
  // file to use.
  EXPECT_EQ(ini.ReadString("Create", "DatabaseDir", ""), "/srv/data");
  EXPECT_EQ(ini.ReadString("Migrate", "MigrateTablesVerify", ""), "1");
  EXPECT_EQ(ini.ReadString("Migrate", "MigrateProgramSQLObjects", ""), "0");
  EXPECT_FALSE(std::filesystem::exists(dir / "migrator.ini"));
}

TEST(Program, PreparingTheTargetWritesTheStepsEntriesInOrder) {
  TempDir dir;
  // The full fixture has a column of a type the mapping leaves out, so its message appears in the
  // Create Tables section, yet the run still exits with 0.
  const EmbeddedServers servers(dir.path(), testing_support::ReadFile(std::filesystem::path(MIGRATOR_SOURCE_DIR) /
                                                                     "tests/fixtures/oracle/erp_source.sql"));
  const auto ini_path = dir / "site.ini";
  servers.WriteSettings(ini_path);
  platform::IniFile ini(ini_path);
  // Copy, verify and program objects are off, which leaves only the user, database and table
  // creation steps.
  for (const char* key : {"MigrateTablesCopyRows", "MigrateTablesVerify", "MigrateProgramSQLObjects"}) {
    ini.WriteBool("Migrate", key, false);
  }
  const Result r = RunProgram(dir, "/A /INI=" + ini_path.string());
  EXPECT_EQ(r.status, 0) << r.output;
  const auto logs = RunLogs(dir);
  ASSERT_EQ(logs.size(), 1u);
  // Times are replaced by "<time>", so the comparison checks the order of the entries: creating
  // users comes before the connect lines, and an empty line follows the datatype message.
  const auto shape = testing_support::WithTimesMasked(testing_support::LogLines(logs[0]));
  const std::string banner = "=====================";
  EXPECT_EQ(shape, (std::vector<std::string>{
                       "VORANTEX™5.5 ORACLE to MSSQL migrator - Nortiva, Build: 1",
                       banner, "QARNETH Process Start at: <time>", banner,
                       banner, "Create Users Start at: <time>", banner,
                       banner, "Create Users Finish at: <time>", banner,
                       "ORACLE connect as sys on " + servers.oracle_dir.string() + ":1521:ORCL.Nortiva55, Build: 5500 Revision: 12",
                       "MSSQL connect as sa on " + servers.sqlserver_dir.string() + ".Nortiva55",
                       banner, "Create Tables Start at: <time>", banner,
                       "QARNETH-00001: unknown datatype 'NVARCHAR2' for column ACWIDE in table THE_SETITEM", "",
                       banner, "Create Tables Finish at: <time>", banner,
                       banner, "QARNETH Finish at: <time>", banner,
                   }));
}

TEST(Program, DefaultSettingsFileIsBesideTheProgram) {
  TempDir dir;
  const EmbeddedServers servers(dir.path(), testing_support::kMinimalErpSource);
  servers.CreateTargetDatabase("Nortiva55");
  servers.WriteSettings(dir / "migrator.ini");
  platform::IniFile settings(dir / "migrator.ini");
  TickOnlyVerify(settings);
  // No /INI switch is given, so the program must use migrator.ini in its own folder and write its
  // settings back there.
  const Result r = RunProgram(dir, "/a");
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string ini = ReadFile(dir / "migrator.ini");
  // Each key must be present with the value that was saved. DatabaseDir must stay absent because
  // nothing ever set it.
  for (const char* key : {"SQLServer=", "ORAConnectionType=0", "CreateSQLDatabase=0",
                          "MigrateTablesCopyRowsMultiThread=1", "Oracle=embedded"}) {
    EXPECT_NE(ini.find(key), std::string::npos) << key << "\n" << ini;
  }
  EXPECT_EQ(ini.find("DatabaseDir"), std::string::npos);
}

TEST(Program, ExitStatusAndUsage) {
  TempDir dir;
  const EmbeddedServers servers(dir.path(), testing_support::kMinimalErpSource);
  servers.WriteSettings(dir / "nodb.ini");
  // The target database was not created beforehand and CreateSQLDatabase is off, so the run ends
  // with status 2.
  platform::IniFile(dir / "nodb.ini").WriteBool("Create", "CreateSQLDatabase", false);
  EXPECT_EQ(RunProgram(dir, "/A /INI=" + (dir / "nodb.ini").string()).status, 2);

  // --help prints the usage and exits with 0, without touching any server.
  const Result help = RunProgram(dir, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("usage: migrator [/A] [/INI=<settings file>]"), std::string::npos);

  // Without /A, and with no display available, the program refuses to start with status 1 and
  // tells the user to start with /A.
  const Result no_display = RunProgram(dir, "/INI=" + (dir / "nodb.ini").string());
  EXPECT_EQ(no_display.status, 1);
  EXPECT_NE(no_display.output.find("start with /A"), std::string::npos);
}

TEST(Program, AnUnreachableServerEndsTheRunWithStatusOne) {
  TempDir dir;
  const EmbeddedServers servers(dir.path(), testing_support::kMinimalErpSource);
  servers.WriteSettings(dir / "s.ini");
  // ORAHost points at a folder with no instance in it. The connect fails, and the log is left
  // without its finish line.
  platform::IniFile(dir / "s.ini").WriteString("Connect", "ORAHost", (dir / "no-such-instance").string());
  const Result r = RunProgram(dir, "/A /INI=" + (dir / "s.ini").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("ORA-"), std::string::npos) << r.output;
  const auto logs = RunLogs(dir);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(ReadFile(logs[0]).find("QARNETH Finish at"), std::string::npos);
}

TEST(Program, ErrorEndsAnUnattendedRunWithStatusOne) {
  TempDir dir;
  std::ostringstream err;
  // The program path lies in a folder that does not exist, so the log file cannot be created. The
  // run still ends with status 1 and writes the settings file.
  const int status = RunHeadless(ProgramStart{dir / "gone" / "migrator", {"/A", "/INI=" + (dir / "s.ini").string()}}, err);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.str().find("Cannot create file"), std::string::npos) << err.str();
  EXPECT_TRUE(std::filesystem::exists(dir / "s.ini"));  // the window still closes and saves
}

// A scheduler's run must not go on with built-in defaults (a migration nobody
// configured) when its settings file is there but cannot be used: it ends
// before it connects, says why on standard error and in the log, and leaves the
// file as it was.
TEST(Program, ASettingsFileThatCannotBeUsedEndsAnUnattendedRunBeforeItConnects) {
  TempDir dir;
  const std::string fifo = (dir / "fifo.ini").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string latin1 = (dir / "latin1.ini").string();
  // The file holds one high byte after "db", which the program must reject as not UTF-8.
  testing_support::WriteFile(latin1, "[Connect]\nSQLServer=db\xE4\n");
  const std::string folder = (dir / "folder.ini").string();
  std::filesystem::create_directory(folder);
  // Three kinds of path that are not regular files (a FIFO, a device and a folder) and one regular
  // file that has the wrong encoding.
  const std::pair<std::string, const char*> cases[] = {
      {fifo, "it is not a regular file"},
      {"/dev/zero", "it is not a regular file"},
      {folder, "it is not a regular file"},
      {latin1, "it is not UTF-8 text, nor UTF-16 with a byte order mark"},
  };
  for (const auto& [ini, why] : cases) {
    std::ostringstream err;
    const int status = RunHeadless(ProgramStart{dir / "migrator", {"/A", "/INI=" + ini}}, err);
    EXPECT_EQ(status, 1) << ini;
    const std::string message = "The settings file \"" + ini + "\" cannot be used: " + why;
    // Standard error must hold exactly one line: the path and the reason.
    EXPECT_EQ(err.str(), message + "\n") << ini;
    const auto logs = RunLogs(dir);
    ASSERT_EQ(logs.size(), 1u) << ini;
    const std::string banner = "=====================";
    // The log holds only the header, the start banner and the error line, followed by an empty
    // line. There are no connect lines, which shows the run ended before connecting.
    EXPECT_EQ(testing_support::WithTimesMasked(testing_support::LogLines(logs[0])),
              (std::vector<std::string>{"VORANTEX™5.5 ORACLE to MSSQL migrator - Nortiva, Build: 1", banner,
                                        "QARNETH Process Start at: <time>", banner, "QARNETH Error: " + message, ""}))
        << ini;
    // The log is removed so that the next case again finds exactly one log.
    std::filesystem::remove(logs[0]);
  }
  // The unusable file must be left exactly as it was, and not rewritten with defaults.
  EXPECT_EQ(ReadFile(latin1), "[Connect]\nSQLServer=db\xE4\n");
}

}  // namespace
}  // namespace app
