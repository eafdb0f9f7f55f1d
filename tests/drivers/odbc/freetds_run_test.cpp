// A whole run through real drivers on both sides: the source on the
// PostgreSQL server of pg-cluster (through PostgreSQL's ODBC driver), the
// target an embedded SQL Server behind its TDS endpoint, reached through
// Debian's FreeTDS driver as a real SQL Server would be.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "drivers/odbc/odbc_driver.h"
#include "tests/drivers/odbc/pg_run.h"
#include "tests/drivers/odbc/tds_endpoint.h"

namespace app {
namespace {

using odbc::testing::OwnerSource;
using odbc::testing::SourceRows;
using odbc::testing::TdsEndpoint;
using odbc::testing::TextRows;
using odbc::testing::UsePgSource;
using testing_support::EmbeddedRun;

using Rows = std::vector<std::vector<std::string>>;

// What the fixture's source lacks for this run: texts of the ERP's code page
// beyond Latin-1 (č, ć, đ, €), LOBs past the 4096 bytes a server sends by
// default, and a table with a value the target's column cannot hold
// (NUMBER(3) over 255 into tinyint) in its second batch of 2000 rows.
void AddToSource() {
  auto c = odbc::ConnectOdbc(OwnerSource());
  c->Execute("insert into tHE_SetItem (acIdent, acName, acUM, anPrice, anQty, anVAT, anWeight, anPacking, adChanged, "
             "adTimeStamp, acNote, abPicture) values ('400', 'Čevapčići, đuveč, ćevap: 5 €', 'KOS', 5, 1, 9.5, 0.25, "
             "12, '2024-02-29 12:00:00', null, repeat('čćđ€ ', 3000), decode(repeat('00ff10ab', 2500), 'hex'))");
  c->Execute("create table tHE_Stock (acIdent varchar(16) not null primary key, anQty numeric(3) not null, "
             "acNote varchar(40))");
  c->Execute("insert into tHE_Stock select to_char(i, 'FM00000'), case when i = 2500 then 300 else i % 250 end, "
             "'čćđ€ ' || i from generate_series(1, 3000) i");
  c->Execute("analyze tHE_Stock");
}

TEST(FreeTdsRun, EveryStepFromThePostgreSqlSourceThroughFreeTdsIntoTheEndpoint) {
  odbc::RegisterOdbcDriver();
  ODBC_ASSERT_OK(odbc::testing::StoreScrambledOwnerPassword());
  ODBC_ASSERT_OK(AddToSource());
  for (bool multi_thread : {false, true}) {
    SCOPED_TRACE(multi_thread ? "seven workers" : "one thread");
    EmbeddedRun r(testing_support::kMinimalErpSource);
    for (const char* script : {"MigrateVerifyB.sql", "MigrateVerifyA.sql", "MigrateSupportObjects.sql"}) {
      std::filesystem::copy_file(std::filesystem::path(MIGRATOR_SOURCE_DIR) / "sql" / script, r.dir / script);
    }
    TdsEndpoint endpoint({}, r.servers.sqlserver_dir);
    UsePgSource(r);
    // As typed, blanks and all: the connection string goes without them, the
    // run log keeps them.
    r.form.eSQLServer.text = " 127.0.0.1 , " + std::to_string(endpoint.Port()) + " ";
    r.form.Drivers.SQLServer = "odbc";
    r.form.Drivers.SQLServerOdbcDriver = "FreeTDS";
    r.form.Drivers.SQLServerOdbcOptions = "TDS_Version=7.4";
    r.form.AutoRun = true;
    r.form.cbMultiThread.checked = multi_thread;
    r.Run();
    ASSERT_EQ(r.form.LastOutcome(), RunOutcome::kFinished) << testing_support::ReadFile(r.form.LastRunLogName());

    const std::string b = "=====================";
    const std::string oracle = "ORACLE connect as NORTIVA on " + odbc::testing::RequiredEnv("MIGRATOR_PG_SERVER") +
                               ".NORTIVA, Build: 5512 Revision: 3";
    const std::vector<std::string> expected = {
        "VORANTEX™5.5 ORACLE to MSSQL migrator - Nortiva, Build: 1",
        b, "QARNETH Process Start at: <time>", b,
        b, "Create Users Start at: <time>", b,
        b, "Create Users Finish at: <time>", b,
        oracle, "MSSQL connect as sa on " + r.form.eSQLServer.text + ".Nortiva55",
        b, "Create Tables Start at: <time>", b,
        b, "Create Tables Finish at: <time>", b,
        b, "Copy Rows Start at: <time>", b,
        // The server refused the row in the middle of the second batch; the
        // rows before it stayed.
        "THE_STOCK Copied  3000 of 3000 records",
        "[FreeTDS][SQL Server]Arithmetic overflow error for data type tinyint, value = 300.",
        "",
        b, "Copy Rows Finish at: <time>", b,
        b, "Verify Start at: <time>", b,
        b,
        "acTableName                    acStatus                       anOracleRows anTargetRows anOracleColumns anTargetColumns ",
        "------------------------------ ------------------------------ ------------ ------------ --------------- --------------- ",
        "THE_STOCK                      DIFFERENT                              3000         2499               3               3 ",
        "TVX_REPORTS                    FILTERED                                  3            2               2               2 ",
        "tVX_SysTables                  FILTERED                                  5            4               3               3 ",
        "tVX_SysTableStr                FILTERED                                  5            5               4               4 ",
        "tHE_Move                       OK                                     5000         5000               5               5 ",
        "tHE_SetItem                    OK                                        4            4              12              12 ",
        "tHE_SetSubjContact             OK                                        4            4               4               4 ",
        "TVX_SYSCONSTRAINTERRLOG        OK                                        0            0               2               2 ",
        "TVX_SYSPARAMSYS                OK                                        1            1               2               2 ",
        "TVX_SYSUPGRADETIMELOG          OK                                        2            2               3               3 ",
        b,
        b, "Verify Finish at: <time>", b,
        b, "Supporting Objects Start at: <time>", b,
        b, "Supporting Objects Finish at: <time>", b,
        b, "QARNETH Finish at: <time>", b,
    };
    EXPECT_EQ(testing_support::WithTimesMasked(r.Log()), expected);
    for (const CheckBox* done : r.DoneMarks()) EXPECT_TRUE(done->checked) << done->name;

    // The values, one by one. What no field rule touches arrives exactly.
    for (const char* query : {
             "select acKey, acDocType, adDate, anValue, acIssuer from tHE_Move order by acKey",
             "select acSubject, acUserId, acActive, acName from tHE_SetSubjContact order by acName",
             "select anBuildNo, anRevision from tVX_SysParamSys",
             "select anSeq, adStart, acStep from tVX_SysUpgradeTimeLog order by anSeq",
             "select acTableName, acFieldName, anSeqNo, acUserDef from tVX_SysTableStr order by acTableName, acFieldName",
             "select acIdent, anQty, acNote from tHE_Stock where acIdent < '02500' order by acIdent",
         }) {
      EXPECT_EQ(r.Rows("Nortiva55", query), SourceRows(query)) << query;
    }
    // Money, tinyint and datetime clamped, a short text's trailing blanks
    // dotted, datetime keeping milliseconds; č, ć, đ and € in the ERP's code page.
    EXPECT_EQ(r.Rows("Nortiva55", "select acIdent, acName, acUM, anPrice, anQty, anVAT, anWeight, anPacking, "
                                  "adChanged, adTimeStamp, abPicture from tHE_SetItem where acIdent < '400' "
                                  "order by acIdent"),
              (Rows{
                  {"100", "Bolt M6..", "PCS", "0.1234", "1000.000000", "22.00", "0.005", "100", "2020-01-15 10:30:00",
                   "2020-01-15 10:30:00.123", "NULL"},
                  {"200", "Grüner Tee — 100 g", "BOX", "922337203685477.0000", "0.000001", "9.50", "1e+300", "0",
                   "1900-01-01 00:00:00", "NULL", std::string("\0\xFF\x10", 3)},
                  {"300", " ", "   ", "-922337203685477.0000", "NULL", "NULL", "NULL", "255", "2079-06-05 00:00:00",
                   "2079-06-04 23:00:00", "NULL"},
              }));
    EXPECT_EQ(r.Rows("Nortiva55", "select acIdent, acName, acUM, anPrice, anQty, anVAT, anWeight, anPacking, "
                                  "adChanged, adTimeStamp from tHE_SetItem where acIdent = '400'"),
              (Rows{{"400", "Čevapčići, đuveč, ćevap: 5 €", "KOS", "5.0000", "1.000000", "9.50", "0.25", "12",
                     "2024-02-29 12:00:00", "NULL"}}));
    // The LOBs, read back through FreeTDS too: whole, past the 4096 bytes of
    // the server's default text size.
    const std::string lobs = "select acNote, abPicture from tHE_SetItem order by acIdent";
    const Rows source_lobs = SourceRows(lobs);
    auto through_freetds = odbc::ConnectOdbc(endpoint.Login("Nortiva55", odbc::testing::kEndpointSaPassword));
    for (const Rows& target : {r.Rows("Nortiva55", lobs), TextRows(*through_freetds, lobs)}) {
      ASSERT_EQ(target.size(), source_lobs.size());
      for (std::size_t i = 0; i < target.size(); ++i) {
        for (std::size_t k = 0; k < 2; ++k) {
          // Sizes first: a value cut short would fill the screen.
          EXPECT_EQ(target[i][k].size(), source_lobs[i][k].size()) << "row " << i << ", column " << k;
          EXPECT_TRUE(target[i][k] == source_lobs[i][k]) << "row " << i << ", column " << k;
        }
      }
    }
  }
}

}  // namespace
}  // namespace app
