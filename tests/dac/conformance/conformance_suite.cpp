#include "tests/dac/conformance/conformance_suite.h"

#include <unistd.h>

#include <atomic>
#include <map>

#include "dac/ms_query.h"
#include "dac/ms_script.h"
#include "dac/ms_stored_proc.h"
#include "dac/ora_query.h"
#include "platform/abort.h"
#include "tests/dac/connection_wrapper.h"

namespace dac::conformance {
namespace {

using testing::ConnectionWrapper;
using testing::WrappingDriver;

std::string Fill(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) {
    const std::string mark = "{" + key + "}";
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
      text.replace(at, mark.size(), value);
    }
  }
  return text;
}

// Unique per run and short enough for Oracle's 30 characters.
std::string UniqueName(const char* prefix) {
  static std::atomic<int> counter{0};
  return std::string(prefix) + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

void UseLogin(DAConnection& c, const ConnectParams& p, std::shared_ptr<Driver> driver) {
  c.SetDriver(std::move(driver));
  c.Server = p.server;
  c.Username = p.user;
  c.Password = p.password;
  c.OdbcDriver = p.odbc_driver;
  c.InstanceDir = p.instance_dir;
  c.LoginPrompt = false;
}

void UseLogin(OraSession& s, const ConnectParams& p, std::shared_ptr<Driver> driver) {
  UseLogin(static_cast<DAConnection&>(s), p, std::move(driver));
  s.Schema = p.database;
  s.ConnectMode = p.mode == ConnectMode::kSysDba ? OraConnectMode::cmSysDBA : OraConnectMode::cmNormal;
  s.Options.Direct = p.direct;
  s.Options.Charset = p.charset;
}

void UseLogin(MSConnection& c, const ConnectParams& p, std::shared_ptr<Driver> driver) {
  UseLogin(static_cast<DAConnection&>(c), p, std::move(driver));
  c.Database = p.database;
}

// Rows per Fetch call as the driver's cursors hand them out.
struct FetchLog {
  std::vector<std::size_t> asked;
  std::vector<std::size_t> given;
};

class CountingCursor : public Cursor {
 public:
  CountingCursor(std::unique_ptr<Cursor> target, FetchLog& log) : target_(std::move(target)), log_(log) {}
  const std::vector<Column>& Columns() const override { return target_->Columns(); }
  bool Fetch(std::vector<Row>& rows, std::size_t max_rows) override {
    const auto before = rows.size();
    const bool more = target_->Fetch(rows, max_rows);
    log_.asked.push_back(max_rows);
    log_.given.push_back(rows.size() - before);
    return more;
  }
  bool FetchWithin(std::vector<Row>& rows, std::size_t max_rows, std::size_t max_bytes) override {
    const auto before = rows.size();
    const bool more = target_->FetchWithin(rows, max_rows, max_bytes);
    log_.asked.push_back(max_rows);
    log_.given.push_back(rows.size() - before);
    return more;
  }

 private:
  std::unique_ptr<Cursor> target_;
  FetchLog& log_;
};

class CountingConnection : public ConnectionWrapper {
 public:
  CountingConnection(std::unique_ptr<Connection> target, FetchLog& log)
      : ConnectionWrapper(std::move(target)), log_(log) {}
  std::unique_ptr<Cursor> Query(const std::string& sql, const std::vector<Value>& params) override {
    return std::make_unique<CountingCursor>(target().Query(sql, params), log_);
  }

 private:
  FetchLog& log_;
};

// The servers of one test, the tables it made, and their removal.
class Servers {
 public:
  explicit Servers(const ConformanceContext& context) : context_(context), driver_(context.driver()) {}
  ~Servers() {
    for (auto it = drops_.rbegin(); it != drops_.rend(); ++it) {
      try {
        (*it)();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "dropping a table of the test: " << e.what();
      }
    }
  }

  std::shared_ptr<Driver> GetDriver() const { return driver_; }

  const ConnectParams& Oracle() {
    if (!oracle_) oracle_ = context_.oracle();
    return oracle_->params;
  }
  const ConnectParams& SqlServer() {
    if (!sqlserver_) sqlserver_ = context_.sqlserver();
    return sqlserver_->params;
  }

  // A source table with `rows` rows: key "k001".., quantity i, price i + 0.25,
  // a date with seconds, and a note with a trailing blank (NULL every 5th).
  std::string MakeSourceTable(OraSession& session, int rows) {
    const std::string table = UniqueName("TCF");
    session.ExecSQL(Fill(context_.oracle_items_table, {{"T", table}}));
    drops_.push_back([this, table] { RunOnOracle(Fill(context_.oracle_drop_table, {{"T", table}})); });
    for (int i = 1; i <= rows; ++i) {
      session.ExecSQL(Fill(context_.oracle_items_row, {{"T", table},
                                                       {"K", Quoted(Key(i))},
                                                       {"Q", std::to_string(i)},
                                                       {"P", std::to_string(i) + ".25"},
                                                       {"D", "2021-03-04 05:06:" + Two(i % 60)},
                                                       {"N", i % 5 == 0 ? "NULL" : Quoted("note " + Key(i) + " ")}}));
    }
    return table;
  }

  std::string MakeTargetTable(MSConnection& connection, const std::string& ddl) {
    const std::string table = UniqueName("tCF");
    connection.ExecSQL(Fill(ddl, {{"T", table}}));
    drops_.push_back([this, table] { RunOnSqlServer(Fill(context_.sqlserver_drop_table, {{"T", table}})); });
    return table;
  }

  // A procedure made from `text` ({P} its name, {T} the table it works
  // on), dropped with the tables.
  std::string MakeProcedure(MSConnection& connection, const std::string& text, const std::string& table) {
    const std::string procedure = UniqueName("pCF");
    connection.ExecSQL(Fill(text, {{"P", procedure}, {"T", table}}));
    drops_.push_back([this, procedure] { RunOnSqlServer("drop procedure " + procedure); });
    return procedure;
  }

  static std::string Key(int i) {
    std::string k = std::to_string(i);
    return "k" + std::string(k.size() < 3 ? 3 - k.size() : 0, '0') + k;
  }
  static std::string Two(int i) { return (i < 10 ? "0" : "") + std::to_string(i); }

 private:
  void RunOnOracle(const std::string& sql) {
    OraSession s;
    UseLogin(s, Oracle(), driver_);
    s.Open();
    s.ExecSQL(sql);
  }
  void RunOnSqlServer(const std::string& sql) {
    MSConnection c;
    UseLogin(c, SqlServer(), driver_);
    c.Open();
    c.ExecSQL(sql);
  }

  const ConformanceContext& context_;
  std::shared_ptr<Driver> driver_;
  std::optional<ServerLogin> oracle_;
  std::optional<ServerLogin> sqlserver_;
  std::vector<std::function<void()>> drops_;
};

std::vector<Row> ReadAll(MSConnection& connection, const std::string& sql) {
  MSQuery q;
  q.SetConnection(&connection);
  q.SQL.SetText(sql);
  q.Open();
  std::vector<Row> rows;
  for (; !q.Eof(); q.Next()) {
    Row row;
    for (int i = 0; i < q.FieldCount(); ++i) row.push_back(q.Fields(i).Value());
    rows.push_back(std::move(row));
  }
  return rows;
}

Decimal Dec(const char* text) { return *Decimal::Parse(text); }

// A cached insert into the copy's kind of target dataset.
// A context without a SQL Server says so; the tests that need one report
// themselves skipped, by name, rather than being left out unseen.
#define NEEDS_SQLSERVER() \
  if (!GetParam().sqlserver) GTEST_SKIP() << GetParam().name << " has no SQL Server to test against"

void InsertItem(MSQuery& q, const std::string& key, int qty, const Value& note) {
  q.Insert();
  q.FieldByName("acKey").SetAsString(key);
  q.FieldByName("anQty").SetAsInteger(qty);
  q.FieldByName("anPrice").SetAsDecimal(Dec("922337203685477"));
  q.FieldByName("adDate").SetAsDateTime(DateTime{2079, 6, 5, 0, 0, 0, 0});
  q.FieldByName("acNote").SetValue(note);
  q.Post();
}

void OpenTarget(MSQuery& q, MSConnection& connection, const std::string& table, bool cached) {
  q.SetConnection(&connection);
  q.SetFetchRows(50);
  q.SetFetchAll(false);
  q.Options.TrimVarChar = true;
  q.Options.QuoteNames = true;
  q.SetCachedUpdates(cached);
  q.SQL.SetText("select * from " + table + " where 1=2");
  q.Open();
}

TEST_P(DacConformance, OracleLoginIsRefusedWithTheServersOwnText) {
  Servers servers(GetParam());
  OraSession session;
  UseLogin(session, servers.Oracle(), servers.GetDriver());
  session.Password += "-wrong";
  try {
    session.Open();
    ADD_FAILURE() << "Oracle took a wrong password";
  } catch (const DriverError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().oracle_refused_login), std::string::npos) << e.what();
  }
  session.Password = servers.Oracle().password;
  session.Open();
  EXPECT_TRUE(session.Connected());
  EXPECT_FALSE(session.ServerVersion().empty());
}

TEST_P(DacConformance, SqlServerLoginIsRefusedWithTheServersOwnText) {
  NEEDS_SQLSERVER();
  Servers servers(GetParam());
  MSConnection connection;
  UseLogin(connection, servers.SqlServer(), servers.GetDriver());
  connection.Password += "-wrong";
  try {
    connection.Open();
    ADD_FAILURE() << "SQL Server took a wrong password";
  } catch (const DriverError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().sqlserver_refused_login), std::string::npos) << e.what();
  }
  connection.Password = servers.SqlServer().password;
  connection.Open();
  EXPECT_FALSE(connection.ServerVersion().empty());
}

TEST_P(DacConformance, SourceQueryKnowsItsCountAtOpenAndReadsForwardInBlocks) {
  Servers servers(GetParam());
  FetchLog fetches;
  auto counting = std::make_shared<WrappingDriver>(servers.GetDriver(), [&](std::unique_ptr<Connection> c) {
    return std::make_unique<CountingConnection>(std::move(c), fetches);
  });
  OraSession session;
  UseLogin(session, servers.Oracle(), counting);
  session.Open();
  const std::string table = servers.MakeSourceTable(session, 25);

  OraQuery q;
  q.SetSession(&session);
  q.SetFetchRows(10);
  q.SetReadOnly(true);
  q.SetUniDirectional(true);
  q.AutoCommit = false;
  q.Options.DeferredLobRead = true;
  q.Options.QueryRecCount = true;
  q.Options.TemporaryLobUpdate = true;
  q.SQL.SetText("select * from " + table + " order by ACKEY");
  fetches = {};
  q.Open();
  EXPECT_EQ(q.RecordCount(), 25);
  int n = 0;
  for (; !q.Eof(); q.Next()) {
    ++n;
    SCOPED_TRACE(n);
    EXPECT_EQ(q.FieldByName("acKey").AsString(), Servers::Key(n));
    EXPECT_EQ(q.FieldByName("anQty").AsInteger(), n);
    EXPECT_EQ(Decimal::Compare(q.FieldByName("anPrice").AsDecimal(), Dec((std::to_string(n) + ".25").c_str())), 0);
    EXPECT_EQ(q.FieldByName("adDate").AsDateTime(), (DateTime{2021, 3, 4, 5, 6, n % 60, 0}));
    if (n % 5 == 0) {
      EXPECT_TRUE(q.FieldByName("acNote").IsNull());
    } else {
      EXPECT_EQ(q.FieldByName("acNote").AsString(), "note " + Servers::Key(n) + " ");
    }
  }
  EXPECT_EQ(n, 25);
  EXPECT_EQ(q.RecordCount(), 25);
  ASSERT_GE(fetches.given.size(), 3u);
  for (std::size_t i = 0; i < fetches.given.size(); ++i) {
    EXPECT_EQ(fetches.asked[i], 10u);
    EXPECT_LE(fetches.given[i], 10u);
  }
  EXPECT_THROW(q.Prior(), UsageError);
}

TEST_P(DacConformance, SourceQueryUnderAByteBoundEndsEachBlockAtTheRowThatReachesIt) {
  Servers servers(GetParam());
  FetchLog fetches;
  auto counting = std::make_shared<WrappingDriver>(servers.GetDriver(), [&](std::unique_ptr<Connection> c) {
    return std::make_unique<CountingConnection>(std::move(c), fetches);
  });
  OraSession session;
  UseLogin(session, servers.Oracle(), counting);
  session.Open();
  const std::string table = servers.MakeSourceTable(session, 12);

  for (const std::size_t bound : {std::size_t{1}, std::size_t{1} << 30}) {
    SCOPED_TRACE(bound);
    OraQuery q;
    q.SetSession(&session);
    q.SetFetchRows(5);
    q.SetFetchBytes(bound);
    q.SetReadOnly(true);
    q.SetUniDirectional(true);
    q.SQL.SetText("select * from " + table + " order by ACKEY");
    fetches = {};
    q.Open();
    int n = 0;
    for (; !q.Eof(); q.Next()) {
      EXPECT_EQ(q.FieldByName("acKey").AsString(), Servers::Key(++n));
    }
    EXPECT_EQ(n, 12);
    // Every row reaches a bound of one byte; no block reaches a gigabyte.
    const std::size_t block = bound == 1 ? 1 : 5;
    for (std::size_t i = 0; i < fetches.given.size(); ++i) {
      EXPECT_EQ(fetches.asked[i], 5u);
      if (i + 1 < fetches.given.size()) {
        EXPECT_EQ(fetches.given[i], block) << i;
      }
    }
  }
}

TEST_P(DacConformance, MissingSourceTableRaisesTheServersError) {
  Servers servers(GetParam());
  OraSession session;
  UseLogin(session, servers.Oracle(), servers.GetDriver());
  session.Open();
  OraQuery q;
  q.SetSession(&session);
  q.Options.QueryRecCount = true;
  q.SQL.SetText("select * from " + UniqueName("TNOPE"));
  try {
    q.Open();
    ADD_FAILURE() << "a missing table opened";
  } catch (const DriverError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().oracle_missing_table), std::string::npos) << e.what();
  }
  EXPECT_FALSE(q.Active());
}

TEST_P(DacConformance, CachedInsertsArriveOnApplyAndARefusedRowEndsTheApply) {
  NEEDS_SQLSERVER();
  Servers servers(GetParam());
  MSConnection connection;
  UseLogin(connection, servers.SqlServer(), servers.GetDriver());
  connection.Open();
  const std::string table = servers.MakeTargetTable(connection, GetParam().sqlserver_items_table);

  MSQuery q;
  OpenTarget(q, connection, table, true);
  std::vector<std::string> fields;
  for (int i = 0; i < q.FieldCount(); ++i) fields.push_back(q.Fields(i).FieldName);
  EXPECT_EQ(fields, (std::vector<std::string>{"acKey", "anQty", "anPrice", "adDate", "acNote"}));
  EXPECT_EQ(q.FieldByName("anPrice").DataType(), FieldType::ftCurrency);
  EXPECT_EQ(q.FieldByName("adDate").DataType(), FieldType::ftDateTime);
  EXPECT_EQ(q.FieldByName("acNote").DataType(), FieldType::ftString);
  for (int i = 1; i <= 5; ++i) InsertItem(q, Servers::Key(i), i, Value("ok"));
  EXPECT_TRUE(ReadAll(connection, "select * from " + table).empty());
  q.ApplyUpdates();
  q.Close();
  q.Open();
  EXPECT_EQ(q.RecordCount(), 0);

  InsertItem(q, "k006", 6, Value("fits"));
  InsertItem(q, "k007", 7, Value(std::string(31, 'x')));  // one character too long
  InsertItem(q, "k008", 8, Value());
  EXPECT_THROW(q.ApplyUpdates(), DriverError);
  q.Close();

  const auto rows = ReadAll(connection, "select * from " + table + " order by acKey");
  ASSERT_EQ(rows.size(), 6u);  // the rows before the refused one stay: no transaction of its own
  EXPECT_EQ(rows[5][0], Value("k006"));
  EXPECT_EQ(ConvertForField(FieldType::ftInteger, rows[0][1], "anQty"), Value(1));
  EXPECT_EQ(ConvertForField(FieldType::ftCurrency, rows[0][2], "anPrice"), Value(Dec("922337203685477")));
  EXPECT_EQ(ConvertForField(FieldType::ftDateTime, rows[0][3], "adDate"), Value(DateTime{2079, 6, 5, 0, 0, 0, 0}));
}

// Without the cache each Post writes its row at once; the verification step
// posts so, with a post-error handler that ends a refused post silently.
TEST_P(DacConformance, PostWithoutCacheWritesAtOnceAndARefusalEndsSilently) {
  NEEDS_SQLSERVER();
  Servers servers(GetParam());
  MSConnection connection;
  UseLogin(connection, servers.SqlServer(), servers.GetDriver());
  connection.Open();
  const std::string table = servers.MakeTargetTable(connection, GetParam().sqlserver_items_table);
  MSQuery q;
  std::vector<std::string> errors;
  q.OnPostError = [&](DataSet&, const std::exception& e, DataAction& action) {
    errors.push_back(e.what());
    action = DataAction::daAbort;
  };
  OpenTarget(q, connection, table, false);
  InsertItem(q, "k001", 1, Value("first"));
  EXPECT_EQ(ReadAll(connection, "select * from " + table).size(), 1u);
  EXPECT_THROW(InsertItem(q, "k001", 2, Value("same key")), platform::EAbort);
  q.Cancel();
  InsertItem(q, "k002", 2, Value());
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(ReadAll(connection, "select * from " + table).size(), 2u);
}

TEST_P(DacConformance, ScriptSendsGoBatchesAndGoesOnAfterARefusedOne) {
  NEEDS_SQLSERVER();
  Servers servers(GetParam());
  MSConnection connection;
  UseLogin(connection, servers.SqlServer(), servers.GetDriver());
  connection.Open();
  const std::string table = servers.MakeTargetTable(connection, GetParam().sqlserver_items_table);
  MSScript script;
  script.SetConnection(&connection);
  script.SQL.SetText("insert into " + table + " (acKey, anQty) values ('k1', 1)\r\n" +  //
                     "insert into " + table + " (acKey, anQty) values ('k2', 2)\r\n" +  //
                     "  go  \r\n\r\n" +                                                 //
                     "  insert into " + table + " (acKey, anQty) values ('k1', 3)  \r\n" +  //
                     "GO\r\n" +                                                         //
                     "update " + table + " set anQty = 20 where acKey = 'k2'\r\n");
  std::vector<std::string> before, failed;
  script.BeforeExecute = [&](MSScript&, std::string& sql, bool&) { before.push_back(sql); };
  script.OnError = [&](MSScript&, const std::exception&, const std::string& sql, ErrorAction& action) {
    failed.push_back(sql);
    action = ErrorAction::eaContinue;
  };
  script.Execute();
  EXPECT_EQ(before.size(), 3u);
  EXPECT_EQ(failed, std::vector<std::string>{"insert into " + table + " (acKey, anQty) values ('k1', 3)"});
  const auto rows = ReadAll(connection, "select acKey, anQty from " + table + " order by acKey");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(ConvertForField(FieldType::ftInteger, rows[0][1], "anQty"), Value(1));
  EXPECT_EQ(ConvertForField(FieldType::ftInteger, rows[1][1], "anQty"), Value(20));
}

TEST_P(DacConformance, StatementsAndInsertsOfOneConnectionShareItsIdentityInsertSetting) {
  NEEDS_SQLSERVER();
  if (!GetParam().identity_insert) GTEST_SKIP() << GetParam().name << " has no identity columns";
  Servers servers(GetParam());
  MSConnection connection;
  UseLogin(connection, servers.SqlServer(), servers.GetDriver());
  connection.Open();
  const std::string table = servers.MakeTargetTable(connection, GetParam().sqlserver_identity_table);
  MSQuery q;
  q.SetConnection(&connection);
  q.SQL.SetText("set identity_insert [dbo].[" + table + "] on");
  q.Execute();
  OpenTarget(q, connection, table, true);
  for (int id : {7, 3}) {
    q.Insert();
    q.FieldByName("anQId").SetAsInteger(id);
    q.FieldByName("acName").SetAsString("n" + std::to_string(id));
    q.Post();
  }
  q.ApplyUpdates();
  q.Close();
  q.SQL.SetText("set identity_insert [dbo].[" + table + "] off ");
  q.Execute();
  const auto rows = ReadAll(connection, "select anQId, acName from " + table + " order by anQId");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(ConvertForField(FieldType::ftInteger, rows[0][0], "anQId"), Value(3));
  EXPECT_EQ(ConvertForField(FieldType::ftInteger, rows[1][0], "anQId"), Value(7));
}

TEST_P(DacConformance, EditAndDeleteFindTheRecordByItsKey) {
  NEEDS_SQLSERVER();
  Servers servers(GetParam());
  MSConnection connection;
  UseLogin(connection, servers.SqlServer(), servers.GetDriver());
  connection.Open();
  const std::string table = servers.MakeTargetTable(connection, GetParam().sqlserver_items_table);
  connection.ExecSQL("insert into " + table + " (acKey, anQty, acNote) values ('k1', 1, 'one')");
  connection.ExecSQL("insert into " + table + " (acKey, anQty, acNote) values ('k2', 2, NULL)");
  MSQuery q;
  q.SetConnection(&connection);
  q.Options.QuoteNames = true;
  q.SQL.SetText("select * from " + table + " order by acKey");
  q.Open();
  q.Edit();
  q.FieldByName("acNote").SetAsString("changed");
  q.Post();
  q.Next();
  q.Delete();
  q.Close();
  const auto rows = ReadAll(connection, "select acKey, acNote from " + table);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], Value("changed"));
}

TEST_P(DacConformance, RollbackUndoesTheConnectionsStatements) {
  NEEDS_SQLSERVER();
  if (!GetParam().transactions) GTEST_SKIP() << GetParam().name << " has no transactions";
  Servers servers(GetParam());
  MSConnection connection;
  UseLogin(connection, servers.SqlServer(), servers.GetDriver());
  connection.Open();
  const std::string table = servers.MakeTargetTable(connection, GetParam().sqlserver_items_table);
  connection.StartTransaction();
  EXPECT_TRUE(connection.InTransaction());
  connection.ExecSQL("insert into " + table + " (acKey) values ('k1')");
  connection.Rollback();
  EXPECT_FALSE(connection.InTransaction());
  connection.StartTransaction();
  connection.ExecSQL("insert into " + table + " (acKey) values ('k2')");
  connection.Commit();
  const auto rows = ReadAll(connection, "select acKey from " + table);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], Value("k2"));
}

// A second StartTransaction is a caller's mistake: refused as such
// (UsageError, not a server's error), and the transaction under way stays
// open with its work, on one server level (@@TRANCOUNT 1).
TEST_P(DacConformance, NestedStartTransactionIsRefusedAndTheOpenOneGoesOn) {
  NEEDS_SQLSERVER();
  if (!GetParam().transactions) GTEST_SKIP() << GetParam().name << " has no transactions";
  Servers servers(GetParam());
  MSConnection connection;
  UseLogin(connection, servers.SqlServer(), servers.GetDriver());
  connection.Open();
  const std::string table = servers.MakeTargetTable(connection, GetParam().sqlserver_items_table);
  connection.StartTransaction();
  connection.ExecSQL("insert into " + table + " (acKey) values ('k1')");
  EXPECT_THROW(connection.StartTransaction(), UsageError);
  EXPECT_TRUE(connection.InTransaction());
  const auto level = ReadAll(connection, "select @@TRANCOUNT");
  ASSERT_EQ(level.size(), 1u);
  EXPECT_EQ(level[0][0].ToText(), "1");
  connection.Rollback();
  EXPECT_TRUE(ReadAll(connection, "select acKey from " + table).empty());
}

TEST_P(DacConformance, NestedStartTransactionOnTheSourceIsRefusedAlike) {
  if (!GetParam().transactions) GTEST_SKIP() << GetParam().name << " has no transactions";
  Servers servers(GetParam());
  OraSession session;
  UseLogin(session, servers.Oracle(), servers.GetDriver());
  session.Open();
  session.StartTransaction();
  EXPECT_THROW(session.StartTransaction(), UsageError);
  EXPECT_TRUE(session.InTransaction());
  session.Rollback();
  EXPECT_FALSE(session.InTransaction());
}

// The procedure the stored-procedure tests call: it records its arguments
// in the table and answers through an output parameter and its status.
constexpr char kRecordingProcedure[] =
    "create procedure {P} @acKey varchar(10), @anQty int = 5, @acNote varchar(30) = 'none', @anTwice int output\n"
    "as\n"
    "begin\n"
    "  insert into {T} (acKey, anQty, acNote) values (@acKey, @anQty, @acNote)\n"
    "  set @anTwice = @anQty * 2\n"
    "  return 7\n"
    "end";

TEST_P(DacConformance, StoredProcReadsItsParametersFromTheServer) {
  NEEDS_SQLSERVER();
  Servers servers(GetParam());
  MSConnection connection;
  UseLogin(connection, servers.SqlServer(), servers.GetDriver());
  connection.Open();
  const std::string table = servers.MakeTargetTable(connection, GetParam().sqlserver_items_table);
  MSStoredProc proc;
  proc.SetConnection(&connection);
  proc.SetStoredProcName(servers.MakeProcedure(connection, kRecordingProcedure, table));
  EXPECT_TRUE(proc.Prepared());
  const struct {
    const char* name;
    dac::ParamType direction;
    FieldType type;
    int size;
  } expected[] = {
      {"RETURN_VALUE", dac::ParamType::ptResult, FieldType::ftInteger, 0},
      {"acKey", dac::ParamType::ptInput, FieldType::ftString, 10},
      {"anQty", dac::ParamType::ptInput, FieldType::ftInteger, 4},
      {"acNote", dac::ParamType::ptInput, FieldType::ftString, 30},
      {"anTwice", dac::ParamType::ptInputOutput, FieldType::ftInteger, 4},
  };
  ASSERT_EQ(proc.Params().Count(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const Param& p = proc.Params()[i];
    EXPECT_EQ(p.name, expected[i].name);
    EXPECT_EQ(p.param_type, expected[i].direction) << p.name;
    EXPECT_EQ(p.data_type, expected[i].type) << p.name;
    EXPECT_EQ(p.size, expected[i].size) << p.name;
  }
  EXPECT_EQ(&proc.ParamByName("ACNOTE"), &proc.Params()[3]);
  EXPECT_THROW(proc.ParamByName("acMissing"), DatabaseError);

  MSStoredProc unknown;
  unknown.SetConnection(&connection);
  try {
    unknown.SetStoredProcName("pNoSuchProcedure");
    FAIL() << "a procedure the server does not have was accepted";
  } catch (const DatabaseError& e) {
    EXPECT_STREQ(e.what(), "Could not find stored procedure 'pNoSuchProcedure'.");
  }
}

// Arguments by name or by position, defaults for what is left out, a NULL
// given on purpose, texts with quotes: each call's row as the server stored
// it, the status and the output parameter read back.
TEST_P(DacConformance, StoredProcBindsItsArgumentsAndReadsTheOutputsBack) {
  NEEDS_SQLSERVER();
  Servers servers(GetParam());
  MSConnection connection;
  UseLogin(connection, servers.SqlServer(), servers.GetDriver());
  connection.Open();
  const std::string table = servers.MakeTargetTable(connection, GetParam().sqlserver_items_table);
  const std::string name = servers.MakeProcedure(connection, kRecordingProcedure, table);
  const struct {
    const char* what;
    std::function<void(MSStoredProc&)> give;
    Row stored;  // acKey, anQty, acNote
    std::int64_t twice;
  } cases[] = {
      {"by name, a quote in a text",
       [](MSStoredProc& p) {
         p.ParamByName("acKey").SetValue(Value("k1"));
         p.ParamByName("anQty").SetValue(Value(3));
         p.ParamByName("acNote").SetValue(Value("it's; drop table x --"));
       },
       {Value("k1"), Value(3), Value("it's; drop table x --")},
       6},
      {"by position, the note left to its default",
       [](MSStoredProc& p) {
         p.Params()[1].SetValue(Value("k2"));
         p.Params()[2].SetValue(Value(4));
       },
       {Value("k2"), Value(4), Value("none")},
       8},
      {"only the key: both defaults",
       [](MSStoredProc& p) { p.ParamByName("acKey").value = Value("O'k3"); },
       {Value("O'k3"), Value(5), Value("none")},
       10},
      {"a NULL given on purpose is no default",
       [](MSStoredProc& p) {
         p.ParamByName("acKey").SetValue(Value("k4"));
         p.ParamByName("acNote").SetValue(Value());
       },
       {Value("k4"), Value(5), Value()},
       10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MSStoredProc proc;
    proc.SetConnection(&connection);
    proc.SetStoredProcName(name);
    c.give(proc);
    proc.ExecProc();
    EXPECT_FALSE(proc.Active());
    EXPECT_EQ(proc.RecordCount(), 0);
    EXPECT_EQ(proc.ParamByName("RETURN_VALUE").value.ToText(), "7");
    EXPECT_EQ(proc.ParamByName("anTwice").value.ToText(), std::to_string(c.twice));
    MSQuery q;
    q.SetConnection(&connection);
    q.SQL.SetText("select acKey, anQty, acNote from " + table + " where acKey = :k");
    q.ParamByName("k").value = c.stored[0];
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.Fields(1).Value().ToText(), c.stored[1].ToText());
    EXPECT_EQ(q.Fields(2).Value(), c.stored[2]);
  }
}

TEST_P(DacConformance, StoredProcReturningRowsOpensOnThem) {
  NEEDS_SQLSERVER();
  Servers servers(GetParam());
  MSConnection connection;
  UseLogin(connection, servers.SqlServer(), servers.GetDriver());
  connection.Open();
  const std::string table = servers.MakeTargetTable(connection, GetParam().sqlserver_items_table);
  connection.ExecSQL("insert into " + table + " (acKey, anQty) values ('b', 2)");
  connection.ExecSQL("insert into " + table + " (acKey, anQty) values ('a', 1)");
  MSStoredProc proc;
  proc.SetConnection(&connection);
  proc.SetStoredProcName(servers.MakeProcedure(
      connection,
      "create procedure {P} @anMin int as select acKey, anQty from {T} where anQty >= @anMin order by acKey", table));
  proc.ParamByName("anMin").SetValue(Value(1));
  proc.ExecProc();
  ASSERT_TRUE(proc.Active());
  EXPECT_EQ(proc.RecordCount(), 2);
  EXPECT_EQ(proc.FieldByName("acKey").AsString(), "a");
  proc.Next();
  EXPECT_EQ(proc.FieldByName("anQty").AsInteger(), 2);
}

// A procedure runs in its caller's transaction: the caller's rollback takes
// its writes back.
TEST_P(DacConformance, StoredProcWritesAreUndoneByTheCallersRollback) {
  NEEDS_SQLSERVER();
  if (!GetParam().transactions) GTEST_SKIP() << GetParam().name << " has no transactions";
  Servers servers(GetParam());
  MSConnection connection;
  UseLogin(connection, servers.SqlServer(), servers.GetDriver());
  connection.Open();
  const std::string table = servers.MakeTargetTable(connection, GetParam().sqlserver_items_table);
  MSStoredProc proc;
  proc.SetConnection(&connection);
  proc.SetStoredProcName(servers.MakeProcedure(connection, kRecordingProcedure, table));
  connection.StartTransaction();
  proc.ParamByName("acKey").SetValue(Value("k1"));
  proc.ExecProc();
  EXPECT_EQ(ReadAll(connection, "select acKey from " + table).size(), 1u);
  connection.Rollback();
  EXPECT_TRUE(ReadAll(connection, "select acKey from " + table).empty());
  proc.ExecProc();
  EXPECT_EQ(ReadAll(connection, "select acKey from " + table).size(), 1u) << "outside a transaction the call stays";
}

}  // namespace
}  // namespace dac::conformance
