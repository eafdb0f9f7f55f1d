// A thin RAII layer over SQLite for the embedded servers. sqlite3.h stays in
// the .cpp. A SqliteDb and its statements belong to one thread at a time; the
// files are opened in WAL mode with a busy timeout so that several connections
// (one per copy worker) can share a database file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dac/value.h"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace embedded {

// SQLite refused a call; the message is SQLite's own, the code its extended
// result code. Each dialect turns it into its server's error.
class SqliteError : public std::runtime_error {
 public:
  SqliteError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
  int Code() const { return code_; }
  // Another connection holds the lock (busy or locked).
  bool IsBusy() const;
  // A UNIQUE or PRIMARY KEY constraint refused a row.
  bool IsUniqueViolation() const;
  // A NOT NULL constraint refused a row; the message ends with the column.
  bool IsNotNullViolation() const;

 private:
  int code_;
};

class SqliteStatement;

class SqliteDb {
 public:
  // Opens (and creates, when `create`) a database file. Throws SqliteError.
  static SqliteDb Open(const std::filesystem::path& file, bool create);

  SqliteDb(SqliteDb&&) noexcept;
  SqliteDb& operator=(SqliteDb&&) noexcept;
  ~SqliteDb();

  // Runs one or more statements without results.
  void Exec(const std::string& sql);
  SqliteStatement Prepare(const std::string& sql);
  // As Prepare, for a text the server runs again and again (a catalogue
  // read, a table's insert): once the statement ends, it is kept, reset, for
  // the next PrepareKept of the same text, which then skips SQLite's parse.
  // Only for texts that name their result columns: SQLite prepares a kept
  // statement again by itself after a schema change, but a "*" would keep
  // the columns it had.
  SqliteStatement PrepareKept(const std::string& sql);
  std::int64_t Changes() const;
  std::int64_t LastInsertRowid() const;
  // ATTACH a file under a schema name (the name is quoted here).
  void Attach(const std::filesystem::path& file, const std::string& schema);
  // A double-quoted name that matches nothing fails as a name instead of
  // turning into a text (SQLite's "double-quoted string" leniency off).
  void RefuseDoubleQuotedTexts();
  sqlite3* Handle() const { return db_.get(); }

 private:
  struct Closer {
    void operator()(sqlite3* db) const noexcept;
  };
  friend class SqliteStatement;
  struct Kept;  // the idle kept statements, by text
  explicit SqliteDb(sqlite3* db);
  std::unique_ptr<sqlite3, Closer> db_;
  // Declared after db_: the idle statements are finalized before it closes.
  std::shared_ptr<Kept> kept_;
};

// Every call that SQLite refuses throws SqliteError.
class SqliteStatement {
 public:
  // A statement on a handle this wrapper does not own: that of a SQL
  // function's call, which runs its own queries on the connection that
  // called it. The statement must end before the call returns.
  static SqliteStatement PrepareOn(sqlite3* db, const std::string& sql);

  SqliteStatement(SqliteStatement&&) noexcept = default;
  SqliteStatement& operator=(SqliteStatement&&) noexcept = default;
  ~SqliteStatement() = default;

  // Binds a value to the 1-based parameter `index`. Decimals bind as text,
  // date-times as "yyyy-mm-dd hh:nn:ss[.f]".
  void Bind(int index, const dac::Value& value);
  void BindAll(const std::vector<dac::Value>& values);
  // Binds an argument of a SQL function's call as it came.
  void BindArgument(int index, sqlite3_value* value);
  // Advances; true while a row is available.
  bool Step();
  // Runs a statement that returns no rows with `values` bound to its
  // parameters in order, then resets it for the next run. Texts and bytes are
  // not copied (the values need only last the call): the one call per row of
  // a copy's insert.
  void ExecuteBorrowed(const std::vector<const dac::Value*>& values);
  // Resets and clears the bindings.
  void Reset();

  int ColumnCount() const;
  std::string ColumnName(int i) const;
  // The declared type of a result column that comes straight from a table, else "".
  std::string ColumnDeclType(int i) const;
  // Where a result column comes from when it is a table's column as it stands:
  // the SQLite schema ("main", an attached name), the table and the column.
  struct ColumnOrigin {
    std::string schema;
    std::string table;
    std::string column;
  };
  std::optional<ColumnOrigin> ColumnSource(int i) const;
  // The value as SQLite stores it: NULL, integer, double, text or bytes.
  dac::Value ColumnValue(int i) const;
  // Column i as SQLite holds it, to answer a SQL function's call with it.
  sqlite3_value* ColumnSqliteValue(int i) const;
  std::string ColumnText(int i) const;
  // Column i when SQLite holds a text there, read in place: valid until the
  // statement steps, resets or reads the column in another form.
  std::optional<std::string_view> ColumnTextInPlace(int i) const;
  bool ColumnIsNull(int i) const;
  std::int64_t ColumnInt(int i) const;
  bool ReadOnly() const;
  int ParameterCount() const;

 private:
  friend class SqliteDb;
  // Finalizes the statement, or gives a kept one back to its database while
  // that lives.
  struct Finalizer {
    std::weak_ptr<SqliteDb::Kept> home;
    std::string sql;
    void operator()(sqlite3_stmt* s) const noexcept;
  };
  SqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  SqliteStatement(sqlite3* db, sqlite3_stmt* stmt, Finalizer finalizer) : db_(db), stmt_(stmt, std::move(finalizer)) {}
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

// The version of the SQLite library in use, e.g. "3.40.1".
std::string SqliteVersion();

// "name" with every " doubled, for SQLite identifiers.
std::string QuoteSqliteName(const std::string& name);

}  // namespace embedded
