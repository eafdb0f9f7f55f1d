#include "drivers/embedded/sqlserver/sqlserver_module_statements.h"

#include "drivers/embedded/sqlserver/sqlserver_errors.h"
#include "drivers/embedded/sqlserver/sqlserver_modules.h"
#include "drivers/embedded/sqlserver/sqlserver_objects.h"
#include "platform/text.h"

namespace embedded::sqlserver {
namespace {

bool IsProcedure(const ModuleDefinition& d) { return d.kind == ModuleKind::kProcedure; }

}  // namespace

void RunCreateModule(StatementContext& ctx, const Statement& s) {
  const ModuleDefinition d = ParseModule(ctx.batch, ctx.tokens, s.begin, s.end);
  if (s.begin != 0) {
    throw ServerError(111, "42000",
                      std::string(IsProcedure(d) ? "'CREATE/ALTER PROCEDURE'" : "'CREATE FUNCTION'") +
                          " must be the first statement in a query batch.");
  }
  const std::string& name = d.name.Object();
  SqliteDb& db = ctx.session.Db();
  ModuleCatalogue catalogue(db, "main");
  const auto existing = catalogue.Find(name);
  // Procedures and functions replace only their own kind; a scalar function
  // is no table-valued one.
  if (existing && (d.alter || d.or_alter) && existing->definition.kind != d.kind) {
    throw ServerError(2010, "42000", "Cannot perform alter on '" + name + "' because it is an incompatible object type.");
  }
  if (d.alter && !existing) throw InvalidObjectName(d.name.Written());
  if (!existing || !(d.alter || d.or_alter)) {
    if (ObjectNameTaken(db, "main", name)) throw ObjectExists(name);
  }
  StatementScope scope(ctx.session);
  catalogue.Store(d, StatementText(ctx.batch, ctx.tokens, s),
                  existing && (d.alter || d.or_alter) ? std::optional(existing->object_id) : std::nullopt);
  scope.Commit();
}

void RunDropOther(StatementContext& ctx, const Statement& s) {
  const Token& what = ctx.T(s.begin + 1);
  const bool procedure = what.Is("proc") || what.Is("procedure");
  if (!procedure && !what.Is("function")) throw NotSupported("DROP " + platform::UpperAscii(what.text));
  std::size_t i = s.begin + 2;
  bool if_exists = false;
  if (ctx.T(i).Is("if") && ctx.T(i + 1).Is("exists")) {
    if_exists = true;
    i += 2;
  }
  ModuleCatalogue catalogue(ctx.session.Db(), "main");
  std::vector<std::int64_t> dropped;
  for (const auto& [b, e] : SplitList(ctx, i, s.end)) {
    const ObjectName name = RequireName(ctx, b);
    if (name.end < e) SyntaxErrorAt(ctx, name.end);
    const bool here = name.parts.size() == 1 || (name.parts.size() == 2 && platform::SameText(name.Schema(), "dbo"));
    const auto module = here ? catalogue.Find(name.Object()) : nullptr;
    if (!module || IsProcedure(module->definition) != procedure) {
      if (if_exists) continue;
      throw ServerError(3701, "42S02",
                        std::string("Cannot drop the ") + (procedure ? "procedure" : "function") + " '" +
                            name.Written() + "', because it does not exist or you do not have permission.");
    }
    dropped.push_back(module->object_id);
  }
  StatementScope scope(ctx.session);
  for (const std::int64_t id : dropped) catalogue.Drop(id);
  scope.Commit();
}

}  // namespace embedded::sqlserver
