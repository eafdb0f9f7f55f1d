/*
 * Tests MSQuery against a fake server that records each insert batch, statement and parameter
 * list, and can refuse chosen rows or statements. The fixture builds table tX with the key acKey,
 * a quantity and a note, opens the connection, and turns on QuoteNames so names reach the server
 * in brackets. Most tests open the empty target with cached updates, insert rows, then check what
 * ApplyUpdates, CancelUpdates, ReleaseRecords, Close or Post sent and left pending. The rest cover
 * error actions, event order, key-based update and delete texts, custom statement texts, trimming,
 * and calculated and lookup fields.
 */
#include "dac/ms_query.h"

#include <gtest/gtest.h>

#include "fake_server.h"
#include "platform/abort.h"

namespace dac {
namespace {

using testing::Col;
using testing::FakeDriver;
using testing::FakeServer;

// The table copy's target: "select * from T where 1=2" with cached updates.
class MSQueryTest : public ::testing::Test {
 protected:
  MSQueryTest() {
    // Marking acKey as key makes it the column that generated update and delete texts filter on,
    // as the "where [acKey] = ?" texts below show.
    auto key = Col("acKey", FieldType::ftString, 10, false);
    key.key = true;
    server.AddTable("tX", {key, Col("anQty", FieldType::ftInteger), Col("acNote", FieldType::ftString, 30)});
    connection.SetDriver(std::make_shared<FakeDriver>(server));
    connection.Open();
    query.SetConnection(&connection);
    query.Options.QuoteNames = true;
  }

  // The select returns no rows but all of tX's fields. Cached updates are on before Open, so Post
  // keeps rows in the query until ApplyUpdates.
  void OpenTarget() {
    query.SQL.SetText("select * from tX where 1=2");
    query.SetCachedUpdates(true);
    query.Open();
  }
  // With `note`, every column is written, as the row copy writes them.
  void InsertRows(int from, int to, bool note = false) {
    // Each row goes through Insert, the setters and Post. acNote is set only when note is true, so
    // by default only acKey and anQty are written.
    for (int i = from; i <= to; ++i) {
      query.Insert();
      query.FieldByName("acKey").SetAsString("k" + std::to_string(i));
      query.FieldByName("anQty").SetAsInteger(i);
      if (note) query.FieldByName("acNote").SetAsString("note " + std::to_string(i));
      query.Post();
    }
  }
  // Gives the key column of each row the server holds, in the server's order, as text.
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    for (const auto& row : server.Table("tX").rows) keys.push_back(row[0].ToText());
    return keys;
  }

  FakeServer server;
  MSConnection connection;
  MSQuery query;
};

// Three posted inserts stay in the query, counted by RecordCount, until ApplyUpdates sends them as
// one insert call. That call names only the columns that were set, leaving the note null on the
// server. A second ApplyUpdates, with nothing pending, sends no batch.
TEST_F(MSQueryTest, CachedInsertsReachTheServerOnlyOnApplyInOneBatchOfWrittenColumns) {
  OpenTarget();
  InsertRows(1, 3);
  EXPECT_TRUE(server.Table("tX").rows.empty());
  EXPECT_EQ(query.RecordCount(), 3);
  query.ApplyUpdates();
  ASSERT_EQ(server.insert_calls.size(), 1u);
  EXPECT_EQ(server.insert_calls[0].table, "[tX]");
  EXPECT_EQ(server.insert_calls[0].columns, (std::vector<std::string>{"[acKey]", "[anQty]"}));
  EXPECT_EQ(Keys(), (std::vector<std::string>{"k1", "k2", "k3"}));
  EXPECT_TRUE(server.Table("tX").rows[0][2].IsNull());  // left to the server's default
  EXPECT_FALSE(query.UpdatesPending());
  query.ApplyUpdates();
  EXPECT_EQ(server.insert_calls.size(), 1u);
}

// The server refuses k3 after k1 and k2 are stored. With skip or applied, k4 and k5 still go on.
// Retry sends k3 again and it is accepted the second time. Fail, abort or no handler stop at k3.
// Only skip, fail, abort and no handler leave updates pending.
TEST_F(MSQueryTest, RefusedRowInApplyFollowsTheUpdateErrorAction) {
  struct Case {
    const char* name;
    std::optional<UpdateAction> action;  // nothing: no handler
    bool throws;
    std::vector<std::string> stored;
    bool pending_after;
  };
  const Case cases[] = {
      {"no handler: the error reaches the caller", std::nullopt, true, {"k1", "k2"}, true},
      {"fail", UpdateAction::uaFail, true, {"k1", "k2"}, true},
      {"skip: left pending, the rest go on", UpdateAction::uaSkip, false, {"k1", "k2", "k4", "k5"}, true},
      {"retry: sent again", UpdateAction::uaRetry, false, {"k1", "k2", "k3", "k4", "k5"}, false},
      {"applied: counted as written", UpdateAction::uaApplied, false, {"k1", "k2", "k4", "k5"}, false},
      {"abort: silent", UpdateAction::uaAbort, true, {"k1", "k2"}, true},
  };
  // Each case runs twice, once with key and quantity only and once with the note too, so the
  // batch's column list must not change the outcome.
  for (const auto& [c, every_column] : [&] {
         std::vector<std::pair<Case, bool>> runs;
         for (const auto& c : cases) runs.insert(runs.end(), {{c, false}, {c, true}});
         return runs;
       }()) {
    SCOPED_TRACE(std::string(c.name) + (every_column ? ", every column written" : ""));
    // Close, cached updates off and an emptied server table reset everything the previous run
    // left.
    query.Close();
    query.SetCachedUpdates(false);
    server.Table("tX").rows.clear();
    int refusals = 0;
    // Only k3's first attempt is refused; refusals counts attempts, which is what lets a retry
    // succeed.
    server.refuse_row = [&](const Row& row) -> std::optional<std::string> {
      if (row[0] == Value("k3") && refusals++ == 0) return "Violation of PRIMARY KEY constraint 'PK_tX'.";
      return std::nullopt;
    };
    std::string seen;
    // The handler from the previous run is cleared, so the no-handler case truly has none.
    query.OnUpdateError = nullptr;
    if (c.action) {
      query.OnUpdateError = [&](DataSet& ds, const std::exception& e, UpdateKind kind, UpdateAction& action) {
        seen = ds.FieldByName("acKey").AsString() + ": " + e.what();
        EXPECT_EQ(kind, UpdateKind::ukInsert);
        action = *c.action;
      };
    }
    // A refusal during ApplyUpdates must go to OnUpdateError, never to OnPostError.
    bool post_error_called = false;
    query.OnPostError = [&](DataSet&, const std::exception&, DataAction&) { post_error_called = true; };
    OpenTarget();
    InsertRows(1, 5, every_column);
    bool threw = false;
    try {
      query.ApplyUpdates();
    } catch (const DriverError& e) {
      threw = true;
      EXPECT_EQ(c.action.value_or(UpdateAction::uaFail), UpdateAction::uaFail);
      EXPECT_EQ(e.ServerMessage(), "Violation of PRIMARY KEY constraint 'PK_tX'.");
    } catch (const platform::EAbort&) {
      threw = true;
      EXPECT_EQ(c.action, UpdateAction::uaAbort);
    }
    EXPECT_EQ(threw, c.throws);
    EXPECT_EQ(Keys(), c.stored);
    EXPECT_EQ(query.UpdatesPending(), c.pending_after);
    EXPECT_FALSE(post_error_called);
    if (c.action) {
      EXPECT_EQ(seen, "k3: Violation of PRIMARY KEY constraint 'PK_tX'.");
    }
    // The records keep their values, lent to the batch or not.
    int records = 0;
    // Every record, sent or not, must keep its values: the quantity equals the number after k, and
    // the note is "note" plus that number only when every column was written.
    for (query.First(); !query.Eof(); query.Next(), ++records) {
      const std::string n = query.FieldByName("acKey").AsString().substr(1);
      EXPECT_EQ(query.FieldByName("anQty").AsString(), n);
      EXPECT_EQ(query.FieldByName("acNote").AsString(), every_column ? "note " + n : "");
    }
    EXPECT_EQ(records, 5);
  }
}

// The delete of k2 and the edit of k1 reach the server as statements, in the order they were
// posted, and the insert of k3 as one batch. Nothing is sent before ApplyUpdates, and
// GetUpdateStatus reports the record just inserted.
TEST_F(MSQueryTest, CachedEditsAndDeletesApplyInTheOrderTheyWerePosted) {
  server.Table("tX").rows = {{Value("k1"), Value(1), Value()}, {Value("k2"), Value(2), Value()}};
  query.SQL.SetText("select * from tX");
  query.SetCachedUpdates(true);
  query.Open();
  query.Next();
  query.Delete();  // k2
  query.Edit();    // k1
  query.FieldByName("anQty").SetAsInteger(10);
  query.Post();
  InsertRows(3, 3);
  EXPECT_EQ(query.GetUpdateStatus(), UpdateStatus::usInserted);
  EXPECT_TRUE(server.statements.empty());
  query.ApplyUpdates();
  EXPECT_EQ(server.statements, (std::vector<std::string>{"delete from [tX] where [acKey] = ?",
                                                         "update [tX] set [anQty] = ? where [acKey] = ?"}));
  EXPECT_EQ(server.insert_calls.size(), 1u);
  EXPECT_FALSE(query.UpdatesPending());
}

// CancelUpdates drops the edit, the delete and both inserts without sending anything. RecordCount
// goes from 3 (2 fetched, less 1 deleted, plus 2 inserted) back to 2, with the fetched quantities.
TEST_F(MSQueryTest, CancelUpdatesPutsBackWhatTheServerGave) {
  server.Table("tX").rows = {{Value("k1"), Value(1), Value()}, {Value("k2"), Value(2), Value()}};
  query.SQL.SetText("select * from tX");
  query.SetCachedUpdates(true);
  query.Open();
  query.Edit();
  query.FieldByName("anQty").SetAsInteger(10);
  query.Post();
  query.Next();
  query.Delete();
  InsertRows(3, 4);
  EXPECT_EQ(query.RecordCount(), 3);
  query.CancelUpdates();
  EXPECT_FALSE(query.UpdatesPending());
  EXPECT_EQ(query.RecordCount(), 2);
  std::vector<std::string> seen;
  for (query.First(); !query.Eof(); query.Next()) {
    seen.push_back(query.FieldByName("acKey").AsString() + "=" + query.FieldByName("anQty").AsString());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"k1=1", "k2=2"}));
  EXPECT_TRUE(server.statements.empty());
}

// Close discards pending inserts. After reopening, nothing is pending or shown, and ApplyUpdates
// sends no batch.
TEST_F(MSQueryTest, CloseAndOpenDropTheCache) {
  OpenTarget();
  InsertRows(1, 2);
  query.Close();
  query.Open();
  EXPECT_FALSE(query.UpdatesPending());
  EXPECT_EQ(query.RecordCount(), 0);
  query.ApplyUpdates();
  EXPECT_TRUE(server.insert_calls.empty());
}

// ReleaseRecords refuses while inserts are pending or an insert is under way. After an apply and a
// Cancel it empties the query without running the select again, as the unchanged count of server
// queries shows.
TEST_F(MSQueryTest, ReleaseRecordsLetsAppliedRecordsGoWithoutANewQuery) {
  OpenTarget();
  InsertRows(1, 2, true);
  // Pending inserts, and an insert under way, would be lost.
  EXPECT_THROW(query.ReleaseRecords(), UsageError);
  query.ApplyUpdates();
  query.Insert();
  EXPECT_THROW(query.ReleaseRecords(), UsageError);
  query.Cancel();

  const std::size_t queries = server.queries.size();
  query.ReleaseRecords();
  EXPECT_EQ(server.queries.size(), queries);
  EXPECT_EQ(query.RecordCount(), 0);
  EXPECT_TRUE(query.IsEmpty());
  EXPECT_TRUE(query.Eof());
  // The next batch goes as the first did, in records that keep nothing of
  // the released ones: the note it leaves out is neither sent nor stored.
  InsertRows(3, 4);
  EXPECT_EQ(query.RecordCount(), 2);
  EXPECT_TRUE(query.FieldByName("acNote").IsNull());
  query.ApplyUpdates();
  // The second batch carries two rows and names only key and quantity, and k4's note, the fourth
  // row, stays null.
  ASSERT_EQ(server.insert_calls.size(), 2u);
  EXPECT_EQ(server.insert_calls[1].rows, 2u);
  EXPECT_EQ(server.insert_calls[1].columns, (std::vector<std::string>{"[acKey]", "[anQty]"}));
  EXPECT_EQ(Keys(), (std::vector<std::string>{"k1", "k2", "k3", "k4"}));
  EXPECT_TRUE(server.Table("tX").rows[3][2].IsNull());
}

// Without cached updates each Post writes its row at once; a refusal goes
// to OnPostError, whose action decides what the caller of Post sees.
TEST_F(MSQueryTest, RefusedPostFollowsThePostErrorAction) {
  // After one refusal, OnPostError sees daFail as the action it starts from. Fail rethrows the
  // DriverError, abort throws EAbort, and retry posts again, which the server then accepts. A
  // failed post leaves insert state; a stored row returns to browse.
  struct Case {
    DataAction action;
    int refusals;
    bool stored;
  };
  const Case cases[] = {
      {DataAction::daFail, 1, false},
      {DataAction::daAbort, 1, false},
      {DataAction::daRetry, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    query.Close();
    server.Table("tX").rows.clear();
    int refusals = c.refusals;
    // refusals counts down, so only the first c.refusals rows offered are refused.
    server.refuse_row = [&](const Row&) -> std::optional<std::string> {
      if (refusals-- > 0) return "String or binary data would be truncated.";
      return std::nullopt;
    };
    int calls = 0;
    query.OnPostError = [&](DataSet& ds, const std::exception& e, DataAction& action) {
      ++calls;
      EXPECT_EQ(&ds, &query);
      EXPECT_STREQ(e.what(), "String or binary data would be truncated.");
      EXPECT_EQ(action, DataAction::daFail);
      action = c.action;
    };
    query.SQL.SetText("select * from tX where 1=2");
    query.Open();
    query.Insert();
    query.FieldByName("acKey").SetAsString("k1");
    switch (c.action) {
      case DataAction::daFail:
        EXPECT_THROW(query.Post(), DriverError);
        break;
      case DataAction::daAbort:
        EXPECT_THROW(query.Post(), platform::EAbort);
        break;
      case DataAction::daRetry:
        query.Post();
        break;
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(server.Table("tX").rows.size(), c.stored ? 1u : 0u);
    EXPECT_EQ(query.State(), c.stored ? DataSetState::dsBrowse : DataSetState::dsInsert);
    // Cancel ends the insert that a failed post leaves open.
    query.Cancel();
  }
}

// With RequiredFields on, leaving acKey empty fails the post with a message naming the field. That
// error reaches OnPostError as a server refusal would, and abort turns it into EAbort. A later
// complete row applies alone, so the failed one left nothing pending.
TEST_F(MSQueryTest, RequiredFieldLeftEmptyFailsThePostThroughPostError) {
  query.Options.RequiredFields = true;
  OpenTarget();
  std::string message;
  query.OnPostError = [&](DataSet&, const std::exception& e, DataAction& action) {
    message = e.what();
    action = DataAction::daAbort;
  };
  query.Insert();
  query.FieldByName("anQty").SetAsInteger(1);
  EXPECT_THROW(query.Post(), platform::EAbort);
  EXPECT_EQ(message, "Field 'acKey' must have a value");
  query.Cancel();
  InsertRows(2, 2);
  query.ApplyUpdates();
  EXPECT_EQ(Keys(), std::vector<std::string>{"k2"});
}

// Each before and after event fires around its state change, in the order of the calls, with
// OnNewRecord between BeforeInsert and AfterInsert.
TEST_F(MSQueryTest, EventsFireInTheOrderOfTheStates) {
  std::vector<std::string> log;
  // record captures log by reference and the name by value, and returns a handler that appends the
  // name.
  auto record = [&](const char* name) { return [&log, name](DataSet&) { log.push_back(name); }; };
  query.BeforeOpen = record("BeforeOpen");
  query.AfterOpen = record("AfterOpen");
  query.BeforeInsert = record("BeforeInsert");
  query.OnNewRecord = record("OnNewRecord");
  query.AfterInsert = record("AfterInsert");
  query.BeforePost = record("BeforePost");
  query.AfterPost = record("AfterPost");
  query.BeforeEdit = record("BeforeEdit");
  query.AfterEdit = record("AfterEdit");
  query.BeforeCancel = record("BeforeCancel");
  query.AfterCancel = record("AfterCancel");
  query.BeforeDelete = record("BeforeDelete");
  query.AfterDelete = record("AfterDelete");
  query.BeforeClose = record("BeforeClose");
  query.AfterClose = record("AfterClose");
  OpenTarget();
  query.Insert();
  query.FieldByName("acKey").SetAsString("k1");
  query.Post();
  query.Edit();
  query.Cancel();
  query.Delete();
  query.Close();
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeOpen", "AfterOpen", "BeforeInsert", "OnNewRecord", "AfterInsert",
                                           "BeforePost", "AfterPost", "BeforeEdit", "AfterEdit", "BeforeCancel",
                                           "AfterCancel", "BeforeDelete", "AfterDelete", "BeforeClose",
                                           "AfterClose"}));
  EXPECT_FALSE(query.UpdatesPending());  // a cached insert deleted again leaves nothing to send
}

// Without cached updates, Post sends an update that sets only the changed columns, acKey and
// acNote, and finds the row by the old key k2. The delete that follows finds it by the new key k9,
// leaving one record.
TEST_F(MSQueryTest, EditAndDeleteWriteByTheKeyWithTheOldValues) {
  server.Table("tX").rows = {{Value("k1"), Value(1), Value()}, {Value("k2"), Value(2), Value("n")}};
  query.SQL.SetText("select * from tX");
  query.Open();
  query.Next();
  query.Edit();
  query.FieldByName("acKey").SetAsString("k9");
  query.FieldByName("acNote").Clear();
  query.Post();
  query.Delete();
  ASSERT_EQ(server.statements.size(), 2u);
  EXPECT_EQ(server.statements[0], "update [tX] set [acKey] = ?, [acNote] = ? where [acKey] = ?");
  EXPECT_EQ(server.statement_params[0], (std::vector<Value>{Value("k9"), Value(), Value("k2")}));
  EXPECT_EQ(server.statements[1], "delete from [tX] where [acKey] = ?");
  EXPECT_EQ(server.statement_params[1], std::vector<Value>{Value("k9")});
  EXPECT_EQ(query.RecordCount(), 1);
}

// With rows_affected at 0, every statement reports no row touched. With StrictUpdate left as it
// is, Delete throws a DatabaseError, and OnDeleteError sees the message with the count. Once
// StrictUpdate is off, the same result is accepted and the record goes.
TEST_F(MSQueryTest, StrictUpdateRefusesAnUpdateThatFoundNoRow) {
  server.Table("tX").rows = {{Value("k1"), Value(1), Value()}};
  server.rows_affected = 0;
  query.SQL.SetText("select * from tX");
  query.Open();
  std::string message;
  query.OnDeleteError = [&](DataSet&, const std::exception& e, DataAction&) { message = e.what(); };
  EXPECT_THROW(query.Delete(), DatabaseError);
  EXPECT_EQ(message, "Delete failed. Found 0 records");
  query.Options.StrictUpdate = false;
  query.Delete();
  EXPECT_TRUE(query.IsEmpty());
}

// A dataset whose delete step decides on a server's refusal itself, as the
// library's dataset does through its delete-error hook.
class SwallowingDeleteQuery : public MSQuery {
 public:
  // Counts the refusals that InternalDelete turns into a false result.
  int refusals = 0;

 protected:
  // Turns a DriverError from the base delete into false: a delete that was not performed.
  bool InternalDelete() override {
    try {
      return MSQuery::InternalDelete();
    } catch (const DriverError&) {
      ++refusals;
      return false;
    }
  }
};

// When InternalDelete returns false, neither OnDeleteError nor AfterDelete fires, and only
// AfterScroll does. The record count stays 3, and the cursor stays on k2 at RecNo 2 in browse
// state. Next still reaches k3.
TEST_F(MSQueryTest, DeleteNotPerformedLeavesTheRecordUnderTheCursor) {
  server.Table("tX").rows = {
      {Value("k1"), Value(1), Value()}, {Value("k2"), Value(2), Value()}, {Value("k3"), Value(3), Value()}};
  server.refuse_statement = [](const std::string& sql) -> std::optional<std::string> {
    if (sql.starts_with("delete")) return "The DELETE statement conflicted with the REFERENCE constraint";
    return std::nullopt;
  };
  SwallowingDeleteQuery q;
  q.SetConnection(&connection);
  q.SQL.SetText("select * from tX");
  q.Open();
  q.Next();
  std::vector<std::string> events;
  q.AfterDelete = [&](DataSet&) { events.push_back("AfterDelete"); };
  q.AfterScroll = [&](DataSet&) { events.push_back("AfterScroll"); };
  q.OnDeleteError = [&](DataSet&, const std::exception&, DataAction&) { events.push_back("OnDeleteError"); };

  q.Delete();

  EXPECT_EQ(q.refusals, 1);
  EXPECT_EQ(events, std::vector<std::string>{"AfterScroll"});
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_EQ(q.RecNo(), 2);
  EXPECT_EQ(q.FieldByName("acKey").AsString(), "k2");
  EXPECT_EQ(q.State(), DataSetState::dsBrowse);
  q.Next();
  EXPECT_EQ(q.FieldByName("acKey").AsString(), "k3");
}

// SQLUpdate replaces the generated update. Each :name binds a field's new value, and :OLD_name the
// value before the edit. A name that matches no field is taken from Params. The colons become
// question marks, and the sent text ends with the line break the SQL text adds. AfterUpdateExecute
// runs once, with stUpdate and all four parameters.
TEST_F(MSQueryTest, StatementTextsBindNewAndOldFieldValues) {
  server.Table("tX").rows = {{Value("k1"), Value(1), Value()}};
  query.SQL.SetText("select * from tX");
  query.SQLUpdate.SetText("exec pSet :acKey, :OLD_acKey, :anQty, :extra");
  query.Params().Add("extra", Value("x"));
  std::vector<StatementTypes> seen;
  query.AfterUpdateExecute = [&](DataSet&, StatementTypes kinds, Params& params) {
    seen.push_back(kinds);
    EXPECT_EQ(params.Count(), 4u);
  };
  query.Open();
  query.Edit();
  query.FieldByName("acKey").SetAsString("k2");
  query.Post();
  ASSERT_EQ(server.statements.size(), 1u);
  EXPECT_EQ(server.statements[0], "exec pSet ?, ?, ?, ?\r\n");
  EXPECT_EQ(server.statement_params[0], (std::vector<Value>{Value("k2"), Value("k1"), Value(1), Value("x")}));
  EXPECT_EQ(seen, std::vector<StatementTypes>{StatementTypes{StatementType::stUpdate}});
}

// Execute sends the SQL text once, with ParamByName's value bound in place of :k, and RowsAffected
// then reports 1.
TEST_F(MSQueryTest, ExecuteRunsTheSqlWithItsParameters) {
  query.SQL.SetText("delete from tX where acKey = :k");
  query.ParamByName("k").value = Value("k1");
  query.Execute();
  EXPECT_EQ(server.statements, std::vector<std::string>{"delete from tX where acKey = ?\r\n"});
  EXPECT_EQ(server.statement_params[0], std::vector<Value>{Value("k1")});
  EXPECT_EQ(query.RowsAffected(), 1);
}

// declared_type char(5) makes acCode fixed-width. TrimFixedChar drops trailing blanks from it
// alone, and TrimVarChar from the varying acText alone. Each case opens the query again, so the
// options act on a fresh fetch.
TEST_F(MSQueryTest, TrimOptionsDropTrailingBlanksOfFetchedTexts) {
  Column fixed = Col("acCode", FieldType::ftString, 5);
  fixed.declared_type = "char(5)";
  server.AddTable("tT", {fixed, Col("acText", FieldType::ftString, 10)}).rows = {{Value("ab   "), Value("cd  ")}};
  query.SQL.SetText("select * from tT");
  struct Case {
    bool trim_fixed, trim_var;
    const char* code;
    const char* text;
  };
  for (const Case& c : {Case{true, false, "ab", "cd  "}, Case{false, true, "ab   ", "cd"}}) {
    query.Options.TrimFixedChar = c.trim_fixed;
    query.Options.TrimVarChar = c.trim_var;
    query.Open();
    EXPECT_EQ(query.FieldByName("acCode").AsString(), c.code);
    EXPECT_EQ(query.FieldByName("acText").AsString(), c.text);
    query.Close();
  }
}

// Fields added before Open define the record. anTwice is computed in OnCalcFields, and acUnitName
// takes the acName of the units row whose acUnit matches. Both follow the cursor, and the
// calculation reruns when anQty changes while editing: 7 gives 14.
TEST_F(MSQueryTest, CalculatedAndLookupFieldsFollowTheRecord) {
  server.AddTable("tUnit", {Col("acUnit", FieldType::ftString, 3), Col("acName", FieldType::ftString, 20)}).rows = {
      {Value("kg"), Value("kilogram")}, {Value("m"), Value("metre")}};
  server.AddTable("tItem", {Col("acItem", FieldType::ftString, 10), Col("acUnit", FieldType::ftString, 3),
                            Col("anQty", FieldType::ftInteger)})
      .rows = {{Value("a"), Value("m"), Value(2)}, {Value("b"), Value("kg"), Value(5)}};
  MSQuery units;
  units.SetConnection(&connection);
  units.SQL.SetText("select * from tUnit");
  units.Open();

  query.SQL.SetText("select * from tItem");
  query.AddField("acItem", FieldType::ftString, 10);
  query.AddField("acUnit", FieldType::ftString, 3);
  query.AddField("anQty", FieldType::ftInteger);
  Field& twice = query.AddField("anTwice", FieldType::ftInteger, 0, FieldKind::fkCalculated);
  Field& unit = query.AddField("acUnitName", FieldType::ftString, 20, FieldKind::fkLookup);
  unit.LookupDataSet = &units;
  unit.KeyFields = "acUnit";
  unit.LookupKeyFields = "acUnit";
  unit.LookupResultField = "acName";
  query.OnCalcFields = [](DataSet& ds) {
    ds.FieldByName("anTwice").SetAsInteger(2 * ds.FieldByName("anQty").AsInteger());
  };
  query.Open();
  EXPECT_EQ(twice.AsInteger(), 4);
  EXPECT_EQ(unit.AsString(), "metre");
  query.Next();
  EXPECT_EQ(twice.AsInteger(), 10);
  EXPECT_EQ(unit.AsString(), "kilogram");
  query.Edit();
  query.FieldByName("anQty").SetAsInteger(7);
  EXPECT_EQ(twice.AsInteger(), 14);
  query.Cancel();
  query.Close();
  EXPECT_EQ(query.FieldCount(), 5);  // fields of their own outlive the close
}

}  // namespace
}  // namespace dac
