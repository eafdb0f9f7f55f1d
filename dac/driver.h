// The driver seam: the one place where the data-access components meet a
// server. A driver (ODBC, or the embedded stand-ins) turns these calls into its
// server's protocol. Callers ask a connection what it can do (Supports) rather
// than testing which driver it is.
//
// Threads: a Connection and its Cursors belong to one thread at a time; each
// copy worker has its own connections. The registry is safe to use from any
// thread once the drivers are registered at start-up.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dac/value.h"

namespace dac {

enum class FieldType {
  ftUnknown,
  ftString,
  ftWideString,
  ftFixedChar,
  ftMemo,
  ftWideMemo,
  ftSmallint,
  ftInteger,
  ftWord,
  ftLargeint,
  ftAutoInc,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftFMTBcd,
  ftDate,
  ftTime,
  ftDateTime,
  ftTimeStamp,
  ftBlob,
  ftBytes,
  ftVarBytes,
  ftGuid,
};

const char* FieldTypeName(FieldType t);

struct Column {
  std::string name;
  FieldType type = FieldType::ftUnknown;
  int size = 0;       // characters of a text column, bytes of a binary one
  int precision = 0;  // digits of a number
  int scale = 0;
  bool nullable = true;
  bool key = false;
  bool identity = false;
  std::string declared_type;  // the server's own spelling, e.g. "VARCHAR2(30)" or "decimal(19, 4)"
};

// One diagnostic record of a failed call.
struct Diagnostic {
  std::string sqlstate;
  int native_error = 0;
  std::string message;
};

// A server refused a call. The server's own text (every record's message,
// one per line) is kept apart from the context the driver adds as the error
// rises: the SQL text that failed and the call that failed (an ODBC function
// such as "SQLExecute", or a seam call such as "InsertRows into [t]").
//
// what() is for a person: the server's text, then a line with the call and
// the SQL where known. ServerMessage() is the server's text alone, which is
// what a run log records and what callers search for a server's refusal
// ("ORA-01017", "Login failed for user"). A login error carries no context:
// the connection string holds the password.
class DriverError : public std::runtime_error {
 public:
  explicit DriverError(std::vector<Diagnostic> records, std::string sql = {}, std::string call = {});
  explicit DriverError(const std::string& message, std::string sqlstate = "HY000", int native_error = 0);

  const std::vector<Diagnostic>& Records() const { return records_; }
  const std::string& SqlState() const { return records_.front().sqlstate; }
  int NativeError() const { return records_.front().native_error; }
  // The server's message without context.
  const std::string& ServerMessage() const { return server_message_; }
  // The SQL text that failed; empty when not known.
  const std::string& Sql() const { return sql_; }
  // The call that failed; empty when not known.
  const std::string& Call() const { return call_; }

  // The same error with context added by a layer above: the SQL and the call
  // fill in only what the error does not say yet (the innermost layer knows
  // best).
  DriverError WithContext(const std::string& sql, const std::string& call) const;

 private:
  std::vector<Diagnostic> records_;
  std::string server_message_;
  std::string sql_;
  std::string call_;
};

// The text of an error without the context a driver added: a DriverError's
// ServerMessage(), any other error's what(). The steps write this into the
// run log, which records the server's words as the server wrote them.
std::string MessageWithoutContext(const std::exception& error);

// A programming error in the use of an API (wrong state, bad argument): not a
// server's refusal, and never to be retried.
class UsageError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The refusals of the one-transaction-at-a-time rule of Connection, worded
// alike by every driver.
inline constexpr char kTransactionAlreadyActive[] = "A transaction is already active on this connection";
inline constexpr char kNoTransactionActive[] = "No transaction is active on this connection";

// Rows of a query, fetched forward only in blocks.
//
// Lifetime: a Cursor may outlive the Connection that opened it. It keeps
// what it reads from alive, so Fetch goes on handing out the rest of its rows
// after the Connection is destroyed, and destroying the two in either order
// is safe. Every driver keeps this rule; the conformance suite checks it.
class Cursor {
 public:
  virtual ~Cursor() = default;
  virtual const std::vector<Column>& Columns() const = 0;
  // Appends up to `max_rows` rows to `rows`. Returns false once no row is left
  // (possibly after appending the last ones).
  virtual bool Fetch(std::vector<Row>& rows, std::size_t max_rows) = 0;
  // As Fetch, and stops after the row that brings the rows it appended to
  // `max_bytes` (HeldBytes) or more, so that a block of large values (LOBs)
  // stays near that size; one row at least while any is left. The base
  // fetches one row at a time; a driver that fetches in blocks overrides it.
  virtual bool FetchWithin(std::vector<Row>& rows, std::size_t max_rows, std::size_t max_bytes);
};

enum class ServerKind { kOracle, kSqlServer };
enum class ConnectMode { kNormal, kSysDba };
// The isolation of a connection's transactions; kServerDefault leaves the
// server's own (read committed on SQL Server and Oracle).
enum class TransactionIsolation {
  kServerDefault,
  kReadUncommitted,
  kReadCommitted,
  kRepeatableRead,
  kSerializable,
  kSnapshot,
};

struct ConnectParams {
  ServerKind kind = ServerKind::kSqlServer;
  std::string server;    // Oracle: "host:port:sid" (direct) or "host:port/sid"; SQL Server: the server name
  std::string database;  // SQL Server: the database; Oracle: the schema to make current (may be empty)
  std::string user;
  std::string password;
  ConnectMode mode = ConnectMode::kNormal;
  bool direct = true;        // Oracle: direct mode, without a client installation
  std::string charset;       // Oracle: client character set, empty for the default
  std::string odbc_driver;   // ODBC: the driver name from the settings
  std::string odbc_options;  // ODBC: the settings' own keywords, appended to the connection string as they stand
  std::string instance_dir;  // embedded: the folder of the instance
  // SQL Server: several results open at once on the connection (MARS).
  bool multiple_active_result_sets = false;
  TransactionIsolation isolation = TransactionIsolation::kServerDefault;
};

enum class Feature {
  kTransactions,
  kParameterArrays,  // InsertRows sends a batch in one round trip
  kRecordCount,      // Query can tell the row count of its result before fetching
};

class Connection {
 public:
  virtual ~Connection() = default;

  // Runs a query; `params` bind the "?" markers in order.
  // Throws DriverError when the server refuses it.
  virtual std::unique_ptr<Cursor> Query(const std::string& sql, const std::vector<Value>& params = {}) = 0;
  // Runs a statement or a batch of statements; returns the rows affected
  // (-1 when not known). Throws DriverError.
  virtual std::int64_t Execute(const std::string& sql, const std::vector<Value>& params = {}) = 0;
  // The number of rows `sql` returns, counted by the server.
  virtual std::int64_t CountRows(const std::string& sql, const std::vector<Value>& params = {}) = 0;

  // Inserts rows[first..] one by one (each a single-row insert of `columns` into
  // `table`, a name as the server spells it, quoted by the caller where needed),
  // stopping at the first row the server refuses. Values are bound, never pasted.
  struct InsertResult {
    std::size_t inserted = 0;          // rows inserted, counted from `first`
    std::optional<DriverError> error;  // set when row first + inserted was refused
  };
  virtual InsertResult InsertRows(const std::string& table, const std::vector<std::string>& columns,
                                  const std::vector<Row>& rows, std::size_t first = 0) = 0;

  // One transaction at a time: StartTransaction while one is open, and Commit
  // or Rollback without one, throw UsageError. Outside a transaction every
  // statement commits on its own. Code that opens a transaction of its own
  // holds it in a dac::Transaction (dac/transaction.h).
  virtual void StartTransaction() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;

  virtual std::string ServerVersion() = 0;
  virtual bool Supports(Feature feature) const = 0;

  // Seconds a statement started from now on may run before the driver gives
  // up on it with a DriverError; 0, the default, waits as long as the server
  // takes. A driver that cannot stop a statement says so in its header.
  virtual void SetCommandTimeout(int seconds) { command_timeout_ = seconds; }
  virtual int CommandTimeout() const { return command_timeout_; }

 private:
  int command_timeout_ = 0;
};

class Driver {
 public:
  virtual ~Driver() = default;
  virtual std::string Name() const = 0;
  // Throws DriverError when the server refuses the login or cannot be reached.
  virtual std::unique_ptr<Connection> Connect(const ConnectParams& params) = 0;
};

// Drivers by name ("odbc", "embedded"). Register at start-up.
void RegisterDriver(std::shared_ptr<Driver> driver);
// Throws UsageError for an unknown name.
std::shared_ptr<Driver> FindDriver(const std::string& name);
std::vector<std::string> DriverNames();

}  // namespace dac
