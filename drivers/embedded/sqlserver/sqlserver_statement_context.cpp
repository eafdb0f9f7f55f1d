#include "drivers/embedded/sqlserver/sqlserver_statement_context.h"

#include <charconv>

#include "drivers/embedded/sqlserver/sqlserver_errors.h"
#include "drivers/embedded/sqlserver/sqlserver_principals.h"
#include "drivers/embedded/sqlserver/sqlserver_result.h"

namespace embedded::sqlserver {

[[noreturn]] void SyntaxErrorAt(const StatementContext& ctx, std::size_t i) {
  if (ctx.T(i).kind == TokenKind::kEnd) throw IncorrectSyntaxAtEnd();
  throw IncorrectSyntax(ctx.T(i).text);
}

void Expect(const StatementContext& ctx, std::size_t i, const char* symbol) {
  if (!ctx.T(i).IsSymbol(symbol)) SyntaxErrorAt(ctx, i);
}

std::size_t Matching(const StatementContext& ctx, std::size_t open, std::size_t e) {
  int depth = 0;
  for (std::size_t i = open; i < e; ++i) {
    if (ctx.T(i).IsSymbol("(")) ++depth;
    if (ctx.T(i).IsSymbol(")") && --depth == 0) return i;
  }
  throw IncorrectSyntaxAtEnd();
}

std::vector<std::pair<std::size_t, std::size_t>> SplitList(const StatementContext& ctx, std::size_t b, std::size_t e) {
  std::vector<std::pair<std::size_t, std::size_t>> items;
  int depth = 0;
  std::size_t start = b;
  for (std::size_t i = b; i < e; ++i) {
    if (ctx.T(i).IsSymbol("(")) ++depth;
    if (ctx.T(i).IsSymbol(")")) --depth;
    if (depth == 0 && ctx.T(i).IsSymbol(",")) {
      items.emplace_back(start, i);
      start = i + 1;
    }
  }
  if (start < e || !items.empty()) items.emplace_back(start, e);
  return items;
}

ObjectName RequireName(const StatementContext& ctx, std::size_t i) {
  const auto name = ReadObjectName(ctx.tokens, i);
  if (!name) SyntaxErrorAt(ctx, i);
  return *name;
}

bool IsVariable(const Token& t) {
  return t.kind == TokenKind::kWord && t.text.size() > 1 && t.text[0] == '@' && t.text[1] != '@';
}

void RequireEnd(const StatementContext& ctx, std::size_t i, const Statement& s) {
  if (i < s.end) SyntaxErrorAt(ctx, i);
}

void RequireServerRole(Session& session, std::initializer_list<const char*> roles) {
  for (const char* role : roles) {
    if (session.Instance().IsServerRoleMember(role, session.Login())) return;
  }
  throw ServerError(15247, "42000", "User does not have permission to perform this action.");
}

void RequireDatabaseRole(Session& session, std::initializer_list<const char*> roles) {
  SqlServerInstance& instance = session.Instance();
  if (instance.IsServerRoleMember("sysadmin", session.Login())) return;
  if (const auto login = instance.FindLogin(session.Login())) {
    if (instance.DatabaseOwnerSid(session.Database()) == login->sid) return;
    DatabasePrincipals principals(session.Db(), "main");
    for (const char* role : roles) {
      if (principals.IsRoleMemberBySid(role, login->sid)) return;
    }
  }
  throw ServerError(15247, "42000", "User does not have permission to perform this action.");
}

dac::Value NumberValue(const std::string& text, bool negative) {
  const std::string signed_text = (negative ? "-" : "") + text;
  if (text.find_first_of("eE") != std::string::npos) return dac::Value(std::stod(signed_text));
  if (text.find('.') != std::string::npos) return dac::Value(*dac::Decimal::Parse(signed_text));
  std::int64_t v = 0;
  const auto [p, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), v);
  if (ec != std::errc() || p != signed_text.data() + signed_text.size()) {
    return dac::Value(*dac::Decimal::Parse(signed_text));  // beyond bigint: a numeric literal
  }
  return dac::Value(v);
}

std::optional<dac::Value> Literal(StatementContext& ctx, std::size_t b, std::size_t e) {
  const Token& t = ctx.T(b);
  if (e - b == 1) {
    if (t.kind == TokenKind::kString) return dac::Value(t.text);
    if (t.kind == TokenKind::kNumber) return NumberValue(t.text, false);
    if (t.Is("null")) return dac::Value();
    if (t.kind == TokenKind::kParameter) return ctx.TakeParams(b, e).at(0);
  }
  if (e - b == 2 && (t.IsSymbol("-") || t.IsSymbol("+")) && ctx.T(b + 1).kind == TokenKind::kNumber) {
    return NumberValue(ctx.T(b + 1).text, t.IsSymbol("-"));
  }
  if (e - b == 2 && t.kind == TokenKind::kNumber && t.text == "0" && ctx.T(b + 1).kind == TokenKind::kWord &&
      ctx.T(b + 1).begin == t.end && (ctx.T(b + 1).text[0] == 'x' || ctx.T(b + 1).text[0] == 'X')) {
    std::string hex = ctx.T(b + 1).text.substr(1);
    if (hex.size() % 2) hex.insert(hex.begin(), '0');
    dac::Bytes bytes;
    for (std::size_t k = 0; k < hex.size(); k += 2) {
      std::uint8_t byte = 0;
      const auto [p, ec] = std::from_chars(hex.data() + k, hex.data() + k + 2, byte, 16);
      if (ec != std::errc() || p != hex.data() + k + 2) throw IncorrectSyntax(ctx.T(b + 1).text);
      bytes.push_back(byte);
    }
    return dac::Value(std::move(bytes));
  }
  return std::nullopt;
}

dac::Value Evaluate(StatementContext& ctx, std::size_t b, std::size_t e) {
  if (auto v = Literal(ctx, b, e)) return *v;
  Translation tr = ctx.session.Translate(ctx.tokens, b, e);
  tr.sql = "SELECT " + tr.sql;
  tr.columns.reset();
  auto result = OpenResult(ctx.session, tr, ctx.TakeParams(b, e));
  dac::Row row;
  result->Next(row);
  return row.at(0);
}

bool Condition(StatementContext& ctx, std::size_t b, std::size_t e) {
  Translation tr = ctx.session.Translate(ctx.tokens, b, e);
  tr.sql = "SELECT CASE WHEN " + tr.sql + " THEN 1 ELSE 0 END";
  tr.columns.reset();
  auto result = OpenResult(ctx.session, tr, ctx.TakeParams(b, e));
  dac::Row row;
  return result->Next(row) && row.at(0).Kind() == dac::ValueKind::kInteger && row[0].AsInteger() == 1;
}

void SetRowsAffected(StatementContext& ctx, std::int64_t n) {
  ctx.outcome.rows_affected = n;
  ctx.session.SetRowCount(n);
  if (ctx.listener) ctx.listener->RowsAffected(n);
}

void DeliverResult(StatementContext& ctx, std::unique_ptr<ResultSet> result) {
  if (ctx.listener) {
    ctx.listener->Rows(*result);
  } else if (ctx.want_result && !ctx.outcome.result) {
    ctx.outcome.result = std::move(result);
  }
}

}  // namespace embedded::sqlserver
