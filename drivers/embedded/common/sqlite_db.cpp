#include "drivers/embedded/common/sqlite_db.h"

#include <sqlite3.h>

#include <iterator>
#include <new>
#include <unordered_map>

namespace embedded {
namespace {

[[noreturn]] void Fail(sqlite3* db, int rc) {
  throw SqliteError(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc);
}

// A date-time's text, written for its binding: SQLite's own copy of a text
// costs more than writing it.
using DateText = char[dac::DateTime::kTextCapacity];

// Binds a value to the 1-based parameter `index` and returns SQLite's result
// code. Decimals and date-times bind as text. With `borrow`, texts, decimals
// and blobs are not copied: the value must outlive the step. A date-time is
// written into `date_text` and lent when the caller gives one that outlives
// the step; SQLite copies it otherwise.
int BindValue(sqlite3_stmt* s, int index, const dac::Value& v, bool borrow, DateText* date_text = nullptr) {
  const auto keep = borrow ? SQLITE_STATIC : SQLITE_TRANSIENT;
  switch (v.Kind()) {
    case dac::ValueKind::kNull:
      return sqlite3_bind_null(s, index);
    case dac::ValueKind::kBoolean:
      return sqlite3_bind_int64(s, index, v.AsBoolean() ? 1 : 0);
    case dac::ValueKind::kInteger:
      return sqlite3_bind_int64(s, index, v.AsInteger());
    case dac::ValueKind::kDouble:
      return sqlite3_bind_double(s, index, v.AsDouble());
    case dac::ValueKind::kBytes:
      // SQLite binds a blob without a data pointer (an empty vector's) as NULL.
      if (v.AsBytes().empty()) return sqlite3_bind_zeroblob(s, index, 0);
      return sqlite3_bind_blob64(s, index, v.AsBytes().data(), v.AsBytes().size(), keep);
    case dac::ValueKind::kText:
      return sqlite3_bind_text64(s, index, v.AsText().data(), v.AsText().size(), keep, SQLITE_UTF8);
    case dac::ValueKind::kDecimal: {
      const std::string& text = v.AsDecimal().ToString();
      return sqlite3_bind_text64(s, index, text.data(), text.size(), keep, SQLITE_UTF8);
    }
    case dac::ValueKind::kDateTime: {
      if (date_text) {
        return sqlite3_bind_text64(s, index, *date_text, v.AsDateTime().WriteText(*date_text), SQLITE_STATIC,
                                   SQLITE_UTF8);
      }
      DateText text;
      return sqlite3_bind_text64(s, index, text, v.AsDateTime().WriteText(text), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
  }
  return SQLITE_MISUSE;
}

}  // namespace

bool SqliteError::IsBusy() const {
  const int primary = code_ & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool SqliteError::IsUniqueViolation() const {
  return code_ == SQLITE_CONSTRAINT_UNIQUE || code_ == SQLITE_CONSTRAINT_PRIMARYKEY;
}

bool SqliteError::IsNotNullViolation() const { return code_ == SQLITE_CONSTRAINT_NOTNULL; }

struct SqliteDb::Kept {
  Kept() = default;
  Kept(const Kept&) = delete;
  Kept& operator=(const Kept&) = delete;
  ~Kept() {
    for (const auto& [sql, statement] : idle) sqlite3_finalize(statement);
  }
  std::unordered_map<std::string, sqlite3_stmt*> idle;
};

void SqliteDb::Closer::operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }

void SqliteStatement::Finalizer::operator()(sqlite3_stmt* s) const noexcept {
  if (const auto kept = home.lock()) {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    try {
      // A second statement of the same text, used at the same time, is not kept.
      if (kept->idle.emplace(sql, s).second) return;
    } catch (const std::bad_alloc&) {
    }
  }
  sqlite3_finalize(s);
}

SqliteDb::SqliteDb(sqlite3* db) : db_(db), kept_(std::make_shared<Kept>()) {}
SqliteDb::SqliteDb(SqliteDb&&) noexcept = default;
SqliteDb& SqliteDb::operator=(SqliteDb&&) noexcept = default;
SqliteDb::~SqliteDb() = default;

SqliteDb SqliteDb::Open(const std::filesystem::path& file, bool create) {
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  SqliteDb db(raw);
  if (rc != SQLITE_OK) Fail(raw, rc);
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, 60000);
  db.Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF;");
  return db;
}

void SqliteDb::Exec(const std::string& sql) {
  char* err = nullptr;
  const int rc = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string message = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw SqliteError(message, rc);
  }
}

SqliteStatement SqliteDb::Prepare(const std::string& sql) { return SqliteStatement::PrepareOn(db_.get(), sql); }

SqliteStatement SqliteDb::PrepareKept(const std::string& sql) {
  SqliteStatement::Finalizer give_back{kept_, sql};
  if (const auto it = kept_->idle.find(sql); it != kept_->idle.end()) {
    sqlite3_stmt* stmt = it->second;
    kept_->idle.erase(it);
    return SqliteStatement(db_.get(), stmt, std::move(give_back));
  }
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(db_.get(), sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    Fail(db_.get(), rc);
  }
  return SqliteStatement(db_.get(), stmt, std::move(give_back));
}

SqliteStatement SqliteStatement::PrepareOn(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
  SqliteStatement statement(db, stmt);
  if (rc != SQLITE_OK) Fail(db, rc);
  return statement;
}

std::int64_t SqliteDb::Changes() const { return sqlite3_changes64(db_.get()); }
std::int64_t SqliteDb::LastInsertRowid() const { return sqlite3_last_insert_rowid(db_.get()); }

void SqliteDb::Attach(const std::filesystem::path& file, const std::string& schema) {
  auto st = Prepare("ATTACH DATABASE ? AS " + QuoteSqliteName(schema));
  st.Bind(1, dac::Value(file.string()));
  st.Step();
}

void SqliteDb::RefuseDoubleQuotedTexts() {
  sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
}

std::string SqliteVersion() { return sqlite3_libversion(); }

void SqliteStatement::Bind(int index, const dac::Value& v) {
  const int rc = BindValue(stmt_.get(), index, v, false);
  if (rc != SQLITE_OK) Fail(db_, rc);
}

void SqliteStatement::BindArgument(int index, sqlite3_value* value) {
  const int rc = sqlite3_bind_value(stmt_.get(), index, value);
  if (rc != SQLITE_OK) Fail(db_, rc);
}

void SqliteStatement::BindAll(const std::vector<dac::Value>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) Bind(static_cast<int>(i + 1), values[i]);
}

bool SqliteStatement::Step() {
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Fail(db_, rc);
}

void SqliteStatement::ExecuteBorrowed(const std::vector<const dac::Value*>& values) {
  sqlite3_stmt* s = stmt_.get();
  // Texts for the first date-times, which then are lent like the values.
  DateText date_texts[8];
  std::size_t dates = 0;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const dac::Value& v = *values[k];
    DateText* date_text =
        v.Kind() == dac::ValueKind::kDateTime && dates < std::size(date_texts) ? &date_texts[dates++] : nullptr;
    if (const int rc = BindValue(s, static_cast<int>(k + 1), v, true, date_text); rc != SQLITE_OK) Fail(db_, rc);
  }
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  if (rc != SQLITE_DONE) Fail(db_, rc);
}

void SqliteStatement::Reset() {
  sqlite3_reset(stmt_.get());
  sqlite3_clear_bindings(stmt_.get());
}

int SqliteStatement::ColumnCount() const { return sqlite3_column_count(stmt_.get()); }

std::string SqliteStatement::ColumnName(int i) const {
  const char* n = sqlite3_column_name(stmt_.get(), i);
  return n ? n : "";
}

std::string SqliteStatement::ColumnDeclType(int i) const {
  const char* t = sqlite3_column_decltype(stmt_.get(), i);
  return t ? t : "";
}

std::optional<SqliteStatement::ColumnOrigin> SqliteStatement::ColumnSource(int i) const {
  const char* schema = sqlite3_column_database_name(stmt_.get(), i);
  const char* table = sqlite3_column_table_name(stmt_.get(), i);
  const char* column = sqlite3_column_origin_name(stmt_.get(), i);
  if (!schema || !table || !column) return std::nullopt;
  return ColumnOrigin{schema, table, column};
}

sqlite3_value* SqliteStatement::ColumnSqliteValue(int i) const { return sqlite3_column_value(stmt_.get(), i); }

dac::Value SqliteStatement::ColumnValue(int i) const {
  sqlite3_stmt* s = stmt_.get();
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
      return dac::Value(static_cast<std::int64_t>(sqlite3_column_int64(s, i)));
    case SQLITE_FLOAT:
      return dac::Value(sqlite3_column_double(s, i));
    case SQLITE_TEXT:
      return dac::Value(ColumnText(i));
    case SQLITE_BLOB: {
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, i));
      return dac::Value(dac::Bytes(p, p + sqlite3_column_bytes(s, i)));
    }
    default:
      return dac::Value();
  }
}

std::string SqliteStatement::ColumnText(int i) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), i));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), i))) : std::string();
}

std::optional<std::string_view> SqliteStatement::ColumnTextInPlace(int i) const {
  if (sqlite3_column_type(stmt_.get(), i) != SQLITE_TEXT) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), i));
  if (!p) return std::nullopt;
  return std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), i)));
}

bool SqliteStatement::ColumnIsNull(int i) const { return sqlite3_column_type(stmt_.get(), i) == SQLITE_NULL; }
std::int64_t SqliteStatement::ColumnInt(int i) const { return sqlite3_column_int64(stmt_.get(), i); }
bool SqliteStatement::ReadOnly() const { return sqlite3_stmt_readonly(stmt_.get()) != 0; }
int SqliteStatement::ParameterCount() const { return sqlite3_bind_parameter_count(stmt_.get()); }

std::string QuoteSqliteName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

}  // namespace embedded
