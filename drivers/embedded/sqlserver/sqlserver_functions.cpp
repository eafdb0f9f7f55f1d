#include "drivers/embedded/sqlserver/sqlserver_functions.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include "drivers/embedded/common/sql_lexer.h"
#include "drivers/embedded/common/sqlite_db.h"
#include "drivers/embedded/sqlserver/sqlserver_session.h"
#include "drivers/embedded/sqlserver/sqlserver_translate.h"
#include "drivers/embedded/sqlserver/sqlserver_types.h"
#include "platform/text.h"

namespace embedded::sqlserver {
namespace {

std::string TimeText(bool utc) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  if (utc) {
    gmtime_r(&t, &tm);
  } else {
    localtime_r(&t, &tm);
  }
  char buf[40];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  std::snprintf(buf + n, sizeof buf - n, ".%03d", static_cast<int>(ms));
  return buf;
}

std::string ArgText(sqlite3_value* v) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_value_bytes(v))) : std::string();
}

void ResultText(sqlite3_context* ctx, const std::string& s) {
  sqlite3_result_text64(ctx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Byte offset of character `n` (0-based) of a UTF-8 text.
std::size_t CharOffset(const std::string& s, std::int64_t n) {
  std::size_t i = 0;
  for (std::int64_t k = 0; k < n && i < s.size(); ++k) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

void GetDate(sqlite3_context* ctx, int, sqlite3_value**) { ResultText(ctx, TimeText(false)); }
void GetUtcDate(sqlite3_context* ctx, int, sqlite3_value**) { ResultText(ctx, TimeText(true)); }

void ConstantText(sqlite3_context* ctx, int, sqlite3_value**) {
  ResultText(ctx, *static_cast<const std::string*>(sqlite3_user_data(ctx)));
}

void ServerProperty(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const std::string name = ArgText(argv[0]);
  if (platform::SameText(name, "ProductVersion")) return ResultText(ctx, kProductVersion);
  if (platform::SameText(name, "ProductLevel")) return ResultText(ctx, "RTM");
  if (platform::SameText(name, "Edition")) return ResultText(ctx, "Developer Edition (64-bit)");
  if (platform::SameText(name, "EngineEdition")) return sqlite3_result_int(ctx, 3);
  if (platform::SameText(name, "Collation")) {
    return ResultText(ctx, *static_cast<const std::string*>(sqlite3_user_data(ctx)));
  }
  sqlite3_result_null(ctx);
}

// PARSENAME(name, part): part 1 to 4 (object, schema, database, server) of a
// name of up to four parts, brackets and double quotes taken off; NULL for a
// part the name lacks, an empty part, or a name that is not one.
void ParseName(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    return sqlite3_result_null(ctx);
  }
  const std::string name = ArgText(argv[0]);
  const std::int64_t part = sqlite3_value_int64(argv[1]);
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '.') {
      parts.emplace_back();
    } else if ((c == '[' || c == '"') && parts.back().empty()) {
      const char close = c == '[' ? ']' : '"';
      for (++i;; ++i) {
        if (i >= name.size()) return sqlite3_result_null(ctx);
        if (name[i] == close) {
          if (i + 1 < name.size() && name[i + 1] == close) {
            ++i;
          } else {
            break;
          }
        }
        parts.back() += name[i];
      }
      if (i + 1 < name.size() && name[i + 1] != '.') return sqlite3_result_null(ctx);
    } else {
      parts.back() += c;
    }
  }
  if (parts.size() > 4 || part < 1 || part > static_cast<std::int64_t>(parts.size())) return sqlite3_result_null(ctx);
  const std::string& wanted = parts[parts.size() - static_cast<std::size_t>(part)];
  if (wanted.empty()) return sqlite3_result_null(ctx);
  ResultText(ctx, wanted);
}

// LEN counts characters without the trailing blanks.
void Len(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  std::string s = ArgText(argv[0]);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(platform::CharLength(s)));
}

void DataLength(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  sqlite3_result_int64(ctx, sqlite3_value_bytes(argv[0]));
}

// CHARINDEX(find, text[, start]) compares as the default collation does: without regard to case.
void CharIndex(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    return sqlite3_result_null(ctx);
  }
  const std::string find = platform::CaseFold(ArgText(argv[0]));
  const std::string text = platform::CaseFold(ArgText(argv[1]));
  const std::int64_t start = argc > 2 ? std::max<std::int64_t>(sqlite3_value_int64(argv[2]), 1) : 1;
  const auto at = text.find(find, CharOffset(text, start - 1));
  sqlite3_result_int64(ctx, at == std::string::npos ? 0 : static_cast<sqlite3_int64>(platform::CharLength(text.substr(0, at))) + 1);
}

void Left(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const std::string s = ArgText(argv[0]);
  ResultText(ctx, s.substr(0, CharOffset(s, std::max<std::int64_t>(sqlite3_value_int64(argv[1]), 0))));
}

void Right(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const std::string s = ArgText(argv[0]);
  const auto total = static_cast<std::int64_t>(platform::CharLength(s));
  const std::int64_t n = std::clamp<std::int64_t>(sqlite3_value_int64(argv[1]), 0, total);
  ResultText(ctx, s.substr(CharOffset(s, total - n)));
}

void Space(sqlite3_context* ctx, int, sqlite3_value** argv) {
  ResultText(ctx, std::string(static_cast<std::size_t>(std::clamp<std::int64_t>(sqlite3_value_int64(argv[0]), 0, 8000)), ' '));
}

void NewId(sqlite3_context* ctx, int, sqlite3_value**) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  char buf[40];
  const std::uint64_t a = random(), b = random();
  std::snprintf(buf, sizeof buf, "%08X-%04X-4%03X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFF),
                static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3FFF)),
                static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
  ResultText(ctx, buf);
}

// YEAR, MONTH and DAY of a stored date-time text.
template <int kField>
void DatePart(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto d = dac::DateTime::Parse(platform::Trim(ArgText(argv[0])));
  if (!d) return sqlite3_result_null(ctx);
  sqlite3_result_int(ctx, kField == 0 ? d->year : kField == 1 ? d->month : d->day);
}

// DATEPART(part, value); the translation hands over the part as its canonical name.
void DatePartCall(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const auto d = dac::DateTime::Parse(platform::Trim(ArgText(argv[1])));
  if (!d) {
    return sqlite3_result_error(ctx, "Conversion failed when converting date and/or time from character string.", -1);
  }
  sqlite3_result_int64(ctx, DatePartOf(ArgText(argv[0]), *d));
}

void DestroyText(void* p) { std::unique_ptr<std::string>(static_cast<std::string*>(p)); }

// Answers a function call with the first value of `sql`, run on the handle of
// the call after `bind` bound its "?" markers; NULL when it has no row.
// SQLite's refusal becomes the call's error.
template <typename Bind>
void AnswerWithFirstValue(sqlite3_context* ctx, const std::string& sql, Bind bind) {
  try {
    auto st = SqliteStatement::PrepareOn(sqlite3_context_db_handle(ctx), sql);
    bind(st);
    if (st.Step()) return sqlite3_result_value(ctx, st.ColumnSqliteValue(0));
    sqlite3_result_null(ctx);
  } catch (const SqliteError& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

// A function answered from the server's catalogue (db_id, suser_sname, ...):
// the user data holds a query whose "?" markers take the arguments.
void CatalogueLookup(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  AnswerWithFirstValue(ctx, *static_cast<const std::string*>(sqlite3_user_data(ctx)), [&](SqliteStatement& st) {
    for (int i = 0; i < argc; ++i) st.BindArgument(i + 1, argv[i]);
  });
}

// OBJECT_ID(name[, type]) for objects of the current database (the user data
// holds its name): "T", "dbo.T", "[dbo].[T]" or "Db.dbo.T", without regard
// to case. Like the server it answers NULL, not an error, for a name it
// cannot resolve; that covers other schemas, other databases and temporary
// objects.
void ObjectId(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const auto& database = *static_cast<const std::string*>(sqlite3_user_data(ctx));
  std::vector<Token> tokens;
  try {
    tokens = Tokenize(ArgText(argv[0]));
  } catch (const LexError&) {
    return sqlite3_result_null(ctx);
  }
  const auto name = ReadObjectName(tokens, 0);
  if (!name || tokens[name->end].kind != TokenKind::kEnd || name->parts.size() > 3) return sqlite3_result_null(ctx);
  const std::string schema = name->Schema();
  const std::string db = name->Database();
  if ((!schema.empty() && !platform::SameText(schema, "dbo")) || (!db.empty() && !platform::SameText(db, database))) {
    return sqlite3_result_null(ctx);
  }
  const bool typed = argc > 1 && sqlite3_value_type(argv[1]) != SQLITE_NULL;
  AnswerWithFirstValue(ctx,
                       std::string("SELECT object_id FROM main.\"sys.objects\" WHERE name = ?1 COLLATE tsql_ci") +
                           (typed ? " AND type = trim(?2) COLLATE tsql_ci" : ""),
                       [&](SqliteStatement& st) {
                         st.Bind(1, dac::Value(name->Object()));
                         if (typed) st.BindArgument(2, argv[1]);
                       });
}

// The exact number of rows of a table, for sys.partitions: the schema that
// holds it and its name.
void TableRows(sqlite3_context* ctx, int, sqlite3_value** argv) {
  AnswerWithFirstValue(
      ctx, "SELECT count(*) FROM " + QuoteSqliteName(ArgText(argv[0])) + "." + QuoteSqliteName(ArgText(argv[1])),
      [](SqliteStatement&) {});
}

void Check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK) throw SqliteError(sqlite3_errmsg(db), rc);
}

void RegisterConstant(sqlite3* db, const char* name, const std::string& value) {
  auto holder = std::make_unique<std::string>(value);
  // SQLite owns the text from here on and frees it through DestroyText.
  Check(db, sqlite3_create_function_v2(db, name, 0, SQLITE_UTF8 | SQLITE_DETERMINISTIC, holder.get(), ConstantText,
                                       nullptr, nullptr, DestroyText));
  (void)holder.release();
}

void RegisterLookup(sqlite3* db, const char* name, int args, const std::string& sql) {
  auto holder = std::make_unique<std::string>(sql);
  // SQLite owns the query from here on and frees it through DestroyText.
  Check(db, sqlite3_create_function_v2(db, name, args, SQLITE_UTF8, holder.get(), CatalogueLookup, nullptr, nullptr,
                                       DestroyText));
  (void)holder.release();
}

}  // namespace

void RegisterSqlServerFunctions(sqlite3* db, const std::string& database, const std::string& login,
                                const std::string& collation) {
  struct Entry {
    const char* name;
    int args;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
    bool deterministic;
  };
  static constexpr Entry kFunctions[] = {
      {"getdate", 0, GetDate, false},       {"getutcdate", 0, GetUtcDate, false}, {"sysdatetime", 0, GetDate, false},
      {"len", 1, Len, true},     {"datalength", 1, DataLength, true},
      {"charindex", 2, CharIndex, true},    {"charindex", 3, CharIndex, true},   {"tsql_left", 2, Left, true},
      {"tsql_right", 2, Right, true},       {"space", 1, Space, true},           {"newid", 0, NewId, false},
      {"year", 1, DatePart<0>, true},       {"month", 1, DatePart<1>, true},     {"day", 1, DatePart<2>, true},
      {"datepart", 2, DatePartCall, true},  {"tsql_table_rows", 2, TableRows, false},
      {"parsename", 2, ParseName, true},
  };
  for (const Entry& f : kFunctions) {
    Check(db, sqlite3_create_function_v2(db, f.name, f.args, SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0),
                                         nullptr, f.fn, nullptr, nullptr, nullptr));
  }
  {
    auto holder = std::make_unique<std::string>(collation);
    // SQLite owns the collation's name from here on and frees it through DestroyText.
    Check(db, sqlite3_create_function_v2(db, "serverproperty", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, holder.get(),
                                         ServerProperty, nullptr, nullptr, DestroyText));
    (void)holder.release();
  }
  RegisterConstant(db, "db_name", database);
  RegisterConstant(db, "suser_sname", login);
  RegisterConstant(db, "suser_name", login);
  RegisterConstant(db, "user_name", "dbo");
  for (int args : {1, 2}) {
    auto holder = std::make_unique<std::string>(database);
    // SQLite owns the name from here on and frees it through DestroyText.
    Check(db, sqlite3_create_function_v2(db, "object_id", args, SQLITE_UTF8, holder.get(), ObjectId, nullptr, nullptr,
                                         DestroyText));
    (void)holder.release();
  }
  // master's catalogue is the main schema of a session in master, and attached as "master" elsewhere.
  const std::string server = platform::SameText(database, "master") ? "main" : "master";
  RegisterLookup(db, "db_id", 0,
                 "SELECT database_id FROM " + server + ".__tsql_databases WHERE name = " + QuoteSqlString(database));
  RegisterLookup(db, "db_id", 1, "SELECT database_id FROM " + server + ".__tsql_databases WHERE name = ?");
  RegisterLookup(db, "suser_sname", 1, "SELECT name FROM " + server + ".__tsql_logins WHERE sid = ?");
  RegisterLookup(db, "suser_sid", 1, "SELECT sid FROM " + server + ".__tsql_logins WHERE name = ?");
  RegisterLookup(db, "suser_sid", 0,
                 "SELECT sid FROM " + server + ".__tsql_logins WHERE name = " + QuoteSqlString(login));
}

}  // namespace embedded::sqlserver
