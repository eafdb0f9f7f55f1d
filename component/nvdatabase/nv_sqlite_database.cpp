#include "component/nvdatabase/nv_sqlite_database.h"

#include <sqlite3.h>

namespace nvdatabase {
namespace {

[[noreturn]] void Fail(sqlite3* db, int rc) {
  throw SqliteError(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc & 0xFF);
}

}  // namespace

void SqliteDatabase::Closer::operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }

SqliteDatabase::~SqliteDatabase() = default;

SqliteDatabase::Owned SqliteDatabase::OpenFile(const std::string& path) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // SQLite hands back a handle also when it failed, for the message.
  Owned db(raw);
  if (rc != SQLITE_OK) Fail(raw, rc);
  return db;
}

void SqliteDatabase::CreateFile(const std::string& path) {
  Owned db = OpenFile(path);
  const int rc = sqlite3_close(db.get());
  if (rc != SQLITE_OK) Fail(db.get(), rc);
  db.release();
}

void SqliteDatabase::Open() {
  Close();
  Owned db = OpenFile(database_name_);
  // The log's values are double-quoted texts; some builds turn that off.
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DQS_DML, 1, nullptr);
  db_ = std::move(db);
}

void SqliteDatabase::Close() noexcept { db_.reset(); }

sqlite3* SqliteDatabase::OpenHandle() const {
  if (!db_) throw std::logic_error("SQLite database " + database_name_ + " is not open");
  return db_.get();
}

void SqliteDatabase::SetBusyTimeout(int milliseconds) {
  sqlite3* db = OpenHandle();
  const int rc = sqlite3_busy_timeout(db, milliseconds);
  if (rc != SQLITE_OK) Fail(db, rc);
}

void SqliteDatabase::Execute(const std::string& sql) {
  sqlite3* db = OpenHandle();
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  if (rc == SQLITE_OK) return;
  const std::string message = error != nullptr ? error : sqlite3_errstr(rc);
  sqlite3_free(error);
  throw SqliteError(message, rc & 0xFF);
}

int SqliteDatabase::LastErrorCode() const { return db_ ? sqlite3_errcode(db_.get()) : SQLITE_OK; }

bool SqliteDatabase::InTransaction() const { return db_ && sqlite3_get_autocommit(db_.get()) == 0; }

}  // namespace nvdatabase
