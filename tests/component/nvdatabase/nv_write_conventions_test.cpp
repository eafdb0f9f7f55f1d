// The statements TnvDataset generates for the ERP's audit columns, and the
// identity read back after an insert, against the embedded SQL Server.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "component/nvdatabase/nv_dataset.h"
#include "component/nvdatabase/nv_write_conventions.h"
#include "tests/component/nvdatabase/erp_write_fixture.h"

namespace nvdatabase::testing {
namespace {

class WriteConventionsTest : public ErpWriteTest {
 protected:
  void SetUp() override {
    ErpWriteTest::SetUp();
    Run("create table tWC_Audit (acName varchar(30) null, anUserIns int null, adTimeIns datetime null, "
        "anUserChg int null, adTimeChg datetime null)");
    Run("insert into tWC_Audit (acName) values ('old')");
    Run("create table tWC_Plain (acName varchar(30) null, acNote varchar(30) null)");
    Run("insert into tWC_Plain (acName, acNote) values ('old', 'note')");
  }

  // A dataset over `sql` that generates its statements for `table`.
  TnvDataset& Generating(const std::string& sql, const std::string& table) {
    TnvDataset& q = OpenDataset(sql);
    q.Tag = kTagGenerateWriteSQL;
    q.BaseTable = table;
    q.SQLUpdate = "update " + table + " set acName = :acName where acName = :OLD_acName";
    return q;
  }
};

TEST_F(WriteConventionsTest, GeneratedStatementsCarryTheAuditColumnsAndTheChangedFields) {
  struct Case {
    const char* name;
    const char* sql;
    const char* table;
    bool insert;  // else an edit of the one row
    std::function<void(TnvDataset&)> change;
    const char* statement;  // SQLInsert or SQLUpdate after the post
    const char* server_row;
  };
  const auto set_name = [](TnvDataset& q) { q.FieldByName("acName").SetAsString("new"); };
  const Case cases[] = {
      {"insert with audit columns", "select acName, anUserIns, adTimeIns, anUserChg, adTimeChg from tWC_Audit",
       "tWC_Audit", true, set_name,
       "insert into tWC_Audit(acName,anUserIns,adTimeIns,anUserChg,adTimeChg) "
       "values(:acName,7,GetDate(),7,GetDate())\r\n",
       "new|7|set|7|set"},
      {"insert with one audit column", "select acName, anUserIns from tWC_Audit", "tWC_Audit", true, set_name,
       "insert into tWC_Audit(acName,anUserIns) values(:acName,7)\r\n", "new|7|NULL|NULL|NULL"},
      {"edit with audit columns", "select acName, anUserIns, adTimeIns, anUserChg, adTimeChg from tWC_Audit",
       "tWC_Audit", false, set_name,
       "update tWC_Audit set acName=:acName,anUserChg=7,adTimeChg=GetDate() where acName = :OLD_acName\r\n",
       "new|NULL|NULL|7|set"},
      {"edit without change or audit column: every field", "select acName, acNote from tWC_Plain", "tWC_Plain",
       false, [](TnvDataset&) {}, "update tWC_Plain set acName=:acName,acNote=:acNote where acName = :OLD_acName\r\n",
       "old|note"},
      {"read-only field with Tag 1 written, Tag 17 not", "select acName, acNote from tWC_Plain", "tWC_Plain", true,
       [](TnvDataset& q) {
         q.FieldByName("acName").SetAsString("new");
         q.FieldByName("acNote").SetAsString("kept out");
         q.FieldByName("acName").ReadOnly = true;
         q.FieldByName("acName").Tag = kFieldTagWriteReadOnly;
         q.FieldByName("acNote").ReadOnly = true;
         q.FieldByName("acNote").Tag = kFieldTagWriteReadOnly | kFieldTagNeverWrite;
       },
       "insert into tWC_Plain(acName) values(:acName)\r\n", "new|NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TnvDataset& q = Generating(c.sql, c.table);
    if (c.insert) {
      Run(std::string("delete from ") + c.table);
      q.Insert();
    } else {
      q.Edit();
    }
    c.change(q);
    q.Post();
    EXPECT_EQ((c.insert ? q.SQLInsert : q.SQLUpdate).Text(), c.statement);
    const std::string columns = c.table == std::string("tWC_Audit")
                                    ? "acName, convert(varchar(10), anUserIns), case when adTimeIns is null then "
                                      "'NULL' else 'set' end, convert(varchar(10), anUserChg), case when adTimeChg "
                                      "is null then 'NULL' else 'set' end"
                                    : "acName, acNote";
    EXPECT_EQ(ServerRows("select " + columns + " from " + c.table), std::vector<std::string>{c.server_row});
    Run("delete from tWC_Audit");
    Run("insert into tWC_Audit (acName) values ('old')");
    Run("delete from tWC_Plain");
    Run("insert into tWC_Plain (acName, acNote) values ('old', 'note')");
  }
}

TEST_F(WriteConventionsTest, WithoutAFieldToWriteTheStatementsAreEmptyAndThePlatformWrites) {
  TnvDataset& q = Generating("select acName from tWC_Plain", "tWC_Plain");
  q.FieldByName("acName").Tag = kFieldTagNeverWrite;
  q.Edit();
  q.FieldByName("acName").SetAsString("edited");
  q.Post();
  EXPECT_TRUE(q.SQLUpdate.Empty());
  q.Insert();
  q.FieldByName("acName").SetAsString("inserted");
  q.Post();
  EXPECT_TRUE(q.SQLInsert.Empty());
  EXPECT_EQ(ServerRows("select acName from tWC_Plain order by acName"),
            (std::vector<std::string>{"edited", "inserted"}));
}

TEST_F(WriteConventionsTest, TheInsertedIdentityLetsAnEditUpdateTheNewRow) {
  TnvDataset& q = OpenDataset("select anQId, acSubject, acName from tHE_SetSubj");
  q.Tag = kTagGenerateWriteSQL;
  q.BaseTable = "tHE_SetSubj";
  q.SQLUpdate = "update tHE_SetSubj set acName = :acName where anQId = :OLD_anQId";
  q.Insert();
  q.FieldByName("acSubject").SetAsString("NEWCO");
  q.FieldByName("acName").SetAsString("New Co");
  q.Post();
  EXPECT_EQ(q.FieldByName("anQId").AsInteger(), 3);
  q.Edit();
  q.FieldByName("acName").SetAsString("New Company");
  q.Post();
  EXPECT_EQ(ServerRows("select anQId, acName from tHE_SetSubj where acSubject = 'NEWCO'"),
            std::vector<std::string>{"3|New Company"});
}

TEST_F(WriteConventionsTest, TheIdentityIsReadInTheSessionThatInserted) {
  // Another session of the same server as DefaultDatabase, which made an
  // identity of its own: the dataset's insert must not take that one.
  auto other = MakeDatabase("Erp");
  other->Connect();
  other->ExecSQL("insert into tVX_ProcCalls (acProc) values ('other session')");
  SetDefaultDatabase(other.get());
  TnvDataset& q = OpenDataset("select anQId, acSubject from tHE_SetSubj");
  q.Insert();
  q.FieldByName("acSubject").SetAsString("NEWCO");
  q.Post();
  EXPECT_EQ(q.FieldByName("anQId").AsString(), "3");
  SetDefaultDatabase(db_.get());
}

TEST_F(WriteConventionsTest, WithoutAnIdentityTheFieldStaysNull) {
  Run("create table tWC_NoIdentity (anQId int null, acName varchar(30) null)");
  TnvDataset& q = OpenDataset("select anQId, acName from tWC_NoIdentity");
  q.Insert();
  q.FieldByName("acName").SetAsString("x");
  q.Post();
  EXPECT_TRUE(q.FieldByName("anQId").IsNull());
}

}  // namespace
}  // namespace nvdatabase::testing
