#include "drivers/odbc/odbc_connection.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "drivers/odbc/connection_string.h"
#include "drivers/odbc/count_query.h"
#include "drivers/odbc/odbc_call.h"
#include "drivers/odbc/odbc_cursor.h"
#include "drivers/odbc/parameters.h"
#include "drivers/odbc/prepared_insert.h"
#include "drivers/odbc/primary_keys.h"
#include "drivers/odbc/session_setup.h"
#include "drivers/odbc/utf16.h"
#include "platform/text.h"

namespace odbc {
namespace {

// Seconds a login may take before the driver gives up on an unreachable server.
constexpr SQLULEN kLoginTimeoutSeconds = 30;
// SQL_TXN_SS_SNAPSHOT of Microsoft's driver headers (msodbcsql.h), which
// FreeTDS takes as well; unixODBC's headers do not define it.
constexpr SQLULEN kTxnSnapshot = 0x00000020L;

// The SQL_ATTR_TXN_ISOLATION value of a level; 0 for the server's default.
SQLULEN IsolationAttribute(dac::TransactionIsolation level) {
  switch (level) {
    case dac::TransactionIsolation::kServerDefault:
      return 0;
    case dac::TransactionIsolation::kReadUncommitted:
      return SQL_TXN_READ_UNCOMMITTED;
    case dac::TransactionIsolation::kReadCommitted:
      return SQL_TXN_READ_COMMITTED;
    case dac::TransactionIsolation::kRepeatableRead:
      return SQL_TXN_REPEATABLE_READ;
    case dac::TransactionIsolation::kSerializable:
      return SQL_TXN_SERIALIZABLE;
    case dac::TransactionIsolation::kSnapshot:
      return kTxnSnapshot;
  }
  return 0;
}
// Parameter arrays of one batch stay within this many bytes; a batch of wide
// rows goes in several arrays.
constexpr std::size_t kMaxArrayBytes = 64u << 20;
// Parameter buffers up to this size are kept for the table's next batch.
constexpr std::size_t kKeptArrayBytes = 16u << 20;

std::string Join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

SQLWCHAR* Wide(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

class OdbcConnection final : public dac::Connection {
 public:
  explicit OdbcConnection(const dac::ConnectParams& p)
      : link_(std::make_shared<ServerLink>()), kind_(p.kind), family_(FamilyOf(p)) {
    link_->environment = Handle::Allocate(HandleType::kEnvironment, nullptr);
    Check(SQLSetEnvAttr(link_->environment.Get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                        0),
          link_->environment);
    link_->connection = Handle::Allocate(HandleType::kConnection, &link_->environment);
    Check(SQLSetConnectAttr(Dbc(), SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), 0),
          link_->connection);
    std::u16string text = ToUtf16(ConnectionString(p));
    SQLSMALLINT out_length = 0;
    // The connection string holds the password: it never goes into an error.
    Check(SQLDriverConnectW(Dbc(), nullptr, Wide(text), static_cast<SQLSMALLINT>(text.size()), nullptr, 0,
                            &out_length, SQL_DRIVER_NOPROMPT),
          link_->connection);
    link_->connected = true;
    if (const SQLULEN isolation = IsolationAttribute(p.isolation)) {
      Check(SQLSetConnectAttr(Dbc(), SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(isolation), 0),
            link_->connection);
    }
    SetUpSession(p);
    parameter_arrays_ = ProbeParameterArrays();
  }

  std::unique_ptr<dac::Cursor> Query(const std::string& sql, const std::vector<dac::Value>& params) override {
    const std::vector<std::string> key = PrimaryKeyOf(dac::SingleTableOfSelect(sql));
    Handle statement = NewStatement();
    auto bound = BindParameters(statement, params);
    std::u16string text = ToUtf16(sql);
    Check(SQLExecDirectW(statement.Get(), Wide(text), static_cast<SQLINTEGER>(text.size())), statement, sql,
          "SQLExecDirectW");
    SkipCountResults(statement, sql);
    return WithKeyColumns(OpenCursor(link_, std::move(statement), std::move(bound), kind_, sql), key);
  }

  std::int64_t Execute(const std::string& sql, const std::vector<dac::Value>& params) override {
    // A table made anew may have another key.
    if (ChangesDefinitions(sql)) primary_keys_.clear();
    Handle statement = NewStatement();
    auto bound = BindParameters(statement, params);
    std::u16string text = ToUtf16(sql);
    std::int64_t affected = -1;
    const auto count = [&] {
      SQLLEN n = -1;
      Check(SQLRowCount(statement.Get(), &n), statement, sql, "SQLRowCount");
      if (n >= 0) affected = std::max<std::int64_t>(affected, 0) + n;
    };
    // A searched update or delete that meets no row ends with SQL_NO_DATA.
    if (Check(SQLExecDirectW(statement.Get(), Wide(text), static_cast<SQLINTEGER>(text.size())), statement, sql,
              "SQLExecDirectW") == SQL_NO_DATA) {
      affected = 0;
    } else {
      count();
    }
    // A batch of several statements: the errors of the later ones surface
    // only as their results are reached.
    while (Check(SQLMoreResults(statement.Get()), statement, sql, "SQLMoreResults") != SQL_NO_DATA) count();
    return affected;
  }

  std::int64_t CountRows(const std::string& sql, const std::vector<dac::Value>& params) override {
    const std::string counting = CountQuery(sql, family_ == DriverFamily::kSqlServer);
    auto cursor = Query(counting, params);
    std::vector<dac::Row> rows;
    cursor->Fetch(rows, 1);
    if (rows.empty() || rows.front().empty()) throw dac::DriverError("The row count query returned no row", "HY000");
    const dac::Value& v = rows.front().front();
    switch (v.Kind()) {
      case dac::ValueKind::kInteger:
        return v.AsInteger();
      case dac::ValueKind::kDecimal:
        if (auto n = v.AsDecimal().ToInt64()) return *n;
        break;
      case dac::ValueKind::kDouble:
        return static_cast<std::int64_t>(v.AsDouble());
      default:
        break;
    }
    throw dac::DriverError("The row count query returned " + v.ToText() + " instead of a number", "HY000", 0);
  }

  InsertResult InsertRows(const std::string& table, const std::vector<std::string>& columns,
                          const std::vector<dac::Row>& rows, std::size_t first) override {
    InsertResult result;
    if (first >= rows.size() || columns.empty()) return result;
    try {
      PreparedInsert& insert = PreparedFor(table, columns);
      for (std::size_t pos = first; pos < rows.size();) {
        const Attempt a = RunInTransaction(insert, rows, pos, rows.size() - pos);
        result.inserted += a.accepted;
        if (a.error) {
          result.error = a.error;
          break;
        }
        pos += a.accepted;
      }
      // Buffers grown large by a batch of LOBs are not kept for the next one.
      if (insert.Bytes() > kKeptArrayBytes) prepared_.reset();
    } catch (const dac::DriverError& e) {
      // The statement could not be prepared or a transaction not ended: the
      // next row is the one that did not get in. The statement is made anew
      // for the next batch.
      prepared_.reset();
      result.error = e;
    }
    return result;
  }

  void StartTransaction() override {
    if (in_transaction_) throw dac::UsageError(dac::kTransactionAlreadyActive);
    SetAutocommit(false);
    in_transaction_ = true;
  }

  void Commit() override {
    if (!in_transaction_) throw dac::UsageError(dac::kNoTransactionActive);
    EndTransaction(true);
    in_transaction_ = false;
    SetAutocommit(true);
  }

  void Rollback() override {
    if (!in_transaction_) throw dac::UsageError(dac::kNoTransactionActive);
    EndTransaction(false);
    in_transaction_ = false;
    SetAutocommit(true);
  }

  bool InTransaction() const override { return in_transaction_; }

  std::string ServerVersion() override {
    std::u16string version(64, u'\0');
    SQLSMALLINT bytes = 0;
    Check(SQLGetInfoW(Dbc(), SQL_DBMS_VER, version.data(), static_cast<SQLSMALLINT>(version.size() * sizeof(char16_t)),
                      &bytes),
          link_->connection);
    const auto units = std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(bytes, 0)) / 2,
                                             version.size() - 1);
    return ToUtf8(std::u16string_view(version.data(), units));
  }

  bool Supports(dac::Feature feature) const override {
    switch (feature) {
      case dac::Feature::kTransactions:
      case dac::Feature::kRecordCount:
        return true;
      case dac::Feature::kParameterArrays:
        return parameter_arrays_;
    }
    return false;
  }

 private:
  using Attempt = PreparedInsert::Outcome;

  // Autocommit off for the life of one batch; the batch's rows are rolled
  // back unless committed, and autocommit comes back on either way.
  class BatchTransaction {
   public:
    explicit BatchTransaction(OdbcConnection& c) : c_(c) { c_.SetAutocommit(false); }
    BatchTransaction(const BatchTransaction&) = delete;
    BatchTransaction& operator=(const BatchTransaction&) = delete;
    ~BatchTransaction() {
      try {
        if (open_) c_.EndTransaction(false);
        c_.SetAutocommit(true);
      } catch (...) {
        // A destructor must not throw; a connection that cannot end its
        // transaction is broken, and its next use reports that.
      }
    }
    void End(bool commit) {
      open_ = false;
      c_.EndTransaction(commit);
    }
    void Begin() { open_ = true; }

   private:
    OdbcConnection& c_;
    bool open_ = true;
  };

  void* Dbc() const { return link_->connection.Get(); }

  Handle NewStatement() {
    Handle statement = Handle::Allocate(HandleType::kStatement, &link_->connection);
    if (const int seconds = CommandTimeout(); seconds > 0) {
      Check(SQLSetStmtAttr(statement.Get(), SQL_ATTR_QUERY_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)), 0),
            statement);
    }
    return statement;
  }

  static bool ChangesDefinitions(const std::string& sql) {
    const std::string start = platform::CaseFold(platform::Trim(sql.substr(0, 16)));
    for (const char* word : {"create", "alter", "drop"}) {
      if (start.rfind(word, 0) == 0) return true;
    }
    return false;
  }

  // The key of the one table a query reads, asked once per table and
  // connection; empty when the query reads no single table, the table has
  // none, or the driver cannot tell.
  std::vector<std::string> PrimaryKeyOf(const std::vector<dac::NamePart>& table) {
    if (table.empty()) return {};
    std::string cache_key;
    for (const auto& part : table) cache_key += (part.quoted ? "\x01" : "\x02") + part.name;
    if (const auto it = primary_keys_.find(cache_key); it != primary_keys_.end()) return it->second;
    std::vector<std::string> key;
    try {
      key = ReadPrimaryKey(link_->connection, table, IdentifierCase());
    } catch (const dac::DriverError&) {
      // No key known: the datasets find their records by every column.
    }
    return primary_keys_.emplace(cache_key, std::move(key)).first->second;
  }

  unsigned short IdentifierCase() {
    if (!identifier_case_) {
      SQLUSMALLINT value = SQL_IC_MIXED;
      Check(SQLGetInfoW(Dbc(), SQL_IDENTIFIER_CASE, &value, sizeof value, nullptr), link_->connection);
      identifier_case_ = value;
    }
    return *identifier_case_;
  }

  // A batch whose first statements change rows (a procedure's call, for
  // one) answers with their counts before its first rows: the query's result
  // is the first that has columns.
  void SkipCountResults(const Handle& statement, const std::string& sql) {
    for (;;) {
      SQLSMALLINT columns = 0;
      Check(SQLNumResultCols(statement.Get(), &columns), statement, sql, "SQLNumResultCols");
      if (columns > 0) return;
      if (Check(SQLMoreResults(statement.Get()), statement, sql, "SQLMoreResults") == SQL_NO_DATA) return;
    }
  }

  void SetAutocommit(bool on) {
    Check(SQLSetConnectAttr(Dbc(), SQL_ATTR_AUTOCOMMIT,
                            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                            SQL_IS_UINTEGER),
          link_->connection);
  }

  void EndTransaction(bool commit) {
    Check(SQLEndTran(SQL_HANDLE_DBC, Dbc(), commit ? SQL_COMMIT : SQL_ROLLBACK), link_->connection);
  }

  void SetUpSession(const dac::ConnectParams& p) {
    for (const SessionStatement& s : SessionSetUp(family_, p)) Execute(s.sql, s.params);
  }

  bool ProbeParameterArrays() {
    Handle statement = NewStatement();
    std::vector<RowDiagnostic> refusal;
    // A driver without parameter arrays refuses the attribute (HYC00) or
    // quietly keeps 1 (01S02).
    const short rc =
        Collect(SQLSetStmtAttr(statement.Get(), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0),
                statement, refusal);
    if (!SQL_SUCCEEDED(rc)) return false;
    SQLULEN size = 0;
    Check(SQLGetStmtAttr(statement.Get(), SQL_ATTR_PARAMSET_SIZE, &size, 0, nullptr), statement);
    return size == 2;
  }

  // The SQL types of the target columns, asked of the server once per table
  // and column list for the life of the connection (the copy empties its
  // tables; it never makes them anew between batches).
  const std::vector<ParameterType>& TargetTypes(const std::string& table, const std::vector<std::string>& columns) {
    const std::string key = table + "\n" + Join(columns, "\n");
    if (const auto it = target_types_.find(key); it != target_types_.end()) return it->second;
    const std::string sql = "select " + Join(columns, ", ") + " from " + table + " where 1=0";
    Handle statement = NewStatement();
    std::u16string text = ToUtf16(sql);
    Check(SQLExecDirectW(statement.Get(), Wide(text), static_cast<SQLINTEGER>(text.size())), statement, sql,
          "SQLExecDirectW");
    std::vector<ParameterType> types;
    for (SQLUSMALLINT i = 1; i <= columns.size(); ++i) {
      SQLWCHAR name[2];
      SQLSMALLINT name_length = 0;
      SQLSMALLINT type = 0;
      SQLULEN size = 0;
      SQLSMALLINT digits = 0;
      SQLSMALLINT nullable = 0;
      // Only the type matters here; a long name is cut short (01004).
      Check(SQLDescribeColW(statement.Get(), i, name, 2, &name_length, &type, &size, &digits, &nullable), statement,
            sql, "SQLDescribeColW");
      types.push_back({type, size, digits});
    }
    Check(SQLFreeStmt(statement.Get(), SQL_CLOSE), statement, sql, "SQLFreeStmt");
    return target_types_.emplace(key, std::move(types)).first->second;
  }

  // The insert of the last table, kept for its next batch.
  PreparedInsert& PreparedFor(const std::string& table, const std::vector<std::string>& columns) {
    if (!prepared_ || !prepared_->IsFor(table, columns)) {
      prepared_.reset();
      prepared_.emplace(link_->connection, table, columns, TargetTypes(table, columns), parameter_arrays_);
    }
    return *prepared_;
  }

  // rows[pos, pos + count) in a transaction of their own (unless the caller's
  // is open): either all of them go in, or exactly those before the first
  // refused one.
  Attempt RunInTransaction(PreparedInsert& insert, const std::vector<dac::Row>& rows, std::size_t pos,
                           std::size_t count) {
    if (in_transaction_) {
      // Rows cannot be taken back here without undoing the caller's work:
      // when the driver does not say which row failed, only the rows it
      // confirmed are counted.
      return Send(insert, rows, pos, count);
    }
    BatchTransaction transaction(*this);
    std::optional<dac::DriverError> refusal;
    for (std::size_t n = count;;) {
      Attempt a = Send(insert, rows, pos, n);
      if (!a.located) {
        // Which row? Undo, send the rows known to be good again, then the
        // others one by one until the server refuses one.
        transaction.End(false);
        transaction.Begin();
        const std::size_t good = a.accepted;
        a = Send(insert, rows, pos, good);
        if (!a.error && a.located) {
          Attempt rest = SendRowByRow(insert, rows, pos + good, n - good);
          a = {good + rest.accepted, std::move(rest.error), true};
        }
      }
      if (!a.error) {
        transaction.End(true);
        a.error = refusal;
        return a;
      }
      transaction.End(false);
      refusal = a.error;
      if (a.accepted == 0) return {0, refusal, true};
      // The driver may have gone on past the refused row (FreeTDS does, the
      // PostgreSQL driver fails the rest): send again only the rows before it.
      transaction.Begin();
      n = a.accepted;
    }
  }

  // rows[pos, pos + n) as parameter arrays, as many as the memory bound needs.
  Attempt Send(PreparedInsert& insert, const std::vector<dac::Row>& rows, std::size_t pos, std::size_t n) {
    if (!parameter_arrays_) return SendRowByRow(insert, rows, pos, n);
    Attempt total;
    while (total.accepted < n) {
      const std::size_t size = insert.RowsWithin(rows, pos + total.accepted, n - total.accepted, kMaxArrayBytes);
      Attempt a = insert.Execute(rows, pos + total.accepted, size);
      total.accepted += a.accepted;
      if (a.error || !a.located) {
        total.error = std::move(a.error);
        total.located = a.located;
        return total;
      }
    }
    return total;
  }

  Attempt SendRowByRow(PreparedInsert& insert, const std::vector<dac::Row>& rows, std::size_t pos, std::size_t n) {
    Attempt total;
    for (; total.accepted < n; ++total.accepted) {
      Attempt a = insert.Execute(rows, pos + total.accepted, 1);
      if (a.error) {
        total.error = std::move(a.error);
        return total;
      }
    }
    return total;
  }

  std::shared_ptr<ServerLink> link_;
  dac::ServerKind kind_;
  DriverFamily family_;
  bool in_transaction_ = false;
  bool parameter_arrays_ = false;
  std::map<std::string, std::vector<ParameterType>> target_types_;
  std::optional<PreparedInsert> prepared_;
  std::map<std::string, std::vector<std::string>> primary_keys_;
  std::optional<unsigned short> identifier_case_;
};

}  // namespace

std::unique_ptr<dac::Connection> ConnectOdbc(const dac::ConnectParams& p) {
  return std::make_unique<OdbcConnection>(p);
}

}  // namespace odbc
