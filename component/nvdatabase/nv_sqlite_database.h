// SqliteDatabase: the SQLite connection of the diagnostic log, a thin owner of
// one sqlite3 handle. It does what the log needs and nothing more: create a
// database file, open and close it, set the busy timeout, run a text of one or
// more statements, and tell the last error code and whether a transaction is
// open.
//
// Ownership: the handle is closed by Close() or by the destructor. The
// database name may change at any time; it takes effect at the next Open().
// Double-quoted tokens that name no column are read as texts on this
// connection, whatever the SQLite build's default, because the log's INSERT
// statements enclose their values that way.
//
// Threads: one thread at a time; moving between threads needs the caller's
// own synchronisation (the log hands it from the opening thread to its flush).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

struct sqlite3;

namespace nvdatabase {

// SQLite refused a call; the message is SQLite's own and the code its primary
// result code (5 for a database another connection keeps locked).
class SqliteError : public std::runtime_error {
 public:
  SqliteError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

class SqliteDatabase {
 public:
  SqliteDatabase() = default;
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Creates the database file at `path` by opening it with SQLite and closing
  // it again. Throws SqliteError when either fails.
  static void CreateFile(const std::string& path);

  const std::string& DatabaseName() const { return database_name_; }
  void SetDatabaseName(std::string name) { database_name_ = std::move(name); }

  // Opens DatabaseName(), closing whatever was open before. Throws SqliteError
  // when SQLite cannot open it, leaving the database closed.
  void Open();
  void Close() noexcept;
  bool Connected() const { return db_ != nullptr; }

  // How long a statement waits for another connection's lock before it fails
  // with code 5. std::logic_error when closed.
  void SetBusyTimeout(int milliseconds);
  // Runs every statement of `sql` in order and stops at the first that fails:
  // SqliteError with that failure. std::logic_error when closed.
  void Execute(const std::string& sql);
  // The result code of the connection's most recent call; 0 when closed.
  int LastErrorCode() const;
  // True while a transaction begun on this connection is open.
  bool InTransaction() const;

 private:
  struct Closer {
    void operator()(sqlite3* db) const noexcept;
  };
  using Owned = std::unique_ptr<sqlite3, Closer>;
  // Opens or creates `path`; throws SqliteError.
  static Owned OpenFile(const std::string& path);
  // The open handle; std::logic_error when closed.
  sqlite3* OpenHandle() const;

  std::string database_name_;
  Owned db_;
};

}  // namespace nvdatabase
