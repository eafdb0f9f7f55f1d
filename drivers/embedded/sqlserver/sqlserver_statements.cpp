#include "drivers/embedded/sqlserver/sqlserver_statements.h"

#include <cstdio>
#include <map>
#include <utility>

#include "drivers/embedded/common/sql_lexer.h"
#include "drivers/embedded/sqlserver/sqlserver_batch.h"
#include "drivers/embedded/sqlserver/sqlserver_column_definition.h"
#include "drivers/embedded/sqlserver/sqlserver_errors.h"
#include "drivers/embedded/sqlserver/sqlserver_module_statements.h"
#include "drivers/embedded/sqlserver/sqlserver_objects.h"
#include "drivers/embedded/sqlserver/sqlserver_principals.h"
#include "drivers/embedded/sqlserver/sqlserver_procedures.h"
#include "drivers/embedded/sqlserver/sqlserver_statement_context.h"
#include "drivers/embedded/sqlserver/sqlserver_table_writer.h"
#include "platform/scope_guard.h"
#include "platform/text.h"

namespace embedded::sqlserver {
namespace {

using Handler = void (*)(StatementContext&, const Statement&);

void Run(StatementContext& ctx, const Statement& s);

void RunSelect(StatementContext& ctx, const Statement& s) {
  const auto params = ctx.TakeParams(s.begin, s.end);
  const Translation tr = ctx.session.Translate(ctx.tokens, s.begin, s.end);
  DeliverResult(ctx, OpenResult(ctx.session, tr, params));
}

void RunChange(StatementContext& ctx, const Statement& s) {
  const auto params = ctx.TakeParams(s.begin, s.end);
  const Translation tr = ctx.session.Translate(ctx.tokens, s.begin, s.end);
  StatementScope scope(ctx.session);
  const std::int64_t n = RunTranslated(ctx.session, tr, params);
  scope.Commit();
  SetRowsAffected(ctx, n);
}

void RunTruncate(StatementContext& ctx, const Statement& s) {
  if (!ctx.T(s.begin + 1).Is("table")) SyntaxErrorAt(ctx, s.begin + 1);
  const ObjectName name = RequireName(ctx, s.begin + 2);
  RequireEnd(ctx, name.end, s);
  const TableDefinition table = ctx.session.RequireTable(name);
  StatementScope scope(ctx.session);
  ctx.session.Db().Exec("DELETE FROM " + table.SqliteRef());
  // TRUNCATE starts the identity over from its seed.
  ctx.session.Db().Exec("UPDATE " + table.schema + ".__tsql_columns SET identity_last = NULL WHERE object_id = " +
                        std::to_string(table.object_id));
  scope.Commit();
}

void RunInsert(StatementContext& ctx, const Statement& s) {
  std::size_t i = s.begin + 1;
  if (ctx.T(i).Is("into")) ++i;
  const ObjectName name = RequireName(ctx, i);
  const TableDefinition table = ctx.session.RequireTable(name);
  i = name.end;
  std::vector<std::string> columns;
  if (ctx.T(i).IsSymbol("(")) {
    const std::size_t close = Matching(ctx, i, s.end);
    for (const auto& [b, e] : SplitList(ctx, i + 1, close)) {
      if (e - b != 1) SyntaxErrorAt(ctx, b);
      columns.push_back(ctx.T(b).text);
    }
    i = close + 1;
  } else {
    if (table.IdentityColumn() && ctx.session.IdentityInsertOn(table)) {
      throw ServerError(8101, "42000",
                        "An explicit value for the identity column in table '" + table.name +
                            "' can only be specified when a column list is used and IDENTITY_INSERT is ON.");
    }
    for (const auto& c : table.columns) {
      if (!c.identity) columns.push_back(c.name);
    }
  }

  std::vector<dac::Row> rows;
  if (ctx.T(i).Is("values")) {
    ++i;
    for (;;) {
      Expect(ctx, i, "(");
      const std::size_t close = Matching(ctx, i, s.end);
      const auto items = SplitList(ctx, i + 1, close);
      if (items.size() > columns.size()) {
        throw ServerError(110, "21S01",
                          "There are fewer columns in the INSERT statement than values specified in the VALUES "
                          "clause. The number of values in the VALUES clause must match the number of columns "
                          "specified in the INSERT statement.");
      }
      if (items.size() < columns.size()) {
        throw ServerError(109, "21S01",
                          "There are more columns in the INSERT statement than values specified in the VALUES "
                          "clause. The number of values in the VALUES clause must match the number of columns "
                          "specified in the INSERT statement.");
      }
      dac::Row row;
      for (const auto& [b, e] : items) {
        if (b == e) SyntaxErrorAt(ctx, e);
        row.push_back(Evaluate(ctx, b, e));
      }
      rows.push_back(std::move(row));
      i = close + 1;
      if (!ctx.T(i).IsSymbol(",")) break;
      ++i;
    }
    RequireEnd(ctx, i, s);
  } else if (ctx.T(i).Is("select") || ctx.T(i).Is("with")) {
    const Translation tr = ctx.session.Translate(ctx.tokens, i, s.end);
    auto result = OpenResult(ctx.session, tr, ctx.TakeParams(i, s.end));
    // All rows are read before the first goes in, so that a table copied into
    // itself does not see its own new rows.
    for (dac::Row row; result->Next(row);) {
      if (row.size() != columns.size()) {
        throw ServerError(row.size() < columns.size() ? 120 : 121, "21S01",
                          std::string("The select list for the INSERT statement contains ") +
                              (row.size() < columns.size() ? "fewer" : "more") +
                              " items than the insert list. The number of SELECT values must match the number of "
                              "INSERT columns.");
      }
      rows.push_back(row);
    }
  } else if (ctx.T(i).Is("default") && ctx.T(i + 1).Is("values")) {
    RequireEnd(ctx, i + 2, s);
    columns.clear();
    rows.emplace_back();
  } else {
    if (ctx.T(i).Is("exec") || ctx.T(i).Is("execute")) throw NotSupported("INSERT ... EXEC");
    SyntaxErrorAt(ctx, i);
  }

  StatementScope scope(ctx.session);
  TableWriter writer(ctx.session, table, columns);
  writer.Start();
  for (const auto& row : rows) writer.Insert(row);
  writer.Finish();
  scope.Commit();
  SetRowsAffected(ctx, static_cast<std::int64_t>(rows.size()));
}

std::string FirstChars(const std::string& text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < text.size(); ++k) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

// Records a default constraint; an unnamed one gets a name made as the server
// makes it, DF__<table>__<column>__<object id in hex>. Throws dac::DriverError
// (2714, 1750) for a name another object has.
void AddDefaultConstraint(SqliteDb& db, const std::string& schema, std::optional<std::string> name,
                          std::int64_t table_id, const std::string& table, const TableColumn& column,
                          const std::string& definition) {
  const std::int64_t object_id = NextObjectId(db, schema);
  if (!name) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08llX", static_cast<unsigned long long>(object_id));
    name = "DF__" + FirstChars(table, 9) + "__" + FirstChars(column.name, 5) + "__" + hex;
  }
  if (ObjectNameTaken(db, schema, *name)) throw ConstraintNameTaken(*name);
  auto st = db.Prepare("INSERT INTO " + schema +
                       ".__tsql_defaults (object_id, name, parent_object_id, parent_column_id, definition, "
                       "create_date) VALUES (?, ?, ?, ?, ?, getdate())");
  st.BindAll({dac::Value(object_id), dac::Value(*name), dac::Value(table_id), dac::Value(column.column_id),
              dac::Value(definition)});
  st.Step();
}

void RunCreateTable(StatementContext& ctx, const Statement& s) {
  const ObjectName name = RequireName(ctx, s.begin + 2);
  const std::string& object = name.Object();
  if (!name.Schema().empty() && !platform::SameText(name.Schema(), "dbo")) throw NotSupported("schemas other than dbo");
  if (object[0] == '#') throw NotSupported("temporary tables");
  const std::string schema = name.Database().empty() ? "main" : ctx.session.SchemaOfDatabase(name.Database());
  if (ObjectNameTaken(ctx.session.Db(), schema, object)) throw ObjectExists(object);
  std::size_t i = name.end;
  Expect(ctx, i, "(");
  const std::size_t close = Matching(ctx, i, s.end);
  // Storage clauses after the list (ON [PRIMARY], TEXTIMAGE_ON ...) place files; there is one file here.
  if (close + 1 < s.end && !ctx.T(close + 1).Is("on") && !ctx.T(close + 1).Is("textimage_on")) {
    SyntaxErrorAt(ctx, close + 1);
  }

  std::vector<TableColumn> columns;
  std::vector<std::optional<std::string>> default_names;
  std::string sqlite_columns, table_constraints;
  for (const auto& [b, e] : SplitList(ctx, i + 1, close)) {
    if (b == e) SyntaxErrorAt(ctx, e);
    std::size_t k = b;
    if (ctx.T(k).Is("constraint")) k += 2;
    if (ctx.T(k).Is("primary") || ctx.T(k).Is("unique")) {
      const bool primary = ctx.T(k).Is("primary");
      k += primary ? 2 : 1;
      if (ctx.T(k).Is("clustered") || ctx.T(k).Is("nonclustered")) ++k;
      Expect(ctx, k, "(");
      const std::size_t list_end = Matching(ctx, k, e);
      std::string keys;
      for (const auto& [kb, ke] : SplitList(ctx, k + 1, list_end)) {
        keys += (keys.empty() ? "" : ", ") + QuoteSqliteName(ctx.T(kb).text);
        if (ke - kb == 2 && (ctx.T(kb + 1).Is("asc") || ctx.T(kb + 1).Is("desc"))) continue;
        if (ke - kb != 1) SyntaxErrorAt(ctx, kb + 1);
      }
      table_constraints += std::string(", ") + (primary ? "PRIMARY KEY (" : "UNIQUE (") + keys + ")";
      continue;
    }
    if (ctx.T(k).Is("check") || ctx.T(k).Is("foreign")) throw NotSupported("table " + ctx.T(k).text + " constraints");
    ColumnClauses parsed = ParseColumn(ctx, b, e, static_cast<int>(columns.size()) + 1);
    for (const auto& c : columns) {
      if (platform::SameText(c.name, parsed.column.name)) throw DuplicateColumn(parsed.column.name, object);
    }
    parsed.column.column_id = static_cast<int>(columns.size()) + 1;
    sqlite_columns += (sqlite_columns.empty() ? "" : ", ") + QuoteSqliteName(parsed.column.name) + " " +
                      parsed.column.type.StorageDeclaration() + (parsed.column.nullable ? "" : " NOT NULL") +
                      parsed.sqlite_constraints;
    columns.push_back(std::move(parsed.column));
    default_names.push_back(std::move(parsed.default_name));
  }
  if (columns.empty()) SyntaxErrorAt(ctx, close);

  StatementScope scope(ctx.session);
  SqliteDb& db = ctx.session.Db();
  db.Exec("CREATE TABLE " + SqliteTableRef(schema, object) + " (" + sqlite_columns + table_constraints + ")");
  const std::int64_t object_id = NextObjectId(db, schema);
  auto table = db.Prepare("INSERT INTO " + schema +
                          ".__tsql_tables (object_id, name, create_date) VALUES (?, ?, getdate())");
  table.BindAll({dac::Value(object_id), dac::Value(object)});
  table.Step();
  auto insert = db.Prepare("INSERT INTO " + schema +
                           ".__tsql_columns (object_id, column_id, name, declared_type, is_nullable, is_identity, "
                           "identity_seed, identity_increment) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  for (const auto& c : columns) {
    insert.BindAll({dac::Value(object_id), dac::Value(c.column_id), dac::Value(c.name), dac::Value(c.type.ToString()),
                    dac::Value(c.nullable), dac::Value(c.identity),
                    c.identity ? dac::Value(c.identity_seed) : dac::Value(),
                    c.identity ? dac::Value(c.identity_increment) : dac::Value()});
    insert.Step();
    insert.Reset();
  }
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (!columns[k].default_definition) continue;
    AddDefaultConstraint(db, schema, default_names[k], object_id, object, columns[k], *columns[k].default_definition);
  }
  scope.Commit();
}

// ALTER TABLE T ADD [CONSTRAINT name] DEFAULT expression FOR column [WITH VALUES]:
// the one form of ALTER TABLE that scripts of this system send.
void RunAlterTable(StatementContext& ctx, const Statement& s) {
  const ObjectName name = RequireName(ctx, s.begin + 2);
  std::size_t i = name.end;
  if (!ctx.T(i).Is("add")) throw NotSupported("ALTER TABLE ... " + platform::UpperAscii(ctx.T(i).text));
  ++i;
  std::optional<std::string> constraint;
  if (ctx.T(i).Is("constraint")) {
    if (!ReadObjectName(ctx.tokens, i + 1)) SyntaxErrorAt(ctx, i + 1);
    constraint = ctx.T(i + 1).text;
    i += 2;
  }
  if (!ctx.T(i).Is("default")) {
    throw NotSupported(constraint ? "ALTER TABLE ... ADD CONSTRAINT other than DEFAULT"
                                  : "ALTER TABLE ... ADD columns");
  }
  const std::size_t from = ++i;
  std::size_t for_at = from;
  for (int depth = 0; for_at < s.end; ++for_at) {
    if (ctx.T(for_at).IsSymbol("(")) ++depth;
    if (ctx.T(for_at).IsSymbol(")")) --depth;
    if (depth == 0 && ctx.T(for_at).Is("for")) break;
  }
  if (for_at == s.end || for_at == from) SyntaxErrorAt(ctx, for_at);
  const Token& column_token = ctx.T(for_at + 1);
  if (column_token.kind != TokenKind::kWord && column_token.kind != TokenKind::kQuotedName) {
    SyntaxErrorAt(ctx, for_at + 1);
  }
  std::size_t end = for_at + 2;
  if (ctx.T(end).Is("with") && ctx.T(end + 1).Is("values")) end += 2;
  RequireEnd(ctx, end, s);
  CheckDefaultExpression(ctx, from, for_at);

  const auto table = ctx.session.FindTable(name);
  if (!table) throw CannotFindObject(name.Written());
  const TableColumn* column = table->Find(column_token.text);
  if (!column) throw InvalidDefaultColumn(column_token.text, name.Written());
  if (column->identity) throw DefaultOnIdentity(table->name, column->name);
  if (column->default_definition) throw ColumnHasDefault();
  StatementScope scope(ctx.session);
  AddDefaultConstraint(ctx.session.Db(), table->schema, constraint, table->object_id, table->name, *column,
                       KeptDefinition(ctx, from, for_at));
  scope.Commit();
}

void RunDropTable(StatementContext& ctx, const Statement& s) {
  std::size_t i = s.begin + 2;
  bool if_exists = false;
  if (ctx.T(i).Is("if") && ctx.T(i + 1).Is("exists")) {
    if_exists = true;
    i += 2;
  }
  std::vector<TableDefinition> tables;
  for (const auto& [b, e] : SplitList(ctx, i, s.end)) {
    const ObjectName name = RequireName(ctx, b);
    if (name.end < e) SyntaxErrorAt(ctx, name.end);
    auto table = ctx.session.FindTable(name);
    if (!table && !if_exists) throw CannotDropTable(name.Written());
    if (table) tables.push_back(std::move(*table));
  }
  StatementScope scope(ctx.session);
  for (const auto& t : tables) {
    ctx.session.Db().Exec("DROP TABLE " + t.SqliteRef());
    const std::string id = std::to_string(t.object_id);
    ctx.session.Db().Exec("DELETE FROM " + t.schema + ".__tsql_columns WHERE object_id = " + id);
    ctx.session.Db().Exec("DELETE FROM " + t.schema + ".__tsql_defaults WHERE parent_object_id = " + id);
    ctx.session.Db().Exec("DELETE FROM " + t.schema + ".__tsql_tables WHERE object_id = " + id);
  }
  scope.Commit();
}

// A data file of CREATE DATABASE ... ON: NAME and FILENAME; the sizes
// place nothing here and are read past.
DatabaseFileSpec ReadFileSpec(const StatementContext& ctx, std::size_t b, std::size_t e) {
  DatabaseFileSpec spec;
  bool named = false, filed = false;
  for (const auto& [ib, ie] : SplitList(ctx, b, e)) {
    if (ie - ib < 3 || !ctx.T(ib + 1).IsSymbol("=")) SyntaxErrorAt(ctx, std::min(ib + 1, ie));
    const Token& key = ctx.T(ib);
    const Token& value = ctx.T(ib + 2);
    if (key.Is("name")) {
      const bool name = value.kind == TokenKind::kWord || value.kind == TokenKind::kQuotedName ||
                        value.kind == TokenKind::kString;
      if (!name) SyntaxErrorAt(ctx, ib + 2);
      if (ie - ib != 3) SyntaxErrorAt(ctx, ib + 3);
      spec.logical_name = value.text;
      named = true;
    } else if (key.Is("filename")) {
      if (value.kind != TokenKind::kString) SyntaxErrorAt(ctx, ib + 2);
      if (ie - ib != 3) SyntaxErrorAt(ctx, ib + 3);
      spec.file_name = value.text;
      filed = true;
    } else if (key.Is("size") || key.Is("maxsize") || key.Is("filegrowth")) {
      const bool amount = value.kind == TokenKind::kNumber || value.Is("unlimited");
      if (!amount) SyntaxErrorAt(ctx, ib + 2);
      if (ie - ib > 4 || (ie - ib == 4 && ctx.T(ib + 3).kind != TokenKind::kWord && !ctx.T(ib + 3).IsSymbol("%"))) {
        SyntaxErrorAt(ctx, ib + 3);
      }
    } else {
      SyntaxErrorAt(ctx, ib);
    }
  }
  if (!named || !filed) SyntaxErrorAt(ctx, e);
  return spec;
}

void RunCreateDatabase(StatementContext& ctx, const Statement& s) {
  const ObjectName name = RequireName(ctx, s.begin + 2);
  if (name.parts.size() != 1) SyntaxErrorAt(ctx, name.begin + 1);
  std::optional<DatabaseFileSpec> file;
  std::size_t i = name.end;
  if (ctx.T(i).Is("on")) {
    ++i;
    if (ctx.T(i).Is("primary")) ++i;
    Expect(ctx, i, "(");
    const std::size_t close = Matching(ctx, i, s.end);
    file = ReadFileSpec(ctx, i + 1, close);
    i = close + 1;
    if (ctx.T(i).IsSymbol(",")) throw NotSupported("CREATE DATABASE with more than one data file");
  }
  if (ctx.T(i).Is("log")) throw NotSupported("CREATE DATABASE ... LOG ON");
  if (i < s.end) throw NotSupported("CREATE DATABASE with option clauses");
  RequireServerRole(ctx.session, {"sysadmin", "dbcreator"});
  ctx.session.Instance().CreateDatabase(name.Object(), file, ctx.session.Login());
}

// ALTER DATABASE name|CURRENT SET RECOVERY SIMPLE|FULL|BULK_LOGGED [WITH ...].
void RunAlterDatabase(StatementContext& ctx, const Statement& s) {
  std::size_t i = s.begin + 2;
  std::string database;
  if (ctx.T(i).Is("current")) {
    database = ctx.session.Database();
    ++i;
  } else {
    const ObjectName name = RequireName(ctx, i);
    if (name.parts.size() != 1) SyntaxErrorAt(ctx, name.begin + 1);
    database = name.Object();
    i = name.end;
  }
  if (!ctx.T(i).Is("set")) throw NotSupported("ALTER DATABASE ... " + platform::UpperAscii(ctx.T(i).text));
  ++i;
  if (!ctx.T(i).Is("recovery")) throw NotSupported("ALTER DATABASE ... SET " + platform::UpperAscii(ctx.T(i).text));
  const Token& model = ctx.T(i + 1);
  if (!model.Is("simple") && !model.Is("full") && !model.Is("bulk_logged")) SyntaxErrorAt(ctx, i + 1);
  i += 2;
  // Terminations (NO_WAIT, ROLLBACK IMMEDIATE) end other sessions' work first; there is none to end here.
  if (ctx.T(i).Is("with")) {
    if (i + 1 >= s.end) SyntaxErrorAt(ctx, i + 1);
    i = s.end;
  }
  RequireEnd(ctx, i, s);

  SqlServerInstance& instance = ctx.session.Instance();
  const auto canonical = instance.FindDatabase(database);
  if (!canonical) throw CannotAlterDatabase(database);
  const bool allowed = instance.IsServerRoleMember("sysadmin", ctx.session.Login()) ||
                       instance.IsServerRoleMember("dbcreator", ctx.session.Login()) ||
                       platform::SameText(instance.DatabaseOwner(*canonical), ctx.session.Login());
  if (!allowed) throw CannotAlterDatabase(database);
  if (platform::SameText(*canonical, "master")) throw RecoveryOptionOnMaster();
  instance.SetRecoveryModel(*canonical, platform::UpperAscii(model.text));
}

void RunCreateLogin(StatementContext& ctx, const Statement& s) {
  const ObjectName name = RequireName(ctx, s.begin + 2);
  if (name.parts.size() != 1) SyntaxErrorAt(ctx, name.begin + 1);
  std::size_t i = name.end;
  if (ctx.T(i).Is("from")) throw NotSupported("logins from Windows or certificates");
  if (!ctx.T(i).Is("with")) SyntaxErrorAt(ctx, i);
  std::optional<std::string> password;
  std::string default_database = "master";
  bool check_policy = true;
  for (const auto& [b, e] : SplitList(ctx, i + 1, s.end)) {
    if (e - b < 3 || !ctx.T(b + 1).IsSymbol("=")) SyntaxErrorAt(ctx, b);
    const Token& key = ctx.T(b);
    const Token& value = ctx.T(b + 2);
    if (key.Is("password")) {
      if (value.kind != TokenKind::kString) SyntaxErrorAt(ctx, b + 2);
      password = value.text;
      // HASHED, MUST_CHANGE and the like may follow the password.
    } else if (key.Is("default_database")) {
      default_database = value.text;
    } else if (key.Is("check_policy")) {
      if (!value.Is("on") && !value.Is("off")) SyntaxErrorAt(ctx, b + 2);
      check_policy = value.Is("on");
    } else if (!(key.Is("check_expiration") || key.Is("default_language") ||
                 key.Is("sid") || key.Is("credential"))) {
      SyntaxErrorAt(ctx, b);
    }
  }
  if (!password) SyntaxErrorAt(ctx, i);
  RequireServerRole(ctx.session, {"sysadmin", "securityadmin"});
  ctx.session.Instance().CreateLogin(name.Object(), *password, default_database, check_policy);
}

// CREATE USER name [FOR|FROM LOGIN login | WITHOUT LOGIN] [WITH DEFAULT_SCHEMA = s].
// Without a login clause the user stands for the login of its own name.
void RunCreateUser(StatementContext& ctx, const Statement& s) {
  const ObjectName name = RequireName(ctx, s.begin + 2);
  if (name.parts.size() != 1) SyntaxErrorAt(ctx, name.begin + 1);
  std::size_t i = name.end;
  std::optional<std::string> login = name.Object();
  if ((ctx.T(i).Is("for") || ctx.T(i).Is("from")) && ctx.T(i + 1).Is("login")) {
    const ObjectName login_name = RequireName(ctx, i + 2);
    if (login_name.parts.size() != 1) SyntaxErrorAt(ctx, login_name.begin + 1);
    login = login_name.Object();
    i = login_name.end;
  } else if (ctx.T(i).Is("without") && ctx.T(i + 1).Is("login")) {
    login.reset();
    i += 2;
  } else if (ctx.T(i).Is("for") || ctx.T(i).Is("from")) {
    throw NotSupported("users for certificates, keys and external providers");
  }
  if (ctx.T(i).Is("with")) {
    // Every user's objects are dbo's here, so a default schema changes nothing.
    for (const auto& [b, e] : SplitList(ctx, i + 1, s.end)) {
      if (e - b != 3 || !ctx.T(b).Is("default_schema") || !ctx.T(b + 1).IsSymbol("=")) SyntaxErrorAt(ctx, b);
    }
    i = s.end;
  }
  RequireEnd(ctx, i, s);
  RequireDatabaseRole(ctx.session, {"db_owner", "db_accessadmin"});
  dac::Bytes sid;
  if (login) {
    const auto l = ctx.session.Instance().FindLogin(*login);
    if (!l) throw NotAValidLogin(*login);
    sid = l->sid;
  }
  StatementScope scope(ctx.session);
  DatabasePrincipals(ctx.session.Db(), "main").CreateUser(name.Object(), sid);
  scope.Commit();
}

void RunUse(StatementContext& ctx, const Statement& s) {
  const ObjectName name = RequireName(ctx, s.begin + 1);
  if (name.parts.size() != 1) SyntaxErrorAt(ctx, name.begin + 1);
  RequireEnd(ctx, name.end, s);
  ctx.session.Use(name.Object());
}

void RunSet(StatementContext& ctx, const Statement& s) {
  const Token& option = ctx.T(s.begin + 1);
  if (option.Is("identity_insert")) {
    const ObjectName name = RequireName(ctx, s.begin + 2);
    const Token& state = ctx.T(name.end);
    if (!state.Is("on") && !state.Is("off")) SyntaxErrorAt(ctx, name.end);
    RequireEnd(ctx, name.end + 1, s);
    ctx.session.SetIdentityInsert(ctx.session.RequireTable(name), state.Is("on"));
    return;
  }
  if (IsVariable(option)) {
    if (!ctx.T(s.begin + 2).IsSymbol("=")) throw NotSupported("SET @variable other than SET @variable = expression");
    const std::string name = platform::CaseFold(option.text.substr(1));
    if (!ctx.session.Variables().contains(name)) throw MustDeclareVariable(option.text);
    if (s.begin + 3 >= s.end) SyntaxErrorAt(ctx, s.end);
    ctx.session.Variables()[name] = Evaluate(ctx, s.begin + 3, s.end);
    return;
  }
  if (option.Is("nocount")) {
    const Token& state = ctx.T(s.begin + 2);
    if (!state.Is("on") && !state.Is("off")) SyntaxErrorAt(ctx, s.begin + 2);
    RequireEnd(ctx, s.begin + 3, s);
    ctx.session.SetNoCount(state.Is("on"));
    return;
  }
  // Session options that change nothing this stand-in does.
  static constexpr const char* kAccepted[] = {
      "ansi_nulls",   "ansi_padding",    "ansi_warnings", "ansi_null_dflt_on", "quoted_identifier",
      "arithabort",   "arithignore",  "concat_null_yields_null", "numeric_roundabort", "xact_abort",
      "implicit_transactions", "dateformat", "datefirst", "language", "lock_timeout", "deadlock_priority",
      "transaction",  "statistics",      "fmtonly",       "cursor_close_on_commit",
      "ansi_defaults", "context_info", "query_governor_cost_limit"};
  for (const char* name : kAccepted) {
    if (option.Is(name)) return;
  }
  if (option.Is("textsize")) {
    // 0 restores the server's default; -1 (and anything past it) the largest.
    std::size_t i = s.begin + 2;
    const bool negative = i < s.end && ctx.T(i).IsSymbol("-");
    if (negative) ++i;
    if (i >= s.end) SyntaxErrorAt(ctx, i);
    long long n = 0;
    try {
      n = std::stoll(ctx.T(i).text);
    } catch (const std::exception&) {
      SyntaxErrorAt(ctx, i);
    }
    RequireEnd(ctx, i + 1, s);
    ctx.session.SetTextSize(negative || n > Session::kLargestTextSize ? Session::kLargestTextSize
                            : n == 0                                  ? Session::kDefaultTextSize
                                                                      : static_cast<int>(n));
    return;
  }
  if (option.Is("rowcount")) {
    if (ctx.T(s.begin + 2).text == "0") return;
    throw NotSupported("SET ROWCOUNT");
  }
  throw ServerError(195, "42000", "'" + option.text + "' is not a recognized SET option.");
}

void RunIf(StatementContext& ctx, const Statement& s) {
  if (Condition(ctx, s.condition_begin, s.condition_end)) {
    Run(ctx, s.children[0]);
  } else if (s.has_else) {
    Run(ctx, s.children[1]);
  }
}

void RunWhile(StatementContext& ctx, const Statement& s) {
  const std::size_t first_param = ctx.next_param;
  while (!ctx.returned) {
    ctx.next_param = first_param;
    if (!Condition(ctx, s.condition_begin, s.condition_end)) break;
    Run(ctx, s.children[0]);
  }
}

void RunBlock(StatementContext& ctx, const Statement& s) {
  for (const auto& child : s.children) Run(ctx, child);
}

// DECLARE @name type [= value], ...: the type is not checked; a variable
// holds what it is given.
void RunDeclare(StatementContext& ctx, const Statement& s) {
  for (const auto& [b, e] : SplitList(ctx, s.begin + 1, s.end)) {
    if (b >= e || !IsVariable(ctx.T(b))) SyntaxErrorAt(ctx, b);
    const std::string name = platform::CaseFold(ctx.T(b).text.substr(1));
    if (ctx.session.Variables().contains(name)) {
      throw ServerError(134, "42000",
                        "The variable name '" + ctx.T(b).text +
                            "' has already been declared. Variable names must be unique within a query batch or "
                            "stored procedure.");
    }
    std::size_t k = b + 1;
    if (k < e && ctx.T(k).Is("as")) ++k;
    if (k >= e || ctx.T(k).kind != TokenKind::kWord) SyntaxErrorAt(ctx, k);
    while (k < e && !ctx.T(k).IsSymbol("=")) ++k;
    dac::Value value;
    if (k < e) {
      if (k + 1 >= e) SyntaxErrorAt(ctx, e);
      value = Evaluate(ctx, k + 1, e);
    }
    ctx.session.Variables()[name] = std::move(value);
  }
}

// RETURN [integer]: ends the batch or procedure; a procedure returns the value.
void RunReturn(StatementContext& ctx, const Statement& s) {
  if (s.end > s.begin + 1) {
    const dac::Value v = SqlType::Parse("int")->ToStored(Evaluate(ctx, s.begin + 1, s.end));
    ctx.return_value = v.IsNull() ? 0 : static_cast<int>(v.AsInteger());
  }
  ctx.returned = true;
}

void RunBeginTransaction(StatementContext& ctx, const Statement&) { ctx.session.BeginTransaction(); }
void RunCommit(StatementContext& ctx, const Statement&) { ctx.session.CommitTransaction(); }
void RunRollback(StatementContext& ctx, const Statement&) { ctx.session.RollbackTransaction(); }
void RunPrint(StatementContext& ctx, const Statement& s) { (void)ctx.TakeParams(s.begin, s.end); }

struct HandlerEntry {
  StatementKind kind;
  Handler run;
};

constexpr HandlerEntry kHandlers[] = {
    {StatementKind::kSelect, RunSelect},
    {StatementKind::kWith, RunSelect},
    {StatementKind::kInsert, RunInsert},
    {StatementKind::kUpdate, RunChange},
    {StatementKind::kDelete, RunChange},
    {StatementKind::kTruncate, RunTruncate},
    {StatementKind::kCreateTable, RunCreateTable},
    {StatementKind::kCreateDatabase, RunCreateDatabase},
    {StatementKind::kCreateLogin, RunCreateLogin},
    {StatementKind::kCreateUser, RunCreateUser},
    {StatementKind::kAlterDatabase, RunAlterDatabase},
    {StatementKind::kAlterTable, RunAlterTable},
    {StatementKind::kDropTable, RunDropTable},
    {StatementKind::kCreateModule, RunCreateModule},
    {StatementKind::kDropOther, RunDropOther},
    {StatementKind::kReturn, RunReturn},
    {StatementKind::kUse, RunUse},
    {StatementKind::kSet, RunSet},
    {StatementKind::kExec, RunExec},
    {StatementKind::kDeclare, RunDeclare},
    {StatementKind::kIf, RunIf},
    {StatementKind::kWhile, RunWhile},
    {StatementKind::kBlock, RunBlock},
    {StatementKind::kBeginTransaction, RunBeginTransaction},
    {StatementKind::kCommit, RunCommit},
    {StatementKind::kRollback, RunRollback},
    {StatementKind::kPrint, RunPrint},
};

void Dispatch(StatementContext& ctx, const Statement& s) {
  for (const auto& h : kHandlers) {
    if (h.kind == s.kind) return h.run(ctx, s);
  }
  std::string words = platform::UpperAscii(ctx.T(s.begin).text);
  if (s.begin + 1 < s.end && ctx.T(s.begin + 1).kind == TokenKind::kWord) {
    words += " " + platform::UpperAscii(ctx.T(s.begin + 1).text);
  }
  throw NotSupported(words);
}

void Run(StatementContext& ctx, const Statement& s) {
  if (ctx.returned) return;
  const bool leaf = s.kind != StatementKind::kIf && s.kind != StatementKind::kWhile && s.kind != StatementKind::kBlock;
  try {
    Dispatch(ctx, s);
  } catch (const dac::DriverError& e) {
    if (!leaf || !e.Sql().empty()) throw;
    throw dac::DriverError(e.Records(), StatementText(ctx.batch, ctx.tokens, s));
  } catch (const SqliteError& e) {
    throw dac::DriverError(FromSqlite(e).Records(), StatementText(ctx.batch, ctx.tokens, s));
  }
}

std::vector<Token> TokenizeBatch(const std::string& batch) {
  try {
    return Tokenize(batch);
  } catch (const LexError& e) {
    if (e.What() == LexError::Unclosed::kComment) throw ServerError(113, "42000", "Missing end comment mark '*/'.");
    const std::size_t start = std::min(batch.size(), e.Offset() + 1);
    throw ServerError(105, "42000", "Unclosed quotation mark after the character string '" + batch.substr(start) + "'.");
  }
}

}  // namespace

BatchOutcome RunBatch(Session& session, const std::string& batch, const std::vector<dac::Value>& params,
                      bool want_result) {
  // A batch sees only its own variables; the batch of an EXEC ('...') too.
  std::map<std::string, dac::Value> outer_variables = std::exchange(session.Variables(), {});
  platform::ScopeGuard restore([&]() noexcept { session.Variables() = std::move(outer_variables); });
  BatchOutcome outcome;
  const std::vector<Token> tokens = TokenizeBatch(batch);
  const std::vector<Statement> statements = SplitBatch(tokens);
  StatementContext ctx{session, batch, tokens, params, 0, want_result, outcome};
  RunStatements(ctx, statements);
  return outcome;
}

void RunStatements(StatementContext& ctx, const std::vector<Statement>& statements) {
  for (const auto& s : statements) Run(ctx, s);
}

void RunBatch(Session& session, const std::string& batch, const std::vector<dac::Value>& params,
              BatchListener& listener) {
  std::map<std::string, dac::Value> outer_variables = std::exchange(session.Variables(), {});
  platform::ScopeGuard restore([&]() noexcept { session.Variables() = std::move(outer_variables); });
  BatchOutcome outcome;
  const std::vector<Token> tokens = TokenizeBatch(batch);
  const std::vector<Statement> statements = SplitBatch(tokens);
  StatementContext ctx{session, batch, tokens, params, 0, false, outcome};
  ctx.listener = &listener;
  for (const auto& s : statements) {
    try {
      Run(ctx, s);
    } catch (const dac::DriverError& e) {
      if (!listener.StatementFailed(e)) return;
    }
  }
}

}  // namespace embedded::sqlserver
