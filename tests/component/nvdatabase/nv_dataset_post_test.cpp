// TnvDataset's post against the embedded SQL Server: the transaction of
// AutoTransactOnPost and AfterPostEx, suppressed statement kinds, and the key
// of the write statements when inserts are suppressed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component/nvdatabase/nv_dataset.h"
#include "dac/database_error.h"
#include "tests/component/nvdatabase/erp_write_fixture.h"

namespace nvdatabase::testing {
namespace {

using dac::StatementType;

// Posts inserts and edits through TnvDataset over tHE_SetSubj on the write fixture and checks what
// reaches the server. Subjects opens a dataset whose AfterPostEx flags are collected into
// after_post_ex_. InsertSubject inserts a row and can make the post fail after the insert has
// executed. SubjectsNamed counts matching rows on the server to show what was kept. The statements
// talk_ records are counted to see which statements were sent.
class DatasetPostTest : public ErpWriteTest {
 protected:
  // A dataset over the subjects whose AfterPostEx calls are collected.
  TnvDataset& Subjects() {
    TnvDataset& q = OpenDataset("select anQId, acSubject, acName from tHE_SetSubj");
    q.AfterPostEx = [this](dac::DataSet&, bool from_error) { after_post_ex_.push_back(from_error); };
    return q;
  }
  // Inserts a subject; the post fails after the insert reached the server
  // when `fail` is set.
  void InsertSubject(TnvDataset& q, const std::string& subject, bool fail) {
    // The failure is raised after the insert has executed, so only a surrounding transaction can
    // undo the row.
    if (fail) {
      q.AfterUpdateExecute = [](dac::DataSet&, dac::StatementTypes, dac::Params&) {
        throw dac::DatabaseError("refused after the insert");
      };
    }
    q.Insert();
    q.FieldByName("acSubject").SetAsString(subject);
    if (fail) {
      EXPECT_THROW(q.Post(), dac::DatabaseError);
    } else {
      q.Post();
    }
  }
  std::string SubjectsNamed(const std::string& subject) {
    // ServerRows returns every value as text, so counts are compared as "0" and "1".
    return ServerRows("select count(*) from tHE_SetSubj where acSubject = '" + subject + "'").at(0);
  }

  std::vector<bool> after_post_ex_;
};

// AfterPostEx gets from_error equal to the failure flag, and no transaction is left open. A failed
// post with AutoTransactOnPost leaves 0 rows, without it the insert stays, and a successful post
// commits.
TEST_F(DatasetPostTest, AutoTransactOnPostRollsBackAFailedPostAndCommitsASuccessfulOne) {
  struct Case {
    const char* subject;
    bool auto_transact;
    bool fail;
    const char* rows_on_server;
  };
  const Case cases[] = {
      {"ROLLEDBACK", true, true, "0"},
      {"KEPT", false, true, "1"},  // without the transaction the insert stays
      {"COMMITTED", true, false, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    after_post_ex_.clear();
    TnvDataset& q = Subjects();
    q.AutoTransactOnPost = c.auto_transact;
    InsertSubject(q, c.subject, c.fail);
    EXPECT_EQ(after_post_ex_, std::vector<bool>{c.fail});
    EXPECT_FALSE(db_->InTransaction());
    EXPECT_EQ(SubjectsNamed(c.subject), c.rows_on_server);
  }
}

// When the caller already started a transaction, the post neither commits nor rolls it back,
// whether it succeeds or fails. The transaction is still open afterwards, and the caller's
// Rollback removes OUTER.
TEST_F(DatasetPostTest, AnOuterTransactionIsLeftToItsOwner) {
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "failed post" : "successful post");
    after_post_ex_.clear();
    TnvDataset& q = Subjects();
    q.AutoTransactOnPost = true;
    db_->StartTransaction();
    InsertSubject(q, "OUTER", fail);
    EXPECT_EQ(after_post_ex_, std::vector<bool>{fail});
    EXPECT_TRUE(db_->InTransaction());
    db_->Rollback();
    EXPECT_EQ(SubjectsNamed("OUTER"), "0");
  }
}

// The post proceeds without a transaction, AfterPostEx reports no error and the row is kept.
TEST_F(DatasetPostTest, APostWhoseTransactionCouldNotStartIsNotReportedAsFailed) {
  talk_->refuse_transactions = true;
  TnvDataset& q = Subjects();
  q.AutoTransactOnPost = true;
  InsertSubject(q, "NOTRANS", false);
  EXPECT_EQ(after_post_ex_, std::vector<bool>{false});
  EXPECT_EQ(SubjectsNamed("NOTRANS"), "1");
}

// A suppressed insert sends neither the insert nor the identity query, so NEWCO never appears.
// Suppressing updates still lets an insert through, followed by one @@IDENTITY query. An edit
// writes nothing under update suppression, and insert suppression leaves an edit's update alone.
// In every case the dataset ends in dsBrowse, as after a completed post.
TEST_F(DatasetPostTest, ASuppressedStatementKindNeverReachesTheServer) {
  struct Case {
    const char* name;
    dac::StatementTypes suppressed;
    bool insert;  // else an edit of ACME's name
    std::size_t inserts_sent;
    std::size_t identity_queries_sent;
    std::size_t updates_sent;
    const char* server_after;  // ACME's name, or the count of NEWCO
  };
  const Case cases[] = {
      {"insert suppressed", {StatementType::stInsert}, true, 0, 0, 0, "0"},
      {"update suppressed, insert", {StatementType::stUpdate}, true, 1, 1, 0, "1"},
      {"update suppressed, edit", {StatementType::stUpdate}, false, 0, 0, 0, "Acme Trading"},
      {"insert suppressed, edit", {StatementType::stInsert}, false, 0, 0, 1, "Acme Ltd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets both server rows so that each case starts from the same data.
    Run("delete from tHE_SetSubj where acSubject = 'NEWCO'");
    Run("update tHE_SetSubj set acName = 'Acme Trading' where acSubject = 'ACME'");
    TnvDataset& q = Subjects();
    q.SuppressedStatements = c.suppressed;
    // Clearing after Open keeps only the post's statements in the counts.
    talk_->statements.clear();
    if (c.insert) {
      InsertSubject(q, "NEWCO", false);
      EXPECT_EQ(SubjectsNamed("NEWCO"), c.server_after);
    } else {
      GoTo(q, "acSubject", "ACME");
      q.Edit();
      q.FieldByName("acName").SetAsString("Acme Ltd");
      q.Post();
      EXPECT_EQ(ServerRows("select acName from tHE_SetSubj where acSubject = 'ACME'").at(0), c.server_after);
    }
    EXPECT_EQ(talk_->Count("insert"), c.inserts_sent);
    EXPECT_EQ(talk_->Count("@@IDENTITY"), c.identity_queries_sent);
    EXPECT_EQ(talk_->Count("update "), c.updates_sent);
    EXPECT_EQ(q.State(), dac::DataSetState::dsBrowse);
  }
}

// With key_columns set to acSubject, suppressing inserts makes the update find the row by
// acSubject alone. Without suppression the where clause uses the identity anQId plus the key.
TEST_F(DatasetPostTest, WithInsertsSuppressedTheKeyColumnsAloneFindTheRecord) {
  talk_->key_columns = {"acSubject"};
  struct Case {
    const char* name;
    dac::StatementTypes suppressed;
    const char* update_sent;
  };
  const Case cases[] = {
      {"narrowed", {StatementType::stInsert}, "update tHE_SetSubj set acName = ? where acSubject = ?"},
      {"identity and key", {}, "update tHE_SetSubj set acName = ? where anQId = ? and acSubject = ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.update_sent);
    TnvDataset& q = Subjects();
    q.SuppressedStatements = c.suppressed;
    GoTo(q, "acSubject", "ACME");
    q.Edit();
    q.FieldByName("acName").SetAsString(c.name);
    // Cleared after Edit so that only the posted update is counted.
    talk_->statements.clear();
    q.Post();
    EXPECT_EQ(talk_->Count(c.update_sent), 1u);
    EXPECT_EQ(ServerRows("select acName from tHE_SetSubj where acSubject = 'ACME'").at(0), c.name);
  }
}

}  // namespace
}  // namespace nvdatabase::testing
