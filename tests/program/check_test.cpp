// The source check as a scheduler starts it, "migrator /A /CHECK", and as the
// window's button runs it: it reads the Oracle source, writes its report
// beside the run log and nothing anywhere else.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <regex>

#include "platform/ini_file.h"
#include "tests/program/run_program.h"
#include "tests/support/embedded_run.h"

namespace app {
namespace {

using testing_support::EmbeddedServers;
using testing_support::ReadFile;
using testing::Result;
using testing::RunProgram;
using testing_support::TempDir;

// Runs the program's source check against embedded instances built from SQL scripts, either
// unattended through RunProgram or through the window's button in an EmbeddedRun. Each test
// snapshots both server folders and the settings file before the run and compares them afterwards,
// then reads the report files it finds by their name prefix. The exit status carries the verdict:
// 3 when a run would lose or change data, 0 for a clean source, and 1 when the source cannot be
// reached. This constant holds the system tables that every source here starts with, and each of
// them is analyzed.
constexpr const char* kSystemTables =
    "CREATE USER NORTIVA55 IDENTIFIED BY erp;\nALTER SESSION SET CURRENT_SCHEMA = NORTIVA55;\n"
    "CREATE TABLE tVX_SysParamSys (anBuildNo NUMBER(10), anRevision NUMBER(5));\n"
    "INSERT INTO tVX_SysParamSys VALUES (5500, 12);\n"
    "CREATE TABLE tVX_SysTableStr (acTableName VARCHAR2(30), acFieldName VARCHAR2(30), anSeqNo NUMBER(5));\n"
    "CREATE TABLE tVX_SysTables (acTableName VARCHAR2(30) NOT NULL, acUserDef CHAR(1) NOT NULL);\n"
    "ANALYZE TABLE tVX_SysParamSys COMPUTE STATISTICS;\nANALYZE TABLE tVX_SysTableStr COMPUTE STATISTICS;\n"
    "ANALYZE TABLE tVX_SysTables COMPUTE STATISTICS;\n";

// A finding of every kind: a column of a type the mapping leaves out, values
// of every field rule, values the target refuses, a name that must be quoted,
// a table without statistics.
std::string FindingsSource() {
  // The rows are chosen so that each finding has a known count. For example, ANSMALL holds -5, 300
  // and 400: the -5 is counted once as tinyint-negative, and 300 and 400 are counted as 2 refused
  // values, with row 2 shown as the first example. ACWIDE has two non-NULL values ('x' and 'y'),
  // which gives the count of 2 on its line. "Odd Name" is never analyzed, so it is the only table
  // without statistics.
  return std::string(kSystemTables) +
         "CREATE TABLE TVALUES (anId NUMBER(10) NOT NULL, anMoney NUMBER(19,4), anSmall NUMBER(3), adDate DATE, "
         "acCode VARCHAR2(5), acWide NVARCHAR2(10));\n"
         "INSERT INTO TVALUES VALUES (1, 922337203685478, -5, DATE '1850-03-01', 'ab ', 'x');\n"
         "INSERT INTO TVALUES VALUES (2, -922337203685478, 300, DATE '2100-01-01', NULL, NULL);\n"
         "INSERT INTO TVALUES VALUES (3, 1, 1, DATE '2000-01-01', 'abc', 'y');\n"
         "INSERT INTO TVALUES VALUES (4, 2, 400, DATE '2000-01-02', 'cd  ', NULL);\n"
         "ANALYZE TABLE TVALUES COMPUTE STATISTICS;\n"
         "CREATE TABLE \"Odd Name\" (anId NUMBER(10));\n"
         "INSERT INTO \"Odd Name\" VALUES (1);\n";
}

// A single analyzed table with NOT NULL columns and one plain row, so the check has nothing to
// report and must exit with 0.
std::string CleanSource() {
  return std::string(kSystemTables) +
         "CREATE TABLE TCLEAN (anId NUMBER(10) NOT NULL, acName VARCHAR2(20) NOT NULL);\n"
         "INSERT INTO TCLEAN VALUES (1, 'one');\nANALYZE TABLE TCLEAN COMPUTE STATISTICS;\n";
}

// Every file under `folder` with its contents.
std::map<std::string, std::string> Contents(const std::filesystem::path& folder) {
  // Keys are full paths, so comparing two of these maps catches any file that was added, removed
  // or changed, in subfolders too.
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) out[e.path().string()] = ReadFile(e.path());
  }
  return out;
}

std::vector<std::filesystem::path> Reports(const TempDir& dir) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    // Looks only in the temp folder itself. Sorting puts the .html before the .txt of the same
    // stem, because 'h' sorts before 't'.
    if (e.path().filename().string().starts_with("MgrQARNETH_")) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A plain substring test, so the expected lines can be fragments that sit anywhere in the report.
bool Has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

TEST(SourceCheck, ReportsEveryKindOfFindingAndWritesNothingToEitherServer) {
  TempDir dir;
  const EmbeddedServers servers(dir.path(), FindingsSource());
  servers.CreateTargetDatabase("Nortiva55");
  const auto ini = dir / "site.ini";
  servers.WriteSettings(ini);
  const auto oracle_before = Contents(servers.oracle_dir);
  const auto sqlserver_before = Contents(servers.sqlserver_dir);
  const std::string ini_before = ReadFile(ini);

  const Result r = RunProgram(dir, "/A /CHECK /INI=" + ini.string());
  EXPECT_EQ(r.status, 3) << r.output;
  // Comparing every file byte for byte shows that the check wrote nothing to either instance.
  EXPECT_TRUE(Contents(servers.oracle_dir) == oracle_before);
  EXPECT_TRUE(Contents(servers.sqlserver_dir) == sqlserver_before);
  EXPECT_EQ(ReadFile(ini), ini_before);

  // No run log: the report's two files and nothing else.
  const auto files = Reports(dir);
  // Run logs share the same prefix, so finding exactly two files also proves that no run log was
  // written.
  ASSERT_EQ(files.size(), 2u);
  // The report name is the prefix, fourteen digits and "_check.html", and the text report has the
  // same stem with ".txt".
  EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(MgrQARNETH_\d{14}_check\.html)")));
  EXPECT_EQ(files[1].filename().string(), files[0].stem().string() + ".txt");
  for (const auto& f : files) {
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    // Both report files must be readable and writable by their owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
  }

  const std::string text = ReadFile(files[1]);
  // Prints the whole report next to any failed expectation below.
  SCOPED_TRACE(text);
  EXPECT_TRUE(Has(text, "A run would lose or change data (exit status 3)."));
  // Each line ends in CRLF and its columns are space-padded, so the spacing must match exactly.
  // The "Largest tables" fragment stops after the row count of 4, so the byte and time figures
  // that follow are not checked.
  const char* lines[] = {
      "Columns the type mapping leaves out: 1\r\n",
      "  TVALUES.ACWIDE   QARNETH-00001: unknown datatype 'NVARCHAR2' for column ACWIDE in table TVALUES 2"
      "           x (row 1)\r\n",
      "Values the field rules would change: 7\r\n",
      "  TVALUES.ACCODE   null-text: NULL text becomes an empty text                             1      NULL (row "
      "2)\r\n",
      "  TVALUES.ACCODE   trailing-blanks: trailing blanks become full stops                     2      ab  (row "
      "1)\r\n",
      "  TVALUES.ADDATE   date-before-1900: a date before 1900-01-01 becomes 1900-01-01          1      "
      "1850-03-01 00:00:00 (row 1)\r\n",
      "  TVALUES.ADDATE   date-after-2079: a date after 2079-06-05 becomes 2079-06-05 00:00      1      "
      "2100-01-01 00:00:00 (row 2)\r\n",
      "  TVALUES.ANMONEY  money-above-max: money above 922337203685477 becomes 922337203685477   1      "
      "922337203685478 (row 1)\r\n",
      "  TVALUES.ANMONEY  money-below-min: money below -922337203685477 becomes -922337203685477 1      "
      "-922337203685478 (row 2)\r\n",
      "  TVALUES.ANSMALL  tinyint-negative: a negative tinyint becomes 0                         1      -5 (row 1)\r\n",
      "Values the target would refuse: 1\r\n",
      "  TVALUES.ANSMALL  number beyond tinyint (0 to 255) 2      300 (row 2)\r\n",
      "Tables a run would end early: 1\r\n",
      "  TVALUES row 2 is refused 0                        4\r\n",
      "Table names the statements cannot carry unquoted: 1\r\n",
      "  Odd Name carried quoted, as \"Odd Name\" and [Odd Name]\r\n",
      "Tables without statistics: 1\r\n",
      "  Odd Name listed first by the copy, whatever its size\r\n",
      "Largest tables: 4\r\n  table           rows bytes seconds to read\r\n  TVALUES         4    ",
      "Estimate of the copy's time: 1\r\n",
  };
  for (const char* line : lines) EXPECT_TRUE(Has(text, line)) << line;

  const std::string html = ReadFile(files[0]);
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
  // In the HTML report, quotes are escaped as &quot; while the square brackets stay as they are.
  EXPECT_TRUE(Has(html, "<td>Odd Name</td><td>carried quoted, as &quot;Odd Name&quot; and [Odd Name]</td>"));
  EXPECT_TRUE(Has(html, "<td>TVALUES.ANSMALL</td><td>number beyond tinyint (0 to 255)</td><td>2</td>"));
}

TEST(SourceCheck, ACleanSourceExitsWithZero) {
  TempDir dir;
  const EmbeddedServers servers(dir.path(), CleanSource());
  servers.WriteSettings(dir / "site.ini");
  // The switches are given in lower case here, so they are matched regardless of case.
  const Result r = RunProgram(dir, "/a /check /INI=" + (dir / "site.ini").string());
  EXPECT_EQ(r.status, 0) << r.output;
  const auto files = Reports(dir);
  ASSERT_EQ(files.size(), 2u);
  const std::string text = ReadFile(files[1]);
  EXPECT_TRUE(Has(text, "A run would lose or change nothing (exit status 0).")) << text;
  EXPECT_TRUE(Has(text, "Values the target would refuse: 0\r\n")) << text;
}

TEST(SourceCheck, AnUnreachableSourceEndsTheCheckWithStatusOne) {
  TempDir dir;
  const EmbeddedServers servers(dir.path(), CleanSource());
  servers.WriteSettings(dir / "site.ini");
  // A wrong password makes the connect fail. The test expects the server's error code on the
  // output and no report files at all.
  platform::IniFile(dir / "site.ini").WriteString("Connect", "ORAPassword", "wrong");
  const Result r = RunProgram(dir, "/A /CHECK /INI=" + (dir / "site.ini").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.output, "ORA-01017")) << r.output;
  EXPECT_TRUE(Reports(dir).empty());
}

// From the window: the button runs the check and says where its report is.
TEST(SourceCheck, TheWindowsButtonShowsWhereTheReportIs) {
  testing_support::EmbeddedRun run(FindingsSource());
  // The click goes through the form's Dispatch rather than being called directly.
  run.form.Dispatch([&] { run.form.bCheckClick(); });
  EXPECT_EQ(run.form.LastOutcome(), RunOutcome::kCheckFoundLoss);
  // Standard error gets a single line that names the report file. No run log name is set, because
  // the check writes no run log.
  EXPECT_EQ(run.err.str(), "The source check is finished. A run would lose or change data. The report is " +
                               run.form.LastCheckReportName().string() + ".\n");
  EXPECT_TRUE(run.form.LastRunLogName().empty());
}

}  // namespace
}  // namespace app
