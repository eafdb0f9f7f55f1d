#include "drivers/embedded/sqlserver/sqlserver_procedures.h"

#include <string>
#include <vector>

#include "drivers/embedded/sqlserver/sqlserver_errors.h"
#include "drivers/embedded/sqlserver/sqlserver_principals.h"
#include "platform/text.h"

namespace embedded::sqlserver {
namespace {

struct Argument {
  std::string name;  // "@loginame", or "" for a positional argument
  dac::Value value;
};

std::vector<Argument> ReadArguments(StatementContext& ctx, std::size_t b, std::size_t e) {
  std::vector<Argument> args;
  for (const auto& [ab, ae] : SplitList(ctx, b, e)) {
    Argument a;
    std::size_t k = ab;
    if (ae - ab >= 3 && ctx.T(ab).kind == TokenKind::kWord && ctx.T(ab).text[0] == '@' && ctx.T(ab + 1).IsSymbol("=")) {
      a.name = ctx.T(ab).text;
      k = ab + 2;
    }
    std::size_t end = ae;
    if (end - k >= 2 && (ctx.T(end - 1).Is("output") || ctx.T(end - 1).Is("out"))) --end;
    // A bare word passes as a text, as the server reads procedure arguments.
    if (end - k == 1 && (ctx.T(k).kind == TokenKind::kWord || ctx.T(k).kind == TokenKind::kQuotedName) &&
        ctx.T(k).text[0] != '@' && !ctx.T(k).Is("null") && !ctx.T(k).Is("default")) {
      a.value = dac::Value(ctx.T(k).text);
    } else if (end > k) {
      a.value = Evaluate(ctx, k, end);
    } else {
      SyntaxErrorAt(ctx, k);
    }
    args.push_back(std::move(a));
  }
  return args;
}

// The argument named `name` (or standing at `position`), as text.
std::string ArgumentText(const std::vector<Argument>& args, const char* name, std::size_t position,
                         const std::string& procedure) {
  for (const auto& a : args) {
    if (platform::SameText(a.name, name)) return a.value.ToText();
  }
  if (position < args.size() && args[position].name.empty()) return args[position].value.ToText();
  throw ServerError(201, "42000",
                    "Procedure or function '" + procedure + "' expects parameter '" + name + "', which was not supplied.");
}

using Procedure = void (*)(StatementContext&, const std::vector<Argument>&);

void SpAddSrvRoleMember(StatementContext& ctx, const std::vector<Argument>& args) {
  const std::string login = ArgumentText(args, "@loginame", 0, "sp_addsrvrolemember");
  const std::string role = ArgumentText(args, "@rolename", 1, "sp_addsrvrolemember");
  RequireServerRole(ctx.session, {"sysadmin", "securityadmin"});
  ctx.session.Instance().AddServerRoleMember(role, login);
}

void SpDropSrvRoleMember(StatementContext& ctx, const std::vector<Argument>& args) {
  const std::string login = ArgumentText(args, "@loginame", 0, "sp_dropsrvrolemember");
  const std::string role = ArgumentText(args, "@rolename", 1, "sp_dropsrvrolemember");
  RequireServerRole(ctx.session, {"sysadmin", "securityadmin"});
  ctx.session.Instance().DropServerRoleMember(role, login);
}

void SpAddRoleMember(StatementContext& ctx, const std::vector<Argument>& args) {
  const std::string role = ArgumentText(args, "@rolename", 0, "sp_addrolemember");
  const std::string member = ArgumentText(args, "@membername", 1, "sp_addrolemember");
  if (ctx.session.InTransaction()) throw NotInATransaction("sys.sp_addrolemember");
  RequireDatabaseRole(ctx.session, {"db_owner", "db_securityadmin"});
  StatementScope scope(ctx.session);
  DatabasePrincipals(ctx.session.Db(), "main").AddRoleMember(role, member);
  scope.Commit();
}

// Makes a login the owner of the current database; dbo then stands for it.
void SpChangeDbOwner(StatementContext& ctx, const std::vector<Argument>& args) {
  const std::string login = ArgumentText(args, "@loginame", 0, "sp_changedbowner");
  if (ctx.session.InTransaction()) throw NotInATransaction("sys.sp_changedbowner");
  const std::string database = ctx.session.Database();
  if (platform::SameText(database, "master")) throw CannotChangeSystemDatabaseOwner();
  SqlServerInstance& instance = ctx.session.Instance();
  const auto l = instance.FindLogin(login);
  if (!l) throw CannotFindPrincipal(login);
  RequireServerRole(ctx.session, {"sysadmin"});
  StatementScope scope(ctx.session);
  DatabasePrincipals principals(ctx.session.Db(), "main");
  if (const auto user = principals.FindBySid(l->sid); user && user->principal_id != kDboPrincipalId) {
    throw OwnerIsAlreadyAUser();
  }
  principals.SetOwner(l->sid);
  instance.SetDatabaseOwnerSid(database, l->sid);
  scope.Commit();
}

// Refreshes the optimizer's statistics of every table of the current
// database: SQLite's ANALYZE. The server's report of each table it visited
// is informational and does not reach the client here. Like the server it
// asks for sysadmin or the database's ownership; @resample is accepted.
void SpUpdateStats(StatementContext& ctx, const std::vector<Argument>&) {
  RequireDatabaseRole(ctx.session, {});
  StatementScope scope(ctx.session);
  ctx.session.Db().Exec("ANALYZE main");
  scope.Commit();
}

struct ProcedureEntry {
  const char* name;
  Procedure run;
};

constexpr ProcedureEntry kProcedures[] = {
    {"sp_addsrvrolemember", SpAddSrvRoleMember},
    {"sp_dropsrvrolemember", SpDropSrvRoleMember},
    {"sp_addrolemember", SpAddRoleMember},
    {"sp_changedbowner", SpChangeDbOwner},
    {"sp_updatestats", SpUpdateStats},
};

}  // namespace

void RunExec(StatementContext& ctx, const Statement& s) {
  std::size_t i = s.implicit_exec ? s.begin : s.begin + 1;
  if (ctx.T(i).IsSymbol("(")) {
    // EXEC ('...'): the text, joined where "+" joins its pieces, runs as a batch of its own.
    const std::size_t close = Matching(ctx, i, s.end);
    std::string text;
    for (std::size_t k = i + 1; k < close; ++k) {
      if (ctx.T(k).kind == TokenKind::kString) {
        text += ctx.T(k).text;
      } else if (!ctx.T(k).IsSymbol("+")) {
        throw NotSupported("EXEC of an expression other than texts");
      }
    }
    RequireEnd(ctx, close + 1, s);
    BatchOutcome inner = RunBatch(ctx.session, text, {}, ctx.want_result && !ctx.outcome.result);
    if (inner.result) ctx.outcome.result = std::move(inner.result);
    if (inner.rows_affected >= 0) SetRowsAffected(ctx, inner.rows_affected);
    return;
  }
  if (ctx.T(i).kind == TokenKind::kWord && ctx.T(i).text[0] == '@') throw NotSupported("EXEC @variable");
  const ObjectName name = RequireName(ctx, i);
  const auto args = ReadArguments(ctx, name.end, s.end);
  // System procedures are found from any database and under any schema prefix.
  for (const auto& p : kProcedures) {
    if (platform::SameText(name.Object(), p.name)) return p.run(ctx, args);
  }
  throw ProcedureNotFound(name.Written());
}

}  // namespace embedded::sqlserver
