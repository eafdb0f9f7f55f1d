// What the statement handlers of one T-SQL batch share (sqlserver_statements.h):
// the batch, its tokens and parameters, the session and the outcome under way,
// and the helpers that read tokens the way every handler does. Errors are the
// server's (dac::DriverError), as the handlers raise them.
//
// Threads: belongs to its session's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dac/driver.h"
#include "drivers/embedded/common/sql_lexer.h"
#include "drivers/embedded/sqlserver/sqlserver_batch.h"
#include "drivers/embedded/sqlserver/sqlserver_session.h"
#include "drivers/embedded/sqlserver/sqlserver_statements.h"
#include "drivers/embedded/sqlserver/sqlserver_translate.h"

namespace embedded::sqlserver {

struct StatementContext {
  Session& session;
  const std::string& batch;
  const std::vector<Token>& tokens;
  const std::vector<dac::Value>& params;
  std::size_t next_param = 0;
  bool want_result = false;
  BatchOutcome& outcome;
  // What the procedure of the EXEC under way returns (its RETURN value).
  int return_status = 0;
  // A RETURN ran: the statements after it in the batch or procedure do not.
  bool returned = false;
  int return_value = 0;  // what that RETURN gave
  // Set when a client takes every result as it comes (see BatchListener).
  BatchListener* listener = nullptr;

  const Token& T(std::size_t i) const { return tokens[i]; }

  // The values of the "?" markers in tokens[b, e), taken in order.
  std::vector<dac::Value> TakeParams(std::size_t b, std::size_t e) {
    std::vector<dac::Value> out;
    for (std::size_t i = b; i < e; ++i) {
      if (tokens[i].kind != TokenKind::kParameter) continue;
      if (next_param >= params.size()) throw dac::UsageError("Fewer parameter values than \"?\" markers in: " + batch);
      out.push_back(params[next_param++]);
    }
    return out;
  }

  std::string Source(std::size_t b, std::size_t e) const {
    if (e <= b) return {};
    return batch.substr(tokens[b].begin, tokens[e - 1].end - tokens[b].begin);
  }
};

// "Incorrect syntax near" token i (102), or the error at the batch's end.
[[noreturn]] void SyntaxErrorAt(const StatementContext& ctx, std::size_t i);
// Token i must be `symbol`.
void Expect(const StatementContext& ctx, std::size_t i, const char* symbol);
// The ")" that closes the "(" at `open`, before `e`.
std::size_t Matching(const StatementContext& ctx, std::size_t open, std::size_t e);
// Splits tokens[b, e) at the commas of its own level.
std::vector<std::pair<std::size_t, std::size_t>> SplitList(const StatementContext& ctx, std::size_t b, std::size_t e);
ObjectName RequireName(const StatementContext& ctx, std::size_t i);
// A local variable's name ("@name", not "@@name").
bool IsVariable(const Token& t);
// Nothing may follow token i in the statement.
void RequireEnd(const StatementContext& ctx, std::size_t i, const Statement& s);
// The login must be a member of one of the server roles (15247 otherwise).
void RequireServerRole(Session& session, std::initializer_list<const char*> roles);
// Database-level permissions: a sysadmin, the database's owner and the members
// of `roles` have them (15247 otherwise).
void RequireDatabaseRole(Session& session, std::initializer_list<const char*> roles);
// A number literal: exact with a point, a double with an exponent.
dac::Value NumberValue(const std::string& text, bool negative);
// A literal as the server reads it (numbers with a point stay exact), or
// nothing when tokens[b, e) is an expression.
std::optional<dac::Value> Literal(StatementContext& ctx, std::size_t b, std::size_t e);
// Evaluates an expression through SQLite: "select <expression>".
dac::Value Evaluate(StatementContext& ctx, std::size_t b, std::size_t e);
// A search condition (IF, WHILE) evaluated through SQLite.
bool Condition(StatementContext& ctx, std::size_t b, std::size_t e);
void SetRowsAffected(StatementContext& ctx, std::int64_t n);
// The rows of a query: to the listener, else the batch's first result when
// one is wanted.
void DeliverResult(StatementContext& ctx, std::unique_ptr<ResultSet> result);

// Runs `statements` in order, each through the handler of its kind, until
// one fails or a RETURN runs (sqlserver_statements.cpp).
void RunStatements(StatementContext& ctx, const std::vector<Statement>& statements);

}  // namespace embedded::sqlserver
