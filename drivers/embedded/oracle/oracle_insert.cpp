/*
 * Runs INSERT ... VALUES statements whose values are all literals or parameters, without the
 * general translation path. TryExecute walks the tokens and uses LiteralValue to read each value.
 * Insert then converts each value for its column and binds it to a prepared statement that
 * StatementFor takes from a cache. The cache is keyed by target table, current schema and column
 * list, and is emptied when the dictionary generation changes or the cache grows too large. Any
 * statement shape not handled here returns nothing before anything is executed.
 */
#include "drivers/embedded/oracle/oracle_insert.h"

#include <charconv>

#include "drivers/embedded/oracle/oracle_datetime.h"
#include "drivers/embedded/oracle/oracle_error.h"
#include "drivers/embedded/oracle/oracle_query.h"
#include "platform/text.h"

namespace embedded::oracle {
namespace {

// Once the cache holds more than this many statements, it is emptied completely on the next
// lookup, so it can briefly hold one entry more.
constexpr std::size_t kCacheLimit = 64;

bool IsName(const Token& t) { return t.kind == TokenKind::kWord || t.kind == TokenKind::kQuotedName; }

// An integer literal that fits in int64 becomes an integer Value. Anything else, such as "1.5" or
// "9223372036854775808", is parsed as a Decimal with the sign put in front. Text that neither
// parse can read gives nothing.
std::optional<dac::Value> NumberLiteral(const std::string& text, bool negative) {
  std::int64_t v = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc() && p == text.data() + text.size()) return dac::Value(negative ? -v : v);
  auto d = dac::Decimal::Parse((negative ? "-" : "") + text);
  if (!d) return std::nullopt;
  return dac::Value(*d);
}

// One value of a VALUES list starting at t[i]; advances i past it. Nothing
// when it is an expression the general path must evaluate.
std::optional<dac::Value> LiteralValue(const std::vector<Token>& t, std::size_t& i,
                                       const std::vector<dac::Value>& params, std::size_t& next_param) {
  // Parameters are consumed in order. Running out of them leaves the statement to the general
  // path.
  const Token& a = t[i];
  if (a.kind == TokenKind::kParameter) {
    if (next_param >= params.size()) return std::nullopt;
    ++i;
    return params[next_param++];
  }
  if (a.kind == TokenKind::kString) {
    ++i;
    return dac::Value(a.text);
  }
  if (a.kind == TokenKind::kNumber) {
    ++i;
    return NumberLiteral(a.text, false);
  }
  if ((a.IsSymbol("-") || a.IsSymbol("+")) && t[i + 1].kind == TokenKind::kNumber) {
    i += 2;
    return NumberLiteral(t[i - 1].text, a.IsSymbol("-"));
  }
  if (a.Is("NULL")) {
    ++i;
    return dac::Value();
  }
  // A DATE or TIMESTAMP literal that does not parse raises ORA-01861 instead of falling back. A
  // DATE literal also drops any fraction.
  if ((a.Is("DATE") || a.Is("TIMESTAMP")) && t[i + 1].kind == TokenKind::kString) {
    auto d = dac::DateTime::Parse(platform::Trim(t[i + 1].text));
    if (!d) throw OracleError(1861, "literal does not match format string");
    if (a.Is("DATE")) d->nanosecond = 0;
    i += 2;
    return dac::Value(*d);
  }
  // FUNCTION('text' [, 'text']) and EMPTY_BLOB().
  if (a.kind != TokenKind::kWord || !t[i + 1].IsSymbol("(")) return std::nullopt;
  if (a.Is("EMPTY_BLOB") && t[i + 2].IsSymbol(")")) {
    i += 3;
    return dac::Value(dac::Bytes{});
  }
  if (t[i + 2].kind != TokenKind::kString) return std::nullopt;
  const std::string& text = t[i + 2].text;
  std::optional<std::string> format;
  std::size_t close = i + 3;
  if (t[close].IsSymbol(",") && t[close + 1].kind == TokenKind::kString) {
    format = t[close + 1].text;
    close += 2;
  }
  if (!t[close].IsSymbol(")")) return std::nullopt;
  std::optional<dac::Value> v;
  if (a.Is("TO_DATE") || a.Is("TO_TIMESTAMP")) {
    dac::DateTime d = format ? ParseOracleDateTime(text, *format) : ParseDateText(text);
    if (a.Is("TO_DATE")) d.nanosecond = 0;
    v = dac::Value(d);
  } else if (a.Is("HEXTORAW") && !format) {
    v = ToStored(OracleType::Of(OracleTypeKind::kBlob), dac::Value(text), {});
  } else if (a.Is("TO_NUMBER") && !format) {
    auto d = dac::Decimal::Parse(platform::Trim(text));
    // TO_NUMBER text that does not parse after trimming raises ORA-01722.
    if (!d) throw OracleError(1722, "invalid number");
    v = dac::Value(*d);
  } else {
    return std::nullopt;
  }
  i = close + 1;
  return v;
}

}  // namespace

OracleInserter::Prepared& OracleInserter::StatementFor(const TableName& table, const std::vector<std::string>& columns,
                                                       std::size_t value_count) {
  // Cached statements depend on the dictionary. When its generation changes, a table may have been
  // dropped or altered, so the whole cache is dropped.
  const std::uint64_t generation = session_.Dictionary().Generation();
  if (generation != generation_ || cache_.size() > kCacheLimit) {
    cache_.clear();
    generation_ = generation;
  }
  // The key joins the written schema, table, current schema and column names with a \x1f
  // separator. The current schema is part of the key because an unqualified name resolves against
  // it.
  std::string key = table.schema.value_or("") + "\x1f" + table.name + "\x1f" + session_.CurrentSchema();
  for (const auto& c : columns) key += "\x1f" + c;
  if (auto it = cache_.find(key); it != cache_.end()) {
    // A cached statement was prepared for a fixed column count, so a different value count raises
    // ORA-00947 or ORA-00913, just as on the first call.
    if (it->second.types.size() != value_count) {
      throw OracleError(value_count < it->second.types.size() ? 947 : 913,
                        value_count < it->second.types.size() ? "not enough values" : "too many values");
    }
    return it->second;
  }

  auto object = session_.Resolve(table);
  if (object->kind != ObjectKind::kTable) throw OracleError(1702, "a view is not appropriate here");
  std::vector<const CatalogueColumn*> targets;
  // With no column list, every column of the table is a target, in the table's order. Named
  // columns must exist (ORA-00904) and may appear only once (ORA-00957).
  if (columns.empty()) {
    for (const auto& c : object->columns) targets.push_back(&c);
  } else {
    for (const auto& name : columns) {
      const CatalogueColumn* c = object->FindColumn(name);
      if (!c) throw OracleError(904, "\"" + name + "\": invalid identifier");
      for (const auto* seen : targets) {
        if (seen == c) throw OracleError(957, "duplicate column name");
      }
      targets.push_back(c);
    }
  }
  if (value_count != targets.size()) {
    throw OracleError(value_count < targets.size() ? 947 : 913,
                      value_count < targets.size() ? "not enough values" : "too many values");
  }
  std::string names, marks;
  std::vector<OracleType> types;
  std::vector<ColumnPath> paths;
  for (const auto* c : targets) {
    names += (names.empty() ? "" : ", ") + QuoteSqliteName(c->name);
    marks += marks.empty() ? "?" : ", ?";
    types.push_back(c->type);
    paths.push_back({object->owner, object->name, c->name});
  }
  SqliteStatement st =
      session_.Db().Prepare("INSERT INTO " + object->sqlite_name + " (" + names + ") VALUES (" + marks + ")");
  // The returned reference stays valid across later inserts into the map, but not past a cache
  // clear, so callers use it at once.
  return cache_.emplace(key, Prepared{std::move(st), std::move(types), std::move(paths)}).first->second;
}

void OracleInserter::Insert(const TableName& table, const std::vector<std::string>& columns, const dac::Row& values,
                            const std::string& sql) {
  Prepared& p = StatementFor(table, columns, values.size());
  // The statement is reset before binding so it starts from the beginning whatever its last use
  // was. Each value is converted the way its column stores it, then put into bind form, where ''
  // becomes NULL. On a failed step the statement is reset before SQLite's error is turned into an
  // Oracle error.
  p.statement.Reset();
  for (std::size_t k = 0; k < values.size(); ++k) {
    p.statement.Bind(static_cast<int>(k + 1), BindForm(ToStored(p.types[k], values[k], p.paths[k])));
  }
  try {
    p.statement.Step();
  } catch (const SqliteError& e) {
    p.statement.Reset();
    throw session_.Error(e, sql);
  }
  p.statement.Reset();
}

std::optional<std::int64_t> OracleInserter::TryExecute(const std::vector<Token>& t,
                                                       const std::vector<dac::Value>& params, const std::string& sql) {
  // INSERT INTO [schema.]table [(columns)] VALUES (values)
  if (!t[0].Is("INSERT") || !t[1].Is("INTO") || !IsName(t[2])) return std::nullopt;
  std::size_t i = 3;
  TableName table;
  table.name = OracleName(t[2]);
  // A dot after the first name makes that first name the schema.
  if (t[i].IsSymbol(".") && IsName(t[i + 1])) {
    table.schema = table.name;
    table.name = OracleName(t[i + 1]);
    i += 2;
  }
  std::vector<std::string> columns;
  if (t[i].IsSymbol("(")) {
    ++i;
    while (IsName(t[i])) {
      columns.push_back(OracleName(t[i++]));
      if (!t[i].IsSymbol(",")) break;
      ++i;
    }
    if (!t[i].IsSymbol(")")) return std::nullopt;
    ++i;
  }
  if (!t[i].Is("VALUES") || !t[i + 1].IsSymbol("(")) return std::nullopt;
  i += 2;
  dac::Row values;
  std::size_t next_param = 0;
  for (;;) {
    auto v = LiteralValue(t, i, params, next_param);
    if (!v) return std::nullopt;
    values.push_back(std::move(*v));
    if (t[i].IsSymbol(",")) {
      ++i;
      continue;
    }
    if (!t[i].IsSymbol(")")) return std::nullopt;
    ++i;
    break;
  }
  // Every parameter must be used and nothing may follow the closing parenthesis. Otherwise nothing
  // has run, and the general path takes the statement.
  if (t[i].kind != TokenKind::kEnd || next_param != params.size()) return std::nullopt;
  Insert(table, columns, values, sql);
  return 1;
}

}  // namespace embedded::oracle
