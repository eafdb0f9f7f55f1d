#include "drivers/embedded/sqlserver/sqlserver_procedures.h"

#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "drivers/embedded/sqlserver/sqlserver_app_locks.h"
#include "drivers/embedded/sqlserver/sqlserver_errors.h"
#include "drivers/embedded/sqlserver/sqlserver_principals.h"
#include "drivers/embedded/sqlserver/sqlserver_procedure_calls.h"
#include "drivers/embedded/sqlserver/sqlserver_result.h"
#include "drivers/embedded/sqlserver/sqlserver_types.h"
#include "platform/text.h"

namespace embedded::sqlserver {
namespace {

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

// The argument named `name` (or standing at `position`) as text; "" when
// left out or NULL.
std::string OptionalText(const std::vector<Argument>& args, const char* name, std::size_t position) {
  for (const auto& a : args) {
    if (platform::SameText(a.name, name)) return a.value.IsNull() ? std::string() : a.value.ToText();
  }
  if (position < args.size() && args[position].name.empty() && !args[position].value.IsNull()) {
    return args[position].value.ToText();
  }
  return {};
}

// The primary key of a table of the current database, one row per column in
// key order, as ODBC drivers ask for it (SQLPrimaryKeys): TABLE_QUALIFIER,
// TABLE_OWNER, TABLE_NAME, COLUMN_NAME, KEY_SEQ, PK_NAME. The key is the one
// its SQLite table keeps; the constraint's name is not kept, so PK_NAME is
// NULL. No row for a table that is not there, as on a server.
void SpPkeys(StatementContext& ctx, const std::vector<Argument>& args) {
  const std::string table = ArgumentText(args, "@table_name", 0, "sp_pkeys");
  const std::string owner = OptionalText(args, "@table_owner", 1);
  const std::string qualifier = OptionalText(args, "@table_qualifier", 2);
  std::vector<dac::Column> columns;
  for (const char* name : {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME"}) {
    dac::Column c = SqlType::Parse("nvarchar(128)")->Describe();
    c.name = name;
    columns.push_back(std::move(c));
  }
  dac::Column seq = SqlType::Parse("smallint")->Describe();
  seq.name = "KEY_SEQ";
  columns.push_back(std::move(seq));
  dac::Column pk_name = SqlType::Parse("nvarchar(128)")->Describe();
  pk_name.name = "PK_NAME";
  columns.push_back(std::move(pk_name));
  std::vector<dac::Row> rows;
  const bool here = (qualifier.empty() || platform::SameText(qualifier, ctx.session.Database())) &&
                    (owner.empty() || platform::SameText(owner, "dbo"));
  if (const auto def = here ? ctx.session.LoadTable("main", table) : std::nullopt) {
    auto st = ctx.session.Db().Prepare("SELECT name, pk FROM pragma_table_info(?, 'main') WHERE pk > 0 ORDER BY pk");
    st.BindAll({dac::Value(def->name)});
    while (st.Step()) {
      rows.push_back({dac::Value(ctx.session.Database()), dac::Value("dbo"), dac::Value(def->name),
                      dac::Value(st.ColumnText(0)), dac::Value(st.ColumnInt(1)), dac::Value()});
    }
  }
  DeliverResult(ctx, RowsResult(std::move(columns), std::move(rows)));
}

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

// The argument named `name` (or standing at `position`), or nothing.
std::optional<dac::Value> OptionalArgument(const std::vector<Argument>& args, const char* name, std::size_t position) {
  for (const auto& a : args) {
    if (platform::SameText(a.name, name)) return a.value;
  }
  if (position < args.size() && args[position].name.empty()) return args[position].value;
  return std::nullopt;
}

// sp_getapplock and sp_releaseapplock: only session-owned locks; a
// transaction's lock would have to go with the transaction, and nothing here
// asks for one. A parameter the server would not take returns -999.
constexpr int kAppLockCallError = -999;

bool SessionOwner(const std::vector<Argument>& args, std::size_t position, const char* procedure) {
  const auto owner = OptionalArgument(args, "@LockOwner", position);
  if (owner && platform::SameText(owner->ToText(), "Session")) return true;
  if (!owner || platform::SameText(owner->ToText(), "Transaction")) {
    throw NotSupported(std::string(procedure) + " with @LockOwner = 'Transaction'");
  }
  return false;
}

void SpGetAppLock(StatementContext& ctx, const std::vector<Argument>& args) {
  const std::string resource = ArgumentText(args, "@Resource", 0, "sp_getapplock");
  const std::string mode = ArgumentText(args, "@LockMode", 1, "sp_getapplock");
  ctx.return_status = kAppLockCallError;
  if (!SessionOwner(args, 2, "sp_getapplock")) return;
  AppLockMode lock_mode;
  if (platform::SameText(mode, "Exclusive")) {
    lock_mode = AppLockMode::kExclusive;
  } else if (platform::SameText(mode, "Shared")) {
    lock_mode = AppLockMode::kShared;
  } else if (platform::SameText(mode, "Update") || platform::SameText(mode, "IntentShared") ||
             platform::SameText(mode, "IntentExclusive")) {
    throw NotSupported("sp_getapplock with @LockMode = '" + mode + "'");
  } else {
    return;
  }
  int timeout_ms = -1;  // @@LOCK_TIMEOUT of a new session: wait for as long as it takes
  if (const auto timeout = OptionalArgument(args, "@LockTimeout", 3); timeout && !timeout->IsNull()) {
    const std::string text = timeout->ToText();
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), timeout_ms);
    if (ec != std::errc() || p != text.data() + text.size()) return;
  }
  const std::string principal = OptionalArgument(args, "@DbPrincipal", 4).value_or(dac::Value("public")).ToText();
  ctx.return_status = ctx.session.Locks().Acquire(ctx.session.Database(), principal, resource, lock_mode, timeout_ms);
}

void SpReleaseAppLock(StatementContext& ctx, const std::vector<Argument>& args) {
  const std::string resource = ArgumentText(args, "@Resource", 0, "sp_releaseapplock");
  ctx.return_status = kAppLockCallError;
  if (!SessionOwner(args, 1, "sp_releaseapplock")) return;
  const std::string principal = OptionalArgument(args, "@DbPrincipal", 2).value_or(dac::Value("public")).ToText();
  if (!ctx.session.Locks().Release(ctx.session.Database(), principal, resource)) {
    throw ServerError(1223, "42000",
                      "Cannot release the application lock (Database Principal: '" + principal + "', Resource: '" +
                          resource + "') because it is not currently held.");
  }
  ctx.return_status = 0;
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
    {"sp_getapplock", SpGetAppLock},
    {"sp_releaseapplock", SpReleaseAppLock},
    {"sp_pkeys", SpPkeys},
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
    BatchOutcome inner = RunBatch(ctx.session, text, {}, ctx.listener || (ctx.want_result && !ctx.outcome.result));
    if (inner.result) DeliverResult(ctx, std::move(inner.result));
    if (inner.rows_affected >= 0) SetRowsAffected(ctx, inner.rows_affected);
    return;
  }
  // EXEC @status = procedure ...: the procedure's return value goes to a variable.
  std::string status_variable;
  if (IsVariable(ctx.T(i)) && ctx.T(i + 1).IsSymbol("=")) {
    status_variable = platform::CaseFold(ctx.T(i).text.substr(1));
    if (!ctx.session.Variables().contains(status_variable)) throw MustDeclareVariable(ctx.T(i).text);
    i += 2;
  }
  if (IsVariable(ctx.T(i))) throw NotSupported("EXEC @variable");
  const ObjectName name = RequireName(ctx, i);
  const auto args = ReadArguments(ctx, name.end, s.end);
  // System procedures are found from any database and under any schema prefix.
  for (const auto& p : kProcedures) {
    if (!platform::SameText(name.Object(), p.name)) continue;
    ctx.return_status = 0;
    p.run(ctx, args);
    if (!status_variable.empty()) ctx.session.Variables()[status_variable] = dac::Value(ctx.return_status);
    return;
  }
  const bool here = name.parts.size() == 1 || (name.parts.size() == 2 && platform::SameText(name.Schema(), "dbo")) ||
                    (name.parts.size() == 3 && platform::SameText(name.Database(), ctx.session.Database()) &&
                     (name.Schema().empty() || platform::SameText(name.Schema(), "dbo")));
  const auto module = here ? ModuleCatalogue(ctx.session.Db(), "main").Find(name.Object()) : nullptr;
  if (!module) throw ProcedureNotFound(name.Written());
  if (module->definition.kind != ModuleKind::kProcedure) {
    throw ServerError(2809, "42000",
                      "The request for procedure '" + module->name + "' failed because '" + module->name +
                          "' is a function object.");
  }
  const int status = CallProcedure(ctx, *module, args, name.Written());
  if (!status_variable.empty()) ctx.session.Variables()[status_variable] = dac::Value(status);
}

}  // namespace embedded::sqlserver
