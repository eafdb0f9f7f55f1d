/*
 * Checks how the copy of one table behaves. It checks batching every 2000 rows, a row the server
 * refuses, the register tables with and without acUserDef, the report filter, identity tables,
 * detail progress, value fidelity under the type rules, and odd table names. Each test loads a
 * source script into a fresh CopyRun, ticks the steps and runs them. It then judges the result
 * from three places: the target read as sa through Target, Rows, Column and Count; the journal the
 * WatchDriver fills with statements and batches; and the run's log file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "drivers/embedded/oracle/oracle_connection.h"
#include "platform/text.h"
#include "tests/copy/copy_run.h"

namespace app {
namespace {

using copy_testing::CopyRun;
using copy_testing::Inserts;
using copy_testing::kBareSource;
using copy_testing::MarkingForm;

// A two-column table whose row i holds i and 'row i', with i counted from 1.
std::string Numbered(const std::string& table, int rows) {
  return "CREATE TABLE " + table + " (anId NUMBER(10) NOT NULL, acName VARCHAR2(20));\n" +
         Inserts(table, rows, [](int i) { return std::to_string(i) + ", 'row " + std::to_string(i) + "'"; });
}

TEST(CopyTable, SendsTheCacheEveryTwoThousandRows) {
  struct Case {
    int rows;
    std::vector<std::size_t> batches;
  };
  // The cache left empty by the last full batch sends nothing at the end.
  for (const Case& c : {Case{2000, {2000}}, Case{4000, {2000, 2000}}, Case{5000, {2000, 2000, 1000}}}) {
    // A fresh run per case, so the journal's batches belong to this row count alone; BatchesOf
    // matches by substring, so bracketed or owner-qualified names of TBATCH count too.
    CopyRun r(kBareSource + Numbered("TBATCH", c.rows));
    r.CreateAndCopy();
    std::vector<std::size_t> sent;
    for (const auto& b : r.journal->BatchesOf("TBATCH")) sent.push_back(b.rows);
    EXPECT_EQ(sent, c.batches) << c.rows << " rows";
    EXPECT_EQ(r.Count("TBATCH"), c.rows);
    // The copy writes a "Copied" entry only when a table falls short, so its absence means all
    // rows arrived.
    EXPECT_FALSE(r.LogHas("TBATCH Copied")) << "a clean copy leaves no entry";
    EXPECT_TRUE(r.form.cbMigrateTablesCopyRowsDone.checked);
  }
}

// The refused value sits in the second batch (rows 2001 to 4000), so that batch counts as read and
// the log says 4000; the target keeps 2000 + 999 rows.
TEST(CopyTable, RowRefusedByTheServerEndsItsTableAndKeepsEarlierBatches) {
  // NUMBER(3) becomes tinyint, which refuses 300 on row 3000 of 5000.
  std::string source = kBareSource;
  source += "CREATE TABLE TREFUSE (anId NUMBER(10) NOT NULL, anSmall NUMBER(3));\n";
  // Every row holds 7 except row 3000, whose 300 does not fit the target column.
  source += Inserts("TREFUSE", 5000, [](int i) { return std::to_string(i) + ", " + (i == 3000 ? "300" : "7"); });
  source += Numbered("TAFTER", 3);
  CopyRun r(source);
  r.CreateAndCopy();
  EXPECT_TRUE(r.LogHas("TREFUSE Copied  4000 of 5000 records")) << ::testing::PrintToString(r.Log());
  // No transaction of the copy's own: the first batch and the second's rows
  // before the refused one stay.
  EXPECT_EQ(r.Count("TREFUSE"), 2999);
  // The highest kept id shows that the rows kept are exactly those before the refused one.
  EXPECT_EQ(r.Column("select max(anId) from TREFUSE"), std::vector<std::string>{"2999"});
  EXPECT_EQ(r.Count("TAFTER"), 3) << "the step goes on with the next table";
  EXPECT_TRUE(r.form.cbMigrateTablesCopyRowsDone.checked);
}

// Runs once with the four register tables carrying acUserDef, once without.
class RegisterTables : public ::testing::TestWithParam<bool> {};

// Without acUserDef the target's own row tKept must survive and no source row arrive. With it, the
// table is emptied (tKept goes, though flagged 'T') and only the source rows flagged 'T' arrive.
TEST_P(RegisterTables, OnlyTheCustomersOwnRowsOrNotTouchedAtAll) {
  const bool user_def = GetParam();
  // Both helpers give empty text when the column is absent, so one set of statements builds either
  // shape of the register tables.
  const std::string column = user_def ? ", acUserDef CHAR(1) NOT NULL" : "";
  const auto flag = [&](const char* f) { return user_def ? std::string(", '") + f + "'" : std::string(); };
  // Built by hand instead of from kBareSource, because the register tables' columns depend on the
  // parameter.
  std::string source =
      "CREATE USER NORTIVA55 IDENTIFIED BY erp;\nALTER SESSION SET CURRENT_SCHEMA = NORTIVA55;\n"
      "CREATE TABLE tVX_SysParamSys (anBuildNo NUMBER(10), anRevision NUMBER(5));\n"
      "INSERT INTO tVX_SysParamSys VALUES (5500, 12);\n";
  source += "CREATE TABLE tVX_SysTables (acTableName VARCHAR2(30) NOT NULL" + column + ");\n";
  source += "CREATE TABLE tVX_SysTableStr (acTableName VARCHAR2(30), acFieldName VARCHAR2(30), anSeqNo NUMBER(5)" +
            column + ");\n";
  source += "CREATE TABLE tVX_SysRef (acTableName VARCHAR2(30)" + column + ");\n";
  source += "CREATE TABLE tVX_SysIndex (acTableName VARCHAR2(30)" + column + ");\n";
  source += "INSERT INTO tVX_SysTables VALUES ('tOwn'" + flag("T") + ");\n";
  source += "INSERT INTO tVX_SysTables VALUES ('tErp'" + flag("F") + ");\n";
  source += "INSERT INTO tVX_SysTableStr VALUES ('tOwn', 'acA', 1" + flag("T") + ");\n";
  source += "INSERT INTO tVX_SysTableStr VALUES ('tErp', 'acB', 1" + flag("F") + ");\n";
  for (const char* t : {"tVX_SysRef", "tVX_SysIndex"}) {
    source += std::string("INSERT INTO ") + t + " VALUES ('tOwn'" + flag("T") + ");\n";
    source += std::string("INSERT INTO ") + t + " VALUES ('tErp'" + flag("F") + ");\n";
  }
  // MarkingForm runs before_copy after CreateTables has made the target tables and before any row
  // is copied.
  CopyRun<MarkingForm> r(source);
  // A row the copy would delete if it touched the table.
  const char* tables[] = {"TVX_SYSTABLES", "TVX_SYSTABLESTR", "TVX_SYSREF", "TVX_SYSINDEX"};
  // Each call opens its own sa connection through Target; the insert has to wait until the tables
  // exist on the target.
  r.form.before_copy = [&] {
    for (const char* t : tables) {
      r.Target()->Execute(std::string("insert into ") + t + " (acTableName" + (user_def ? ", acUserDef" : "") +
                          ") values ('tKept'" + (user_def ? ", 'T'" : "") + ")");
    }
  };
  r.CreateAndCopy();
  for (const char* t : tables) {
    auto names = r.Column(std::string("select acTableName from ") + t);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, user_def ? std::vector<std::string>{"tOwn"} : std::vector<std::string>{"tKept"}) << t;
    EXPECT_FALSE(r.LogHas(std::string(t) + " Copied")) << t;
  }
  EXPECT_TRUE(r.form.cbMigrateTablesCopyRowsDone.checked);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutUserDef, RegisterTables, ::testing::Bool());

// Of the seven reports only those that sort strictly after "A" byte by byte must arrive: "A"
// itself goes, and so do "0X", " Z" and "@", which sort before it.
TEST(CopyTable, ReportsAboveA) {
  std::string source = kBareSource;
  source += "CREATE TABLE tVX_Reports (acReport VARCHAR2(20) NOT NULL, acTitle VARCHAR2(60));\n";
  for (const char* report : {"A", "AB", "INVOICE", "0X", "a1", " Z", "@"}) {
    source += std::string("INSERT INTO tVX_Reports VALUES ('") + report + "', 't');\n";
  }
  CopyRun r(source);
  r.CreateAndCopy();
  auto reports = r.Column("select acReport from TVX_REPORTS");
  std::sort(reports.begin(), reports.end());
  EXPECT_EQ(reports, (std::vector<std::string>{"AB", "INVOICE", "a1"})) << ::testing::PrintToString(r.Log());
}

// Two tables whose numbering has gaps (5, 7, 100 and 3, 9); the copy must carry these values as
// they are, not renumber them.
constexpr const char* kIdentitySource =
    "CREATE TABLE tVX_SysUpgradeTimeLog (anSeq NUMBER(10) NOT NULL, acText VARCHAR2(100));\n"
    "INSERT INTO tVX_SysUpgradeTimeLog VALUES (5, 'five');\n"
    "INSERT INTO tVX_SysUpgradeTimeLog VALUES (7, 'seven');\n"
    "INSERT INTO tVX_SysUpgradeTimeLog VALUES (100, 'hundred');\n"
    "CREATE TABLE tVX_SysConstraintErrLog (anOrder NUMBER(10) NOT NULL, acText VARCHAR2(100));\n"
    "INSERT INTO tVX_SysConstraintErrLog VALUES (3, 'three');\n"
    "INSERT INTO tVX_SysConstraintErrLog VALUES (9, 'nine');\n";

// Expects each table's statements in order: delete, identity insert on, identity insert off.
TEST(CopyTable, IdentityTablesKeepTheirValuesAndSwitchIdentityInsertOff) {
  CopyRun r(std::string(kBareSource) + kIdentitySource);
  r.CreateAndCopy();
  EXPECT_EQ(r.Column("select anSeq from TVX_SYSUPGRADETIMELOG order by anSeq"),
            (std::vector<std::string>{"5", "7", "100"}));
  EXPECT_EQ(r.Column("select anOrder from TVX_SYSCONSTRAINTERRLOG order by anOrder"),
            (std::vector<std::string>{"3", "9"}));
  for (const char* t : {"TVX_SYSUPGRADETIMELOG", "TVX_SYSCONSTRAINTERRLOG"}) {
    const std::string name = t;
    auto executed = r.journal->ExecutedOn(name);
    // ExecutedOn keeps the journal's order, so the first statement naming the table is its CREATE.
    executed.erase(executed.begin());  // the table's creation
    EXPECT_EQ(executed,
              (std::vector<std::string>{"delete from " + name, "set identity_insert [dbo].[" + name + "] on",
                                        "set identity_insert [dbo].[" + name + "] off "}));
  }
  // The server numbers new rows on from the copied values.
  r.Target()->Execute("insert into TVX_SYSUPGRADETIMELOG (acText) values ('new')");
  // The next value the server gives follows the highest copied value, 100, so it is 101.
  EXPECT_EQ(r.Column("select anSeq from TVX_SYSUPGRADETIMELOG where acText = 'new'"),
            std::vector<std::string>{"101"});
}

// Every batch of TVX_SYSUPGRADETIMELOG is refused; its three rows make one batch, so the log
// reports all three as read.
TEST(CopyTable, IdentityInsertSwitchedOffAfterAFailedBatch) {
  CopyRun r(std::string(kBareSource) + kIdentitySource);
  r.journal->on_batch = [](const copy_testing::Journal::Batch& b) -> std::optional<dac::DriverError> {
    if (b.table.find("TVX_SYSUPGRADETIMELOG") == std::string::npos) return std::nullopt;
    return dac::DriverError("Connection is busy", "HY000", 0);
  };
  r.CreateAndCopy();
  EXPECT_TRUE(r.LogHas("TVX_SYSUPGRADETIMELOG Copied  3 of 3 records")) << ::testing::PrintToString(r.Log());
  // ExecutedOn strips only line ends, so the trailing blank in the expected statement is part of
  // what was sent.
  EXPECT_EQ(r.journal->ExecutedOn("TVX_SYSUPGRADETIMELOG").back(),
            "set identity_insert [dbo].[TVX_SYSUPGRADETIMELOG] off ");
  // Both tables share the window's connection, where only one table at a
  // time may have identity insert on.
  EXPECT_EQ(r.Count("TVX_SYSCONSTRAINTERRLOG"), 2);
  // The second identity table copies cleanly, which shows the first one's identity insert was
  // switched off before this one was switched on.
  EXPECT_FALSE(r.LogHas("TVX_SYSCONSTRAINTERRLOG Copied"));
}

// Slot 1 reports its table's size and its progress every 100 rows; watched
// here whenever a batch leaves.
TEST(CopyTable, SlotOneReportsDetailProgress) {
  // 4550 rows give batches of 2000, 2000 and 550.
  CopyRun r(kBareSource + Numbered("TDETAIL", 4550));
  std::vector<std::pair<std::int64_t, std::int64_t>> seen;
  r.journal->on_batch = [&](const copy_testing::Journal::Batch& b) -> std::optional<dac::DriverError> {
    // A snapshot of the window's detail counters as each batch of TDETAIL leaves.
    if (b.table.find("TDETAIL") != std::string::npos) seen.emplace_back(r.form.DetailTotal, r.form.DetailDone);
    return std::nullopt;
  };
  r.CreateAndCopy();
  using P = std::pair<std::int64_t, std::int64_t>;
  // Progress moves in steps of 100, so when the last 550 rows leave DetailDone stands at 4500, not
  // 4550.
  EXPECT_EQ(seen, (std::vector<P>{{4550, 2000}, {4550, 4000}, {4550, 4500}}));
  // The last table of the list is the small parameter table.
  EXPECT_EQ(r.form.DetailDone, r.form.DetailTotal);
}

// --- fidelity: every value arrives as it left, except where a field rule or
// the target's type says otherwise.

std::string Q(const std::string& s) { return "'" + s + "'"; }

// Row i of a table holding every type the mapping knows. Rows 1 to 9 hold the
// values the clamps and the blank rule exist for; every 7th row has NULLs.
std::string FidelityRow(int i) {
  // Only nullable columns go through or_null; anId, acCode, anPrice and anInt are NOT NULL and
  // always hold a value.
  const bool nulls = i % 7 == 0;
  const auto or_null = [&](const std::string& v) { return nulls ? std::string("NULL") : v; };
  // For example, i = 10 gives 370 and the first four digits of 1010, so the price is 370.1010.
  std::string price = std::to_string(i * 37 % 100000) + "." + std::to_string(1000 + i % 9000).substr(0, 4);
  // Rows 1 and 2 lie beyond the target's range and are clamped by the ruled table below; row 3
  // sits at the upper bound and arrives unchanged.
  if (i == 1) price = "999999999999999.9999";
  if (i == 2) price = "-922337203685478";
  if (i == 3) price = "922337203685477";
  std::string small = std::to_string(i % 256);
  // A negative value for the small column, which the rules turn into 0.
  if (i == 4) small = "-5";
  // Months run from 01 to 09 and days from 10 to 19, so each date is valid; i = 10 gives
  // 2000-02-10.
  std::string date = "DATE '" + std::to_string(1990 + i % 30) + "-0" + std::to_string(1 + i % 9) + "-1" +
                     std::to_string(i % 10) + "'";
  // Rows 5 and 6 fall outside the target's date range and are clamped to 1900-01-01 and
  // 2079-06-05; row 8 sits on the lower bound and stays.
  if (i == 5) date = "DATE '1850-03-01'";
  if (i == 6) date = "TIMESTAMP '2100-01-01 10:00:00'";
  if (i == 8) date = "TIMESTAMP '1900-01-01 00:00:00'";
  std::string name = "name " + std::to_string(i);
  // Row 9 has trailing blanks, which the rules turn into dots; row 10 has 31 characters with one
  // trailing blank and is not in the ruled table.
  if (i == 9) name = "ab  ";
  if (i == 10) name = std::string(30, 'x') + " ";
  // Values in TALL's column order, nineteen in all, matching the count checked at the end of the
  // test.
  return std::to_string(i) + ", " + or_null(Q(name)) + ", " + Q(i % 2 ? "K" : "Z") + ", " + or_null(Q("P" + std::to_string(10 + i % 90))) +
         ", " + price + ", " + or_null(std::to_string(i) + ".25") + ", " + or_null("0.0000" + std::to_string(1 + i % 9)) + ", " +
         or_null(std::to_string(i % 2)) + ", " + or_null(small) + ", " + or_null(std::to_string(i * 3 % 32000)) + ", " +
         std::to_string(i * 1000003 % 2000000000) + ", " + or_null(std::to_string(12345678901LL * i)) + ", " +
         or_null(std::to_string(i) + ".5") + ", " + or_null("0.1") + ", " + or_null(date) + ", " +
         or_null("TIMESTAMP '2024-01-16 10:11:" + std::to_string(10 + i % 50) + ".5'") + ", " +
         or_null(Q("note " + std::string(static_cast<std::size_t>(i % 50), 'n'))) + ", " +
         or_null("HEXTORAW('00FF" + std::string(i % 2 ? "AB" : "") + "')") + ", " + or_null("HEXTORAW('DEADBEEF')");
}

// Nineteen columns, one for each type the mapping knows; the final count check relies on this
// number.
constexpr const char* kFidelityTable =
    "CREATE TABLE TALL (anId NUMBER(10) NOT NULL, acName VARCHAR2(40), acCode VARCHAR2(1) NOT NULL, acFixed CHAR(3), "
    "anPrice NUMBER(19,4) NOT NULL, anQty NUMBER(*,2), anRate NUMBER(2,5), anFlag NUMBER(1), anSmall NUMBER(3), "
    "anShort NUMBER(5), anInt NUMBER(10) NOT NULL, anBig NUMBER(38), anFloat FLOAT, anNum NUMBER, adDate DATE, "
    "adStamp TIMESTAMP(6), acNote CLOB, abImage BLOB, abRaw RAW(16));\n";

// Compares as decimals, so "7" and "7.0000" are equal; if either text fails to parse, the values
// count as different.
bool SameNumber(const dac::Value& a, const dac::Value& b) {
  const auto da = dac::Decimal::Parse(a.ToText());
  const auto db = dac::Decimal::Parse(b.ToText());
  return da && db && *da == *db;
}

// The source value as the target's type holds it.
bool Arrived(const dac::Value& source, const dac::Value& target, const dac::Column& column) {
  // A NULL on either side matches only a NULL on the other.
  if (source.IsNull() || target.IsNull()) return source.IsNull() && target.IsNull();
  switch (target.Kind()) {
    case dac::ValueKind::kDouble:
      // A floating target is compared exactly against the source text parsed as a double.
      return std::stod(source.ToText()) == target.AsDouble();
    case dac::ValueKind::kBoolean:
      // A bit target is compared as 0 or 1 against the source number.
      return SameNumber(source, dac::Value(std::int64_t{target.AsBoolean() ? 1 : 0}));
    case dac::ValueKind::kInteger:
    case dac::ValueKind::kDecimal:
      return SameNumber(source, target);
    case dac::ValueKind::kBytes:
      // Byte and date targets match only a source of the same kind with equal contents.
      return source.Kind() == dac::ValueKind::kBytes && source.AsBytes() == target.AsBytes();
    case dac::ValueKind::kDateTime:
      return source.Kind() == dac::ValueKind::kDateTime && source.AsDateTime() == target.AsDateTime();
    default:
      break;
  }
  // Every other kind is compared as text.
  std::string s = source.ToText();
  std::string t = target.ToText();
  // char(n) pads with blanks.
  if (column.declared_type.rfind("char(", 0) == 0) {
    // For an all-blank value find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // string is erased.
    s.erase(s.find_last_not_of(' ') + 1);
    t.erase(t.find_last_not_of(' ') + 1);
  }
  return s == t;
}

// Reads the source straight from the Oracle instance as sys in SYSDBA mode, outside the copy's own
// drivers, and hands back the cursor's columns through `columns`.
std::vector<dac::Row> SourceRows(const testing_support::EmbeddedServers& servers, const std::string& sql,
                                 std::vector<dac::Column>& columns) {
  dac::ConnectParams p;
  p.kind = dac::ServerKind::kOracle;
  p.instance_dir = servers.oracle_dir.string();
  p.user = "sys";
  p.password = testing_support::EmbeddedServers::kSysPassword;
  p.mode = dac::ConnectMode::kSysDba;
  auto cursor = embedded::oracle::ConnectOracleInstance(p)->Query(sql);
  columns = cursor->Columns();
  std::vector<dac::Row> rows;
  // Fetch appends up to 4096 rows and returns whether more remain, so the empty loop drains the
  // cursor.
  while (cursor->Fetch(rows, 4096)) {
  }
  return rows;
}

TEST(CopyTable, EveryValueArrivesAsItLeftSaveTheRules) {
  constexpr int kRows = 300;
  CopyRun r(kBareSource + std::string(kFidelityTable) + Inserts("TALL", kRows, FidelityRow));
  r.CreateAndCopy();
  // Any log line naming TALL would mean a row of it fell short.
  ASSERT_FALSE(r.LogHas("TALL")) << ::testing::PrintToString(r.Log());

  std::vector<dac::Column> source_columns;
  const auto source = SourceRows(r.servers, "select * from NORTIVA55.TALL order by anId", source_columns);
  auto cursor = r.Target()->Query("select * from TALL order by anId");
  const std::vector<dac::Column> target_columns = cursor->Columns();
  std::vector<dac::Row> target;
  while (cursor->Fetch(target, 4096)) {
  }
  ASSERT_EQ(source.size(), static_cast<std::size_t>(kRows));
  ASSERT_EQ(target.size(), source.size());
  ASSERT_EQ(target_columns.size(), source_columns.size());

  // (row, column) -> what the rules make of the source value there.
  const auto T = [](const char* s) { return dac::Value(*dac::DateTime::Parse(s)); };
  const auto D = [](const char* s) { return dac::Value(*dac::Decimal::Parse(s)); };
  // Keyed by row id and upper-case column name, so the lookup below does not depend on the
  // target's letter case.
  const std::map<std::pair<int, std::string>, dac::Value> ruled = {
      {{1, "ANPRICE"}, D("922337203685477")},   {{2, "ANPRICE"}, D("-922337203685477")},
      {{4, "ANSMALL"}, D("0")},                 {{5, "ADDATE"}, T("1900-01-01")},
      {{6, "ADDATE"}, T("2079-06-05")},         {{9, "ACNAME"}, dac::Value("ab..")},
  };
  int compared = 0;
  for (std::size_t row = 0; row < source.size(); ++row) {
    const int id = static_cast<int>(row) + 1;
    for (std::size_t t = 0; t < target_columns.size(); ++t) {
      const auto& column = target_columns[t];
      // The source column is found by name without regard to case, since the target's column order
      // and case need not match the source's.
      const auto s = std::find_if(source_columns.begin(), source_columns.end(), [&](const dac::Column& c) {
        return platform::SameText(c.name, column.name);
      });
      ASSERT_NE(s, source_columns.end()) << column.name;
      dac::Value expected = source[row][static_cast<std::size_t>(s - source_columns.begin())];
      const std::string upper = platform::UpperAscii(column.name);
      if (auto it = ruled.find({id, upper}); it != ruled.end()) expected = it->second;
      // Texts of the varchar and char targets never arrive as NULL.
      if (expected.IsNull() && column.declared_type.find("char(") != std::string::npos) expected = dac::Value("");
      EXPECT_TRUE(Arrived(expected, target[row][t], column))
          << "row " << id << " column " << column.name << " (" << column.declared_type << "): expected "
          << (expected.IsNull() ? "NULL" : expected.ToText()) << ", got "
          << (target[row][t].IsNull() ? "NULL" : target[row][t].ToText());
      ++compared;
    }
  }
  // 300 rows of 19 columns make 5700, which proves no cell was skipped.
  EXPECT_EQ(compared, kRows * 19);
}

// A run with the steps that read table names (creation, copy, verification),
// the installation's verification scripts beside the program.
void CreateCopyAndVerify(CopyRun<>& r, bool multi_thread) {
  // The verification step reads these scripts from the run's directory; copy_file throws if a
  // script is already there.
  for (const char* script : {"MigrateVerifyB.sql", "MigrateVerifyA.sql"}) {
    std::filesystem::copy_file(std::filesystem::path(MIGRATOR_SOURCE_DIR) / "sql" / script, r.dir / script);
  }
  // Tick clears every step box first, so only these four steps run.
  r.Tick({&r.form.cbCreateSQLDatabase, &r.form.cbMigrateTablesCreateTables, &r.form.cbMigrateTablesCopyRows,
          &r.form.cbMigrateTablesVerify},
         multi_thread);
  r.Run();
}

// Row ids run from first + 1 to first + count; for example, first 10 and count 3 give 11, 12 and
// 13.
std::string NumberedFrom(const std::string& table, int first, int count) {
  return "CREATE TABLE " + table + " (anId NUMBER(10) NOT NULL, acName VARCHAR2(20));\n" +
         Inserts(table, count, [first](int i) { return std::to_string(first + i) + ", 'row'"; });
}

// A quoted Oracle name may hold what either server reads as a comment or the
// end of a name: "T1--" sent bare emptied and refilled T1 and was counted as
// T1. Each odd name reaches its own table in the copy and in the counts.
TEST(CopyTable, OddTableNamesReachTheirOwnTables) {
  // T1 beside two quoted names that begin with T1, so a name cut short or read as a comment would
  // land its rows in T1.
  const std::string source =
      kBareSource + NumberedFrom("T1", 0, 2) + NumberedFrom("\"T1--\"", 10, 3) + NumberedFrom("\"t1 ]x\"", 20, 1);
  for (bool multi_thread : {false, true}) {
    // A fresh run for each mode, so neither target nor journal carries over.
    SCOPED_TRACE(multi_thread ? "seven workers" : "one thread");
    CopyRun r(source);
    CreateCopyAndVerify(r, multi_thread);
    const std::string log = testing_support::ReadFile(r.form.LastRunLogName());
    EXPECT_EQ(r.form.LastOutcome(), RunOutcome::kFinished) << log;

    EXPECT_EQ(r.Column("select anId from T1 order by anId"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(r.Column("select anId from [T1--] order by anId"), (std::vector<std::string>{"11", "12", "13"}));
    // Inside brackets "]]" stands for one "]", so this names the table t1 ]x.
    EXPECT_EQ(r.Column("select anId from [t1 ]]x]"), std::vector<std::string>{"21"});
    // Verification report lines in fixed-width columns: name, status, source count, target count.
    for (const char* line : {
             "T1                             OK                                        2            2 ",
             "T1--                           OK                                        3            3 ",
             "t1 ]x                          OK                                        1            1 ",
         }) {
      EXPECT_TRUE(r.LogHas(line)) << line << "\n" << log;
    }
    // No table reported a shortfall in either mode.
    EXPECT_FALSE(r.LogHas("Copied")) << log;
  }
}

// CreateTables refuses a name with a control character; the copy and the
// count leave that table alone with one entry each instead of sending it.
TEST(CopyTable, TableNameWithAControlCharacterIsLeftAloneByEveryStep) {
  // The quoted source name holds a newline between LINE and BREAK.
  CopyRun r(kBareSource + NumberedFrom("T1", 0, 2) + NumberedFrom("\"LINE\nBREAK\"", 10, 1));
  CreateCopyAndVerify(r, false);
  const std::string log = testing_support::ReadFile(r.form.LastRunLogName());
  ASSERT_EQ(r.form.LastOutcome(), RunOutcome::kFinished) << log;
  // Creation, copy and count each write their own entry, with the newline shown as \x0A.
  for (const char* what : {"the table is not created", "its rows are not copied", "its rows are not counted"}) {
    EXPECT_TRUE(
        r.LogHas(std::string("QARNETH Error: the name of table LINE\\x0ABREAK holds a control character; ") + what))
        << what << "\n"
        << log;
  }
  // The ordinary table is still copied and verified beside the refused one.
  EXPECT_TRUE(r.LogHas("T1                             OK                                        2            2 "))
      << log;
  EXPECT_FALSE(r.LogHas("Copied")) << log;
}

}  // namespace
}  // namespace app
