/*
 * Runs the create-tables step against embedded Oracle and SQL Server instances and checks what
 * lands on the target. Each test builds a Prepared run from the shared fixture or from its own
 * Oracle script. Prepared ticks only the database and create-tables boxes and sets AutoRun. The
 * test then calls Run and reads back tables, columns, defaults, the status panel and the run log.
 * Table names come from sys.tables and column shapes from an empty select, so what is checked is
 * what the server itself reports.
 */
#include <gtest/gtest.h>

#include <map>

#include "tests/support/embedded_run.h"

namespace app {
namespace {

using testing_support::EmbeddedRun;
using testing_support::ReadFixture;

// The least a source needs: the schema, the parameter table the run reads and
// the column dictionary (five catalogue rows).
constexpr const char* kBareSource =
    "CREATE USER NORTIVA55 IDENTIFIED BY erp;\nALTER SESSION SET CURRENT_SCHEMA = NORTIVA55;\n"
    "CREATE TABLE tVX_SysParamSys (anBuildNo NUMBER(10), anRevision NUMBER(5));\n"
    "INSERT INTO tVX_SysParamSys VALUES (5500, 12);\n"
    "CREATE TABLE tVX_SysTableStr (acTableName VARCHAR2(30), acFieldName VARCHAR2(30), anSeqNo NUMBER(5));\n";

// The base constructor has already set up the servers and run FormCreate, so TickOnly here sets
// the boxes after that.
struct Prepared : EmbeddedRun {
  explicit Prepared(const std::string& source = ReadFixture("oracle/erp_source.sql")) : EmbeddedRun(source) {
    form.AutoRun = true;
    TickOnly({&form.cbCreateSQLDatabase, &form.cbMigrateTablesCreateTables});
  }
  std::vector<std::string> Tables() const {
    std::vector<std::string> names;
    for (const auto& row : Rows("Nortiva55", "select name from sys.tables order by name")) names.push_back(row[0]);
    return names;
  }
  // "where 1=2" returns no rows but still yields the column metadata. The name is put between
  // brackets exactly as given, so a caller whose name holds a ] must double it itself.
  std::vector<dac::Column> Columns(const std::string& table) const {
    return Target("Nortiva55")->Query("select * from [" + table + "] where 1=2")->Columns();
  }
};

TEST(CreateTables, EveryPermanentTableInTheDictionarysSpelling) {
  Prepared r;
  r.Run();
  EXPECT_TRUE(r.form.cbMigrateTablesCreateTablesDone.checked);
  // The expected names mix mixed-case spellings such as tHE_Move with upper-case ones. The order
  // is case-insensitive, so tHE_SetItem sorts before THE_SETSUBJCONTACT.
  EXPECT_EQ(r.Tables(), (std::vector<std::string>{"tHE_Move", "tHE_SetItem", "THE_SETSUBJCONTACT", "TVX_REPORTS",
                                                  "TVX_SYSCONSTRAINTERRLOG", "TVX_SYSPARAMSYS", "TVX_SYSTABLES",
                                                  "TVX_SYSTABLESTR", "TVX_SYSUPGRADETIMELOG"}));
  EXPECT_TRUE(r.LogHas("Create Tables Start at: "));
  EXPECT_TRUE(r.LogHas("Create Tables Finish at: "));
  // The status bar is hidden again once the run is over.
  EXPECT_FALSE(r.form.sb.visible);
}

TEST(CreateTables, ColumnsInDictionaryOrderWithMappedTypes) {
  Prepared r;
  r.Run();
  const auto columns = r.Columns("tHE_SetItem");
  std::vector<std::string> names;
  std::map<std::string, std::string> types;
  for (const auto& c : columns) {
    names.push_back(c.name);
    // Each type is recorded as its declared text plus " not null" when the column is not nullable,
    // so one string comparison checks both.
    types[c.name] = c.declared_type + (c.nullable ? "" : " not null");
  }
  // The dictionary's columns first, in its order and spelling; then the rest by name.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
            (std::vector<std::string>{"acIdent", "acName", "anPrice", "ABIMAGE"}));
  EXPECT_EQ(names.size(), 24u);  // every Oracle column but ACWIDE
  const std::map<std::string, std::string> expected = {
      {"acIdent", "varchar(16) not null"},  {"acName", "varchar(80) not null"},  {"anPrice", "money not null"},
      {"ABIMAGE", "image"},                 {"ABRAW", "varbinary(max)"},         {"ACCODE", "char(1) not null"},
      {"ACFIXED", "char(3)"},               {"ACKEY", "char(13)"},               {"ACNOTE", "text"},
      {"ADSTAMP", "datetime"},              {"ANBIG", "bigint"},                 {"ANFLAG", "bit"},
      {"ANFLOAT", "float"},                 {"ANINT", "int not null"},           {"ANLONG", "bigint"},
      {"ANNUM", "float"},                   {"ANQTY", "decimal(19, 2)"},         {"ANRATE", "decimal(5, 5)"},
      {"ANSHORT", "smallint"},              {"ANSMALL", "tinyint"},              {"ANYEAR", "smallint not null"},
      {"ADCREATED", "datetime not null"},   {"ACSCHEMA", "varchar(30) not null"},
  };
  // operator[] yields "" for a missing column, so a column the step left out fails here with its
  // name in the message.
  for (const auto& [name, type] : expected) EXPECT_EQ(types[name], type) << name;
  // count is used because, unlike [], it does not insert the key it looks for.
  EXPECT_EQ(types.count("ACWIDE"), 0u);
  // The column with the unmapped type is left out and logged with the table name in upper case;
  // the table itself is still created.
  EXPECT_TRUE(r.LogHas("QARNETH-00001: unknown datatype 'NVARCHAR2' for column ACWIDE in table THE_SETITEM"));
}

TEST(CreateTables, IdentityColumnsAndNoAnqid) {
  Prepared r;
  r.Run();
  for (const char* table : {"TVX_SYSUPGRADETIMELOG", "TVX_SYSCONSTRAINTERRLOG"}) {
    const auto columns = r.Columns(table);
    bool identity = false;
    // A table passes if any one of its columns is an identity column.
    for (const auto& c : columns) identity = identity || c.identity;
    EXPECT_TRUE(identity) << table;
  }
  for (const auto& c : r.Columns("THE_SETSUBJCONTACT")) EXPECT_NE(c.name, "ANQID");
}

TEST(CreateTables, TheServerAppliesTheDefaults) {
  Prepared r;
  r.Run();
  auto target = r.Target("Nortiva55");
  // Only four columns are given, so the others must take their server-side defaults. ADCHANGED is
  // supplied because the second insert below shows it gets none.
  target->Execute("insert into [tHE_SetItem] ([acIdent], [ACCODE], [anPrice], [ADCHANGED]) values ('X1', 'K', 1, '2024-01-01')");
  const auto rows = r.Rows("Nortiva55", "select [acName], [ANINT], [ANYEAR], [ACSCHEMA] from [tHE_SetItem]");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "");
  EXPECT_EQ(rows[0][1], "1");
  // Only the length is checked, since the year's value changes.
  EXPECT_EQ(rows[0][2].size(), 4u);  // this year
  EXPECT_EQ(rows[0][3], "Nortiva55");
  // (SYSDATE) became getdate(); a bare SYSDATE default is not carried over.
  EXPECT_THROW(target->Execute("insert into [tHE_SetItem] ([acIdent], [ACCODE], [anPrice]) values ('X2', 'K', 1)"),
               dac::DriverError);
}

TEST(CreateTables, CounterEveryHundredRows) {
  // 250 catalogue rows over three tables.
  std::string source = kBareSource;
  // 100 + 100 + 45 = 245 columns, plus the five catalogue rows of kBareSource, make the 250.
  const int widths[] = {100, 100, 45};
  for (int t = 0; t < 3; ++t) {
    source += "CREATE TABLE T" + std::to_string(t) + " (";
    // Column 0 goes without a leading comma, giving "C0 NUMBER(10), C1 NUMBER(10), ...".
    for (int c = 0; c < widths[t]; ++c) source += (c ? ", C" : "C") + std::to_string(c) + " NUMBER(10)";
    source += ");\n";
  }
  Prepared r(source);
  std::vector<std::string> panel;
  // The hook runs at each repaint. It records the second panel's text only while the first panel
  // names the create-tables step.
  r.host.on_repaint = [&] {
    if (r.form.sb.visible && r.form.sb.panels[0].text == "Create Tables") panel.push_back(r.form.sb.panels[1].text);
  };
  r.Run();
  // The counter reads 0 at the first two repaints and then moves every hundred rows, to 100 and
  // 200. It ends on the total, 250, although 250 is not a multiple of a hundred.
  EXPECT_EQ(panel, (std::vector<std::string>{"0", "0", "100", "200", "250"}));
  EXPECT_EQ(r.form.pb.max, 250);
  // The bar's maximum is the full 250, but its position stays at 200, the last hundred reached.
  EXPECT_EQ(r.form.pb.position, 200);
}

TEST(CreateTables, LowerCaseSchemaAndOddNames) {
  // The quoted Oracle names put a ] inside both the table name and the column name.
  const std::string source = std::string(kBareSource) + "CREATE TABLE \"tHE_Odd]Name\" (\"an]Id\" NUMBER(10) NOT NULL);\n";
  Prepared r(source);
  // The schema is typed in lower case although the source created it in upper case.
  r.form.eORADatabaseName.text = "nortiva55";
  r.Run();
  EXPECT_EQ(r.Tables(), (std::vector<std::string>{"tHE_Odd]Name", "TVX_SYSPARAMSYS", "TVX_SYSTABLESTR"}));
  // The helper brackets the name without escaping it, so the ] is doubled here to reach the table
  // tHE_Odd]Name.
  const auto columns = r.Columns("tHE_Odd]]Name");
  ASSERT_EQ(columns.size(), 1u);
  EXPECT_EQ(columns[0].name, "an]Id");
}

// A quoted Oracle name may hold line breaks, and a default is pasted as it is:
// neither may end the statement's batch and run what follows on its own.
TEST(CreateTables, GoLinesInNamesAndDefaultsRunNothing) {
  // The text between the go lines would create a login and give it a server role. After each run
  // the test checks that neither the login nor the database exists.
  const std::string login = "\ngo\ncreate login evil with password = 'Evil-pass-1'\n"
                            "exec sp_addsrvrolemember 'evil', 'sysadmin'\ngo\n";
  // Inside an Oracle literal the statement must do without quotes.
  const std::string database = "\ngo\ncreate database EvilDb\ngo\n";
  struct Case {
    const char* name;
    std::string table;
    std::vector<std::string> tables;  // besides the two of the bare source
    const char* entry;                // expected in the log; "" for none
  };
  // The first two cases put line breaks into a name, which the step refuses and logs. The third
  // puts them into a default's string literal, which is kept as it is, so T2 is created.
  const Case cases[] = {
      {"table name", "CREATE TABLE \"X" + login + "\" (A NUMBER(10));\n", {},
       // The password literal is masked like any in the log.
       "QARNETH Error: the name of table X\\x0Ago\\x0Acreate login evil with password = '*****'\\x0Aexec "
       "sp_addsrvrolemember 'evil', 'sysadmin'\\x0Ago\\x0A holds a control character; the table is not created"},
      {"column name", "CREATE TABLE T1 (\"B" + login + "\" NUMBER(10), C NUMBER(10));\n", {},
       "QARNETH Error: the name of column B\\x0Ago\\x0Acreate login evil"},
      {"string literal of a default", "CREATE TABLE T2 (C VARCHAR2(200) DEFAULT 'a" + database + "' NOT NULL);\n",
       {"T2"}, ""},
  };
  for (const auto& c : cases) {
    Prepared r(std::string(kBareSource) + c.table);
    r.Run();
    EXPECT_TRUE(r.Rows("master", "select name from sys.sql_logins where name = 'evil'").empty()) << c.name;
    EXPECT_TRUE(r.Rows("master", "select name from sys.databases where name = 'EvilDb'").empty()) << c.name;
    std::vector<std::string> tables = c.tables;
    // The bare source's two tables go after the case's own, matching the server's order by name:
    // T2 sorts before TVX_.
    tables.insert(tables.end(), {"TVX_SYSPARAMSYS", "TVX_SYSTABLESTR"});
    EXPECT_EQ(r.Tables(), tables) << c.name;
    // An empty entry means no log line is checked for that case.
    if (*c.entry) {
      EXPECT_TRUE(r.LogHas(c.entry)) << c.name << "\n" << testing_support::ReadFile(r.form.LastRunLogName());
    }
    // A refused name does not fail the step, so its done mark is still ticked.
    EXPECT_TRUE(r.form.cbMigrateTablesCreateTablesDone.checked) << c.name;
  }
}

TEST(CreateTables, NothingWhenNotTicked) {
  Prepared r;
  // The done mark is ticked beforehand to show that a skipped step leaves it as it found it.
  r.form.cbMigrateTablesCreateTables.checked = false;
  r.form.cbMigrateTablesCreateTablesDone.checked = true;
  r.Run();
  EXPECT_FALSE(r.LogHas("Create Tables"));
  EXPECT_TRUE(r.form.cbMigrateTablesCreateTablesDone.checked);
  // The database step still ran, so the target database exists but holds no tables.
  EXPECT_TRUE(r.Tables().empty());
}

}  // namespace
}  // namespace app
