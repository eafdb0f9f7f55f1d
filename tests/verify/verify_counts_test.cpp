/*
 * Exercises the Verify and Supporting Objects steps of a run against the embedded servers. The
 * Verify fixture ticks only the verify step and writes both verify scripts. MigrateVerifyB.sql
 * prepares tMG_TableCounts, the run fills that table with each table's row and column counts, and
 * MigrateVerifyA.sql's result lands in the log between banner rules, where Report() picks it up.
 * Each test changes a script or the source, calls Run(), then checks the outcome, the Done
 * checkbox, rows in the target database, the log and standard error.
 */
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/embedded_run.h"

namespace app {
namespace {

using testing_support::EmbeddedRun;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Creates the counts table and then empties it, with statements split by "go" lines and CRLF
// endings. The tests below query these column names as they are spelled here.
constexpr const char* kPrepare =
    "create table tMG_TableCounts (acTableName varchar(128) not null, anNumberOfRecords int not null, "
    "anTotalColunms int not null)\r\ngo\r\ndelete from tMG_TableCounts\r\n";

struct Verify : EmbeddedRun {
  // Defaults to the fixture source; a test can pass a longer source to add tables.
  explicit Verify(const std::string& source = testing_support::ReadFixture("oracle/erp_source.sql"))
      : EmbeddedRun(source) {
    form.AutoRun = true;
    // Only the verify step is ticked, so the target database is made here rather than by the
    // Create Database step.
    servers.CreateTargetDatabase("Nortiva55");
    TickOnly({&form.cbMigrateTablesVerify});
    WriteFile(dir / "MigrateVerifyB.sql", kPrepare);
    // The result of this query becomes the report that Report() returns.
    WriteFile(dir / "MigrateVerifyA.sql",
              "select acTableName, anTotalColunms as nCols from tMG_TableCounts\r\n"
              "where acTableName in ('tHE_SetSubjContact', 'TVX_REPORTS') order by acTableName");
  }
  // The text of the banner entry after "Verify Start at:".
  std::vector<std::string> Report() const {
    // Returns nothing if there is no start entry; without a closing rule it collects up to the end
    // of the log.
    const auto log = Log();
    std::vector<std::string> out;
    auto it = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("Verify Start at: "); });
    if (it == log.end()) return out;
    it += 3;  // the start entry's closing rule and the report's opening rule
    for (; it != log.end() && *it != "====================="; ++it) out.push_back(*it);
    return out;
  }
};

TEST(VerifyCounts, WritesExactCountsAndTheReport) {
  Verify r;
  std::vector<std::string> panel;
  // Records the second status-bar panel at each repaint, so the test can see every value the
  // counter showed.
  r.host.on_repaint = [&] { panel.push_back(r.form.sb.panels[1].text); };
  r.Run();
  ASSERT_EQ(r.form.LastOutcome(), RunOutcome::kFinished) << testing_support::ReadFile(r.form.LastRunLogName());
  EXPECT_TRUE(r.form.cbMigrateTablesVerifyDone.checked);

  const auto counts = r.Rows("Nortiva55",
                             "select acTableName, anNumberOfRecords, anTotalColunms from tMG_TableCounts "
                             "where acTableName in ('tHE_SetItem', 'tHE_SetSubjContact', 'TVX_REPORTS') "
                             "order by acTableName");
  // Each row holds a table, its row count and its column count; tHE_SetItem, for example, holds 1
  // row in 25 columns.
  EXPECT_EQ(counts, (std::vector<std::vector<std::string>>{
                        {"tHE_SetItem", "1", "25"}, {"tHE_SetSubjContact", "8", "3"}, {"TVX_REPORTS", "1", "2"}}));
  // Nine permanent tables (not the materialized view, the temporary table or the three system tables).
  EXPECT_EQ(r.Rows("Nortiva55", "select count(*) from tMG_TableCounts")[0][0], "9");

  // Columns are at least as wide as their headers, and each cell is followed by one space. Numbers
  // are right-aligned: "3" fills the 5-wide nCols as four spaces then 3, after the 30-wide name
  // column and its separator.
  EXPECT_EQ(r.Report(), (std::vector<std::string>{
                            "acTableName                    nCols ",
                            "------------------------------ ----- ",
                            "tHE_SetSubjContact                 3 ",
                            "TVX_REPORTS                        2 ",
                        }));
  // The counter runs on from the nine tables into the two report rows.
  EXPECT_NE(std::find(panel.begin(), panel.end(), "11"), panel.end());
  // The status bar is hidden once the run ends.
  EXPECT_FALSE(r.form.sb.visible);
}

TEST(VerifyCounts, AnEmptyResultGivesAnEmptyReport) {
  Verify r;
  WriteFile(r.dir / "MigrateVerifyA.sql", "select acTableName from tMG_TableCounts where 1=2");
  r.Run();
  EXPECT_TRUE(r.form.cbMigrateTablesVerifyDone.checked);
  // A query with no rows still leaves a single empty entry between the rules.
  EXPECT_EQ(r.Report(), std::vector<std::string>{""});
}

TEST(VerifyCounts, ReportLayoutOfLongValuesNullsAndUnicodeTexts) {
  Verify r;
  WriteFile(r.dir / "MigrateVerifyB.sql",
            std::string(kPrepare) +
                "go\r\ncreate table tR (acLong varchar(60), anNull int, acWide nvarchar(10), anBig int)\r\ngo\r\n"
                "insert into tR values ('a text that is longer than thirty characters', null, N'čžš', 1234567)\r\n");
  WriteFile(r.dir / "MigrateVerifyA.sql", "select acLong, anNull, acWide, anBig from tR");
  r.Run();
  // The null in anNull is written as no text, which leaves only padding in its place.
  EXPECT_EQ(r.Report(), (std::vector<std::string>{
                            "acLong                         anNull acWide anBig ",
                            "------------------------------ ------ ------ ----- ",
                            // Too long for their widths: written whole, pushing the rest right.
                            "a text that is longer than thirty characters           čžš 1234567 ",
                        }));
}

TEST(VerifyCounts, AMissingScriptEndsTheRun) {
  Verify r;
  std::filesystem::remove(r.dir / "MigrateVerifyA.sql");
  r.Run();
  EXPECT_EQ(r.form.LastOutcome(), RunOutcome::kFailed);
  EXPECT_FALSE(r.form.cbMigrateTablesVerifyDone.checked);
  EXPECT_FALSE(r.LogHas("Verify Finish at"));
  // Exactly one error reaches the host, and it names the missing script.
  ASSERT_EQ(r.host.Errors().size(), 1u);
  EXPECT_NE(r.host.Errors()[0].find("MigrateVerifyA.sql"), std::string::npos);
}

// Both end the run; the operator (at a terminal or reading a scheduler's mail)
// must learn which table and why from standard error and from the log.
TEST(VerifyCounts, AFailureThatEndsTheStepNamesItsTableAndReason) {
  struct Case {
    const char* name;
    std::string source_extra;  // appended to the fixture source
    std::string prepare;       // MigrateVerifyB.sql
    const char* error;         // a pattern; on standard error and after "QARNETH Error: " in the log
  };
  // The first case narrows acTableName to five characters so the insert of counts is refused. The
  // second case adds a quoted lowercase table whose count query fails on the Oracle side.
  const Case cases[] = {
      {"a refused insert into tMG_TableCounts", "",
       "create table tMG_TableCounts (acTableName varchar(5) not null, anNumberOfRecords int not null, "
       "anTotalColunms int not null)\r\n",
       // Every table name is longer than five characters: the first one fails.
       "Cannot write the counts of table \\w+ into tMG_TableCounts: String or binary data would be truncated"},
      {"a table that cannot be counted", "CREATE TABLE NORTIVA55.\"lower_t\" (A NUMBER(10));\n", kPrepare,
       "Cannot count the rows of table lower_t: ORA-00942"},
  };
  for (const auto& c : cases) {
    // Each case builds a new Verify, so the cases share no directory or database.
    Verify r(testing_support::ReadFixture("oracle/erp_source.sql") + c.source_extra);
    WriteFile(r.dir / "MigrateVerifyB.sql", c.prepare);
    r.Run();
    EXPECT_EQ(r.form.LastOutcome(), RunOutcome::kFailed) << c.name;
    EXPECT_FALSE(r.form.cbMigrateTablesVerifyDone.checked) << c.name;
    const std::regex error(c.error);
    EXPECT_TRUE(std::regex_search(r.err.str(), error)) << c.name << ": " << r.err.str();
    // The ^ anchor requires the message to begin the log entry, straight after the prefix.
    const std::regex entry(std::string("^QARNETH Error: ") + c.error);
    const auto log = r.Log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) { return std::regex_search(l, entry); }))
        << c.name << ": " << ReadFile(r.form.LastRunLogName());
  }
}

TEST(VerifyCounts, NothingWhenNotTicked) {
  Verify r;
  // TickOnly replaces the selection, so verify is no longer ticked.
  r.TickOnly({&r.form.cbCreateSQLDatabase});
  r.servers.CreateTargetDatabase("Other");
  r.Run();
  EXPECT_FALSE(r.LogHas("Verify"));
  EXPECT_FALSE(r.form.cbMigrateTablesVerifyDone.checked);
}

TEST(CreateSupportingObjects, RunsTheScriptAndGoesOnPastAFailure) {
  Verify r;
  // Verify stays ticked together with the supporting-objects step, so both run in one pass.
  r.TickOnly({&r.form.cbCreateSQLDatabase, &r.form.cbMigrateTablesVerify, &r.form.cbMigrateProgramSQLObjects});
  WriteFile(r.dir / "MigrateSupportObjects.sql",
            "create table tMG_First (a int)\r\ngo\r\nselect * from tMG_NoSuchTable\r\ngo\r\ncreate table tMG_Third (a int)\r\n");
  r.Run();
  EXPECT_TRUE(r.form.cbMigrateProgramSQLObjectsDone.checked);
  const auto log = r.Log();
  // The failed statement is logged and the server's message follows on the next entry. The step
  // carries on, and the third statement still creates tMG_Third.
  const auto at = std::find(log.begin(), log.end(), "select * from tMG_NoSuchTable");
  ASSERT_NE(at, log.end());
  EXPECT_EQ(*(at + 1), "Invalid object name 'tMG_NoSuchTable'.");
  EXPECT_TRUE(r.LogHas("Supporting Objects Finish at: "));
  EXPECT_EQ(r.Rows("Nortiva55", "select name from sys.tables where name like 'tMG_Th%'"),
            (std::vector<std::vector<std::string>>{{"tMG_Third"}}));
}

TEST(CreateSupportingObjects, AnEmptyFileStillFinishes) {
  Verify r;
  r.TickOnly({&r.form.cbCreateSQLDatabase, &r.form.cbMigrateTablesVerify, &r.form.cbMigrateProgramSQLObjects});
  // A script with no statements still produces the step's start and finish entries and sets its
  // Done box.
  WriteFile(r.dir / "MigrateSupportObjects.sql", "");
  r.Run();
  EXPECT_TRUE(r.LogHas("Supporting Objects Start at: "));
  EXPECT_TRUE(r.LogHas("Supporting Objects Finish at: "));
  EXPECT_TRUE(r.form.cbMigrateProgramSQLObjectsDone.checked);
}

}  // namespace
}  // namespace app
