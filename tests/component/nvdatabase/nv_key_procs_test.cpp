// Key changes carried through the ERP database: the probe for the key
// function, the key map of a table, and the key procedures with their
// context calls, read back from what the fixture's procedures record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component/nvdatabase/nv_database.h"
#include "component/nvdatabase/nv_dataset.h"
#include "component/nvdatabase/nv_write_conventions.h"
#include "dac/database_error.h"
#include "dac/driver.h"
#include "tests/component/nvdatabase/erp_write_fixture.h"

namespace nvdatabase::testing {
namespace {

using Lines = std::vector<std::string>;

// Tests posts that change key fields on the ERP write fixture, and the key procedures they run.
// Subjects and Items open datasets with BaseTable set; Subjects can also turn on generated write
// SQL with its own SQLUpdate. The database probes the server once and keeps the result in
// KeyFunctionState, and each dataset builds its key map, KeyProcs, from fVX_GetPksFieldsAndProc on
// its first post. ProcCalls reads back the calls the fixture's procedures record, and ServerRows
// shows whether dependent tables followed a rename.
class KeyProcsTest : public ErpWriteTest {
 protected:
  TnvDataset& Subjects(bool generate = false) {
    TnvDataset& q = OpenDataset("select anQId, acSubject, acName, anUserChg, adTimeChg from tHE_SetSubj");
    q.BaseTable = "tHE_SetSubj";
    if (generate) {
      q.Tag = kTagGenerateWriteSQL;
      q.SQLUpdate = "update tHE_SetSubj set acName = :acName where acSubject = :OLD_acSubject";
    }
    return q;
  }
  TnvDataset& Items() {
    TnvDataset& q = OpenDataset("select acIdent, acCode, acClassif, acName from tHE_SetItem");
    q.BaseTable = "tHE_SetItem";
    return q;
  }
  static void Change(TnvDataset& q, const std::string& field, const std::string& value) {
    q.FieldByName(field).SetAsString(value);
  }
};

// With the older product version the state ends at 1, with no Object_ID probe, no key queries and
// no map. With the embedded server's version it ends at 2, with one probe and two key queries, one
// per dataset, because the third post reuses first's map. The version query runs once in both
// cases.
TEST_F(KeyProcsTest, TheServerIsProbedOncePerDatabaseAndTheMapBuiltOncePerDataset) {
  struct Case {
    const char* product_version;  // empty: the embedded server's own (15)
    std::uint8_t state;
    std::size_t key_queries;
  };
  const Case cases[] = {{"8.00.2039", 1, 0}, {"", 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product_version);
    talk_->product_version = c.product_version;
    // Resetting the state makes the database probe again for this case.
    db_->KeyFunctionState = 0;
    talk_->statements.clear();
    TnvDataset& first = Items();
    TnvDataset& second = Items();
    for (TnvDataset* q : {&first, &second, &first}) {
      q->Edit();
      // The statement count in the name gives each post a different value.
      Change(*q, "acName", "Bolt " + std::to_string(talk_->statements.size()));
      q->Post();
    }
    EXPECT_EQ(db_->KeyFunctionState, c.state);
    EXPECT_EQ(talk_->Count("serverproperty('ProductVersion')"), 1u);
    EXPECT_EQ(talk_->Count("Object_ID('fVX_GetPksFieldsAndProc')"), c.state == 2 ? 1u : 0u);
    EXPECT_EQ(talk_->Count("from fVX_GetPksFieldsAndProc('tHE_SetItem')"), c.key_queries);
    EXPECT_EQ(first.KeyProcs() != nullptr, c.state == 2);
  }
}

// No procedure runs, so tHE_MoveItem keeps the old ident BOLT.
TEST_F(KeyProcsTest, AnOldServerRunsNoKeyProcedures) {
  talk_->product_version = "8.00.2039";
  TnvDataset& q = Items();
  q.Edit();
  Change(q, "acIdent", "BOLT2");
  q.Post();
  EXPECT_EQ(q.KeyProcs(), nullptr);
  EXPECT_EQ(ProcCalls(), Lines{});
  EXPECT_EQ(ServerRows("select acIdent from tHE_MoveItem order by anNo"), (Lines{"BOLT", "BOLT"}));
}

// A post without any change still builds the map. It lists each key field in upper case with its
// procedure, and NULL where a field has none.
TEST_F(KeyProcsTest, TheKeyMapListsTheTablesKeyFieldsInUpperCase) {
  TnvDataset& q = Items();
  q.Edit();
  q.Post();
  ASSERT_NE(q.KeyProcs(), nullptr);
  Lines entries;
  for (const TnvKeyProc& e : q.KeyProcs()->Entries()) entries.push_back(e.field + "=" + e.proc);
  EXPECT_EQ(entries, (Lines{"ACIDENT=PHE_SETITEM_01", "ACCODE=PHE_SETITEM_01", "ACCLASSIF=NULL"}));
}

// The context is opened (2,1), then the subject procedure runs, then the worker procedure is
// chained with the same old>new pair, then the context is closed (2,0). Every referencing table
// ends up renamed.
TEST_F(KeyProcsTest, ASubjectKeyChangeRunsInContextAndRenamesTheWorkerToo) {
  TnvDataset& q = Subjects();
  GoTo(q, "acSubject", "JNOVAK");
  q.Edit();
  Change(q, "acSubject", "JNOVAK2");
  q.Post();
  EXPECT_EQ(ProcCalls(), (Lines{"pVX_SysSetConInfoRC 2,1 1", "PHE_SETSUBJ_01 JNOVAK>JNOVAK2 1",
                                "PHR_PRSN_01 JNOVAK>JNOVAK2 1", "pVX_SysSetConInfoRC 2,0 0"}));
  EXPECT_EQ(ServerRows("select acWorker, acSubject from tHR_Prsn"), Lines{"JNOVAK2|JNOVAK2"});
  EXPECT_EQ(ServerRows("select distinct acWorker from tHR_PrsnAbsence"), Lines{"JNOVAK2"});
  EXPECT_EQ(ServerRows("select acReceiver, acIssuer from tHE_Move order by anNo"),
            (Lines{"ACME|JNOVAK2", "JNOVAK2|ACME", "ACME|ACME"}));
}

// The added acName key has no procedure and comes later, yet the chained worker call still carries
// acSubject's JNOVAK>JNOVAK2, not acName's values.
TEST_F(KeyProcsTest, TheWorkerKeyOfTheChainedCallIsTheSubjectProceduresOwnField) {
  // A second key field without a procedure, listed after the subject's key.
  Run("insert into tVX_PksFields (acTable, anOrder, acFieldName, acProcName) values ('tHE_SetSubj', 2, 'acName', null)");
  TnvDataset& q = Subjects();
  GoTo(q, "acSubject", "JNOVAK");
  q.Edit();
  Change(q, "acSubject", "JNOVAK2");
  Change(q, "acName", "Jana Novak-Kos");
  q.Post();
  EXPECT_EQ(ProcCalls().at(2), "PHR_PRSN_01 JNOVAK>JNOVAK2 1");
  EXPECT_EQ(ServerRows("select acWorker from tHR_Prsn"), Lines{"JNOVAK2"});
}

// The generated update sets only the non-key change plus anUserChg and adTimeChg, and still finds
// the row by OLD_acSubject. The rename itself comes from the procedure and reaches tHE_Move.
TEST_F(KeyProcsTest, AGeneratedUpdateLeavesTheChangedKeyToItsProcedure) {
  TnvDataset& q = Subjects(true);
  GoTo(q, "acSubject", "ACME");
  q.Edit();
  Change(q, "acSubject", "ACME2");
  Change(q, "acName", "Acme Ltd");
  q.Post();
  EXPECT_EQ(q.SQLUpdate.Text(),
            "update tHE_SetSubj set acName=:acName,anUserChg=7,adTimeChg=GetDate() where acSubject = "
            ":OLD_acSubject\r\n");
  EXPECT_EQ(ServerRows("select acSubject, acName, anUserChg from tHE_SetSubj where acName = 'Acme Ltd'"),
            Lines{"ACME2|Acme Ltd|7"});
  EXPECT_EQ(ServerRows("select count(*) from tHE_Move where acReceiver = 'ACME2'"), Lines{"2"});
}

// Renaming to the existing JNOVAK makes the procedure fail, so Post raises DriverError and the
// dataset stays in dsEdit. With AutoTransactOnPost the recorded calls and the context row roll
// back with the post. Without it the context is still closed, leaving anValue 0. Cancel and the
// name reset prepare the next iteration.
TEST_F(KeyProcsTest, AFailedKeyProcedureClosesTheContextAndFailsThePost) {
  for (const bool auto_transact : {true, false}) {
    SCOPED_TRACE(auto_transact ? "AutoTransactOnPost" : "no transaction");
    Run("delete from tVX_ProcCalls");
    TnvDataset& q = Subjects(true);
    q.AutoTransactOnPost = auto_transact;
    GoTo(q, "acSubject", "ACME");
    q.Edit();
    Change(q, "acSubject", "JNOVAK");  // taken: the procedure's rename is refused
    Change(q, "acName", "Acme Ltd");
    EXPECT_THROW(q.Post(), dac::DriverError);
    EXPECT_EQ(q.State(), dac::DataSetState::dsEdit);
    if (auto_transact) {
      // The procedures ran in the post's transaction, and went with it.
      EXPECT_EQ(ProcCalls(), Lines{});
      EXPECT_EQ(ServerRows("select acName from tHE_SetSubj where acSubject = 'ACME'"), Lines{"Acme Trading"});
    } else {
      EXPECT_EQ(ProcCalls(), (Lines{"pVX_SysSetConInfoRC 2,1 1", "PHE_SETSUBJ_01 ACME>JNOVAK 1",
                                    "pVX_SysSetConInfoRC 2,0 0"}));
    }
    EXPECT_EQ(ServerRows("select anValue from tVX_SysConInfo"), auto_transact ? Lines{} : Lines{"0"});
    q.Cancel();
    Run("update tHE_SetSubj set acName = 'Acme Trading' where acSubject = 'ACME'");
  }
}

// Fields sharing one procedure go into a single call, joined by ';'. An unchanged field of the
// group is passed as old>old, as in B-02>B-02.
TEST_F(KeyProcsTest, KeyFieldsOfOneProcedureGoToOneCallTogether) {
  struct Case {
    const char* ident;
    const char* code;
    const char* call;
    const char* move_items;
  };
  const Case cases[] = {
      {"BOLT2", "B-02", "pHE_SetItem_01 BOLT>BOLT2;B-01>B-02 NULL", "BOLT2|B-02"},
      {"BOLT3", "B-02", "pHE_SetItem_01 BOLT2>BOLT3;B-02>B-02 NULL", "BOLT3|B-02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Only the proc calls are cleared, so the second case starts from the first case's renamed
    // BOLT2 and B-02.
    Run("delete from tVX_ProcCalls");
    TnvDataset& q = Items();
    q.Edit();
    Change(q, "acIdent", c.ident);
    Change(q, "acCode", c.code);
    q.Post();
    EXPECT_EQ(ProcCalls(), Lines{c.call});
    EXPECT_EQ(ServerRows("select distinct acIdent + '|' + acCode from tHE_MoveItem"), Lines{c.move_items});
  }
}

// A post that only changes the key empties the generated SQLUpdate and the platform writes the
// row. The next post generates the update again with its OLD_acIdent where clause.
TEST_F(KeyProcsTest, AKeyChangeAloneIsWrittenByThePlatformAndTheNextUpdateKeepsItsWhere) {
  TnvDataset& q = Items();
  q.Tag = kTagGenerateWriteSQL;
  q.SQLUpdate = "update tHE_SetItem set acName = :acName where acIdent = :OLD_acIdent";
  q.Edit();
  Change(q, "acIdent", "BOLT2");
  q.Post();
  EXPECT_TRUE(q.SQLUpdate.Empty());
  q.Edit();
  Change(q, "acName", "Bolt M10");
  q.Post();
  EXPECT_EQ(q.SQLUpdate.Text(), "update tHE_SetItem set acName=:acName where acIdent = :OLD_acIdent\r\n");
  EXPECT_EQ(ServerRows("select acIdent, acName from tHE_SetItem"), Lines{"BOLT2|Bolt M10"});
  EXPECT_EQ(ServerRows("select distinct acIdent from tHE_MoveItem"), Lines{"BOLT2"});
}

// The quote stays part of the table name inside the key query's literal, so the map exists but is
// empty and the name update is still written.
TEST_F(KeyProcsTest, AQuoteInTheBaseTableStaysInsideTheKeyQuerysText) {
  TnvDataset& q = Items();
  q.BaseTable = "tHE_SetItem') union select 'ACNAME', 'PHE_COSTDRV_01' --";
  q.Edit();
  Change(q, "acName", "Bolt M10");
  q.Post();
  ASSERT_NE(q.KeyProcs(), nullptr);
  EXPECT_TRUE(q.KeyProcs()->Empty());
  EXPECT_EQ(ServerRows("select acName from tHE_SetItem"), Lines{"Bolt M10"});
}

// The dataset lacks the key field acSubject, so Post raises DatabaseError and nothing is written.
TEST_F(KeyProcsTest, AKeyFieldMissingFromTheDatasetFailsThePost) {
  TnvDataset& q = OpenDataset("select anQId, acName from tHE_SetSubj");
  q.BaseTable = "tHE_SetSubj";
  q.Edit();
  Change(q, "acName", "renamed");
  EXPECT_THROW(q.Post(), dac::DatabaseError);
  EXPECT_EQ(ServerRows("select count(*) from tHE_SetSubj where acName = 'renamed'"), Lines{"0"});
}

// The default database, Plain, lacks the ERP objects. The procedures still run through db_, where
// Items is opened, and the default is set back to db_ at the end.
TEST_F(KeyProcsTest, KeyProceduresRunInTheDatasetsOwnDatabase) {
  // The default database is one without the ERP's objects.
  auto plain = MakeDatabase("Plain");
  plain->Connect();
  SetDefaultDatabase(plain.get());
  TnvDataset& q = Items();
  q.Edit();
  Change(q, "acIdent", "BOLT2");
  q.Post();
  EXPECT_EQ(ProcCalls(), Lines{"pHE_SetItem_01 BOLT>BOLT2;B-01>B-01 NULL"});
  SetDefaultDatabase(db_.get());
}

}  // namespace
}  // namespace nvdatabase::testing
