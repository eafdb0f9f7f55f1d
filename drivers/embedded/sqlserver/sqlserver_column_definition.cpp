#include "drivers/embedded/sqlserver/sqlserver_column_definition.h"

#include "drivers/embedded/sqlserver/sqlserver_errors.h"
#include "platform/text.h"

namespace embedded::sqlserver {
namespace {

bool IsColumnConstraintWord(const Token& t) {
  for (const char* w : {"constraint", "not", "null", "primary", "unique", "identity", "check", "references",
                        "collate", "default", "foreign"}) {
    if (t.Is(w)) return true;
  }
  return false;
}

}  // namespace

void CheckDefaultExpression(StatementContext& ctx, std::size_t b, std::size_t e) {
  if (b >= e) SyntaxErrorAt(ctx, e);
  for (std::size_t k = b; k < e; ++k) {
    if (ctx.T(k).Is("select")) throw SubqueryInDefault();
  }
  try {
    (void)Evaluate(ctx, b, e);
  } catch (const dac::DriverError& error) {
    if (error.NativeError() != 207) throw;
    // "Invalid column name 'X'." names the column.
    const std::string& message = error.ServerMessage();
    const auto open = message.find('\'');
    const auto close = message.rfind('\'');
    throw ColumnNameInDefault(message.substr(open + 1, close - open - 1));
  }
}

std::string KeptDefinition(const StatementContext& ctx, std::size_t b, std::size_t e) {
  while (e - b > 2 && ctx.T(b).IsSymbol("(") && Matching(ctx, b, e) == e - 1) {
    ++b;
    --e;
  }
  const bool number = (e - b == 1 && ctx.T(b).kind == TokenKind::kNumber) ||
                      (e - b == 2 && (ctx.T(b).IsSymbol("-") || ctx.T(b).IsSymbol("+")) &&
                       ctx.T(b + 1).kind == TokenKind::kNumber);
  const std::string text = ctx.Source(b, e);
  return number ? "((" + text + "))" : "(" + text + ")";
}

ColumnClauses ParseColumn(StatementContext& ctx, std::size_t b, std::size_t e, int ordinal) {
  ColumnClauses out;
  TableColumn& c = out.column;
  if (ReadObjectName(ctx.tokens, b) == std::nullopt) SyntaxErrorAt(ctx, b);
  c.name = ctx.T(b).text;
  std::size_t k = b + 1;
  if (k >= e || ctx.T(k).kind != TokenKind::kWord) SyntaxErrorAt(ctx, k);
  const std::size_t type_begin = k++;
  if (k < e && ctx.T(k).IsSymbol("(")) k = Matching(ctx, k, e) + 1;
  const auto type = SqlType::Parse(ctx.Source(type_begin, k));
  if (!type) throw UnknownType(ordinal, ctx.T(type_begin).text);
  c.type = *type;
  while (k < e) {
    const Token& t = ctx.T(k);
    if (t.Is("identity")) {
      c.identity = true;
      ++k;
      if (k < e && ctx.T(k).IsSymbol("(")) {
        const std::size_t close = Matching(ctx, k, e);
        const auto args = SplitList(ctx, k + 1, close);
        if (args.size() != 2) SyntaxErrorAt(ctx, close);
        auto number = [&](std::pair<std::size_t, std::size_t> r) {
          const dac::Value v = NumberValue(ctx.T(r.second - 1).text, r.second - r.first == 2 && ctx.T(r.first).IsSymbol("-"));
          if (v.Kind() != dac::ValueKind::kInteger) SyntaxErrorAt(ctx, r.first);
          return v.AsInteger();
        };
        c.identity_seed = number(args[0]);
        c.identity_increment = number(args[1]);
        k = close + 1;
      }
    } else if (t.Is("not") && k + 1 < e && ctx.T(k + 1).Is("null")) {
      c.nullable = false;
      k += 2;
    } else if (t.Is("null")) {
      c.nullable = true;
      ++k;
    } else if (t.Is("constraint")) {
      if (k + 1 >= e || !ReadObjectName(ctx.tokens, k + 1)) SyntaxErrorAt(ctx, k + 1);
      if (k + 2 < e && ctx.T(k + 2).Is("default")) out.default_name = ctx.T(k + 1).text;
      k += 2;
    } else if (t.Is("default")) {
      const std::size_t from = ++k;
      int depth = 0;
      for (; k < e; ++k) {
        if (ctx.T(k).IsSymbol("(")) ++depth;
        if (ctx.T(k).IsSymbol(")")) --depth;
        if (depth == 0 && k > from && IsColumnConstraintWord(ctx.T(k))) break;
      }
      CheckDefaultExpression(ctx, from, k);
      c.default_definition = KeptDefinition(ctx, from, k);
    } else if (t.Is("primary") && k + 1 < e && ctx.T(k + 1).Is("key")) {
      out.sqlite_constraints += " PRIMARY KEY";
      c.nullable = false;
      k += 2;
      if (k < e && (ctx.T(k).Is("clustered") || ctx.T(k).Is("nonclustered"))) ++k;
    } else if (t.Is("unique")) {
      out.sqlite_constraints += " UNIQUE";
      ++k;
      if (k < e && (ctx.T(k).Is("clustered") || ctx.T(k).Is("nonclustered"))) ++k;
    } else if (t.Is("collate")) {
      k += 2;
    } else if (t.Is("check") || t.Is("references") || t.Is("foreign")) {
      throw NotSupported("column " + platform::UpperAscii(t.text) + " constraints");
    } else {
      SyntaxErrorAt(ctx, k);
    }
  }
  if (c.identity) {
    const bool whole = c.type.IsInteger() || ((c.type.base == BaseType::kDecimal || c.type.base == BaseType::kNumeric) &&
                                              c.type.scale == 0);
    if (!whole || c.type.base == BaseType::kBit) {
      throw ServerError(2749, "42000",
                        "Identity column '" + c.name +
                            "' must be of data type int, bigint, smallint, tinyint, or decimal or numeric with a "
                            "scale of 0, and constrained to be nonnullable.");
    }
    c.nullable = false;
  }
  return out;
}

}  // namespace embedded::sqlserver
