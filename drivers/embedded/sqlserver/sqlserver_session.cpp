#include "drivers/embedded/sqlserver/sqlserver_session.h"

#include <atomic>
#include <stdexcept>
#include <vector>

#include "drivers/embedded/sqlserver/sqlserver_catalogue_schema.h"
#include "drivers/embedded/sqlserver/sqlserver_catalogue_upgrade.h"
#include "drivers/embedded/sqlserver/sqlserver_collations.h"
#include "drivers/embedded/sqlserver/sqlserver_errors.h"
#include "drivers/embedded/sqlserver/sqlserver_functions.h"
#include "drivers/embedded/sqlserver/sqlserver_modules.h"
#include "platform/text.h"

namespace embedded::sqlserver {
namespace {

std::atomic<std::int64_t> next_spid{51};  // a server's first user session id

std::string Folded(const std::string& database, const std::string& table) {
  return platform::CaseFold(database) + "." + platform::CaseFold(table);
}

}  // namespace

const TableColumn* TableDefinition::Find(const std::string& column) const {
  for (const auto& c : columns) {
    if (platform::SameText(c.name, column)) return &c;
  }
  return nullptr;
}

const TableColumn* TableDefinition::IdentityColumn() const {
  for (const auto& c : columns) {
    if (c.identity) return &c;
  }
  return nullptr;
}

Session::Session(SqlServerInstance instance, std::string login, const std::string& database)
    : instance_(std::move(instance)),
      collation_(instance_.DefaultCollation()),
      login_(std::move(login)),
      spid_(next_spid++),
      app_locks_(instance_.Dir()) {
  Use(database);
}

Session::~Session() {
  if (trancount_ > 0) {
    try {
      db_->Exec("ROLLBACK");
    } catch (...) {  // NOLINT(bugprone-empty-catch): closing the handle rolls back as well
    }
  }
}

std::shared_ptr<SqliteDb> Session::OpenDatabase(const std::string& database) {
  const auto canonical = instance_.FindDatabase(database);
  if (!canonical) throw DatabaseDoesNotExist(database);
  const auto file = instance_.DatabaseFile(*canonical);
  auto db = std::make_shared<SqliteDb>(SqliteDb::Open(file, false));
  sqlite3* h = db->Handle();
  RegisterSqlServerCollations(h);
  db->RefuseDoubleQuotedTexts();
  RegisterSqlServerFunctions(h, *canonical, login_, collation_.name);
  UpgradeCatalogue(*db);
  if (!platform::SameText(*canonical, "master")) AttachCurrent(*db, instance_.MasterFile(), "master");
  database_ = *canonical;
  gate_ = DatabaseWriteGate(file);
  return db;
}

void Session::Use(const std::string& database) {
  if (trancount_ > 0) throw NotSupported("USE inside a transaction");
  auto db = OpenDatabase(database);
  db_ = std::move(db);
  attached_.clear();
}

std::string Session::SchemaOfDatabase(const std::string& name) {
  const auto canonical = instance_.FindDatabase(name);
  if (!canonical) throw DatabaseDoesNotExist(name);
  if (platform::SameText(*canonical, database_)) return "main";
  if (platform::SameText(*canonical, "master")) return "master";
  const std::string key = platform::CaseFold(*canonical);
  if (const auto it = attached_.find(key); it != attached_.end()) return it->second;
  const std::string schema = "db" + std::to_string(attached_.size() + 1);
  AttachCurrent(*db_, instance_.DatabaseFile(*canonical), schema);
  attached_[key] = schema;
  return schema;
}

std::string Session::ServerCatalogueSchema() { return platform::SameText(database_, "master") ? "main" : "master"; }

std::string Session::GlobalVariable(const std::string& name) {
  const std::string n = platform::CaseFold(name);
  if (n == "version") {
    return QuoteSqlString(std::string("SQL Server ") + kProductVersion + " - embedded stand-in on SQLite " +
                          SqliteVersion());
  }
  if (n == "spid") return std::to_string(spid_);
  if (n == "trancount") return std::to_string(trancount_);
  if (n == "rowcount") return std::to_string(rowcount_);
  if (n == "identity") return last_identity_ ? std::to_string(*last_identity_) : "NULL";
  if (n == "error") return "0";
  if (n == "servername") return QuoteSqlString(instance_.Dir().filename().string());
  if (n == "language") return "'us_english'";
  if (n == "max_precision") return "38";
  if (n == "datefirst") return "7";
  if (n == "textsize") return std::to_string(text_size_);
  throw MustDeclareVariable("@@" + name);
}

void Session::AttachCurrent(SqliteDb& db, const std::filesystem::path& file, const std::string& schema) {
  db.Attach(file, schema);
  if (CatalogueVersionOf(db, schema) >= CatalogueVersion()) return;
  // The upgrade runs on a handle of its own, whose main database the file is.
  SqliteDb other = SqliteDb::Open(file, false);
  RegisterSqlServerCollations(other.Handle());
  UpgradeCatalogue(other);
}

dac::Value Session::LocalVariable(const std::string& name) {
  const auto it = variables_.find(platform::CaseFold(name));
  if (it == variables_.end()) throw MustDeclareVariable("@" + name);
  return it->second;
}

std::shared_ptr<const StoredModule> Session::FindFunction(const ObjectName& name) {
  if (name.parts.size() > 2 || (name.parts.size() == 2 && !platform::SameText(name.Schema(), "dbo"))) return nullptr;
  auto module = ModuleCatalogue(*db_, "main").Find(name.Object());
  if (!module || module->definition.kind == ModuleKind::kProcedure) return nullptr;
  return module;
}

Session::ModuleNesting::ModuleNesting(Session& session) : session_(session) {
  if (session_.module_nesting_ >= 32) {
    throw ServerError(217, "42000",
                      "Maximum stored procedure, function, trigger, or view nesting level exceeded (limit 32).");
  }
  ++session_.module_nesting_;
}

std::optional<TableDefinition> Session::LoadTable(const std::string& schema, const std::string& table) {
  auto t = db_->PrepareKept("SELECT object_id, name FROM " + schema + ".__tsql_tables WHERE name = ?");
  t.Bind(1, dac::Value(table));
  if (!t.Step()) return std::nullopt;
  TableDefinition def;
  def.schema = schema;
  def.object_id = t.ColumnInt(0);
  def.name = t.ColumnText(1);
  def.database = database_;
  if (schema == "master") def.database = "master";
  for (const auto& [db, alias] : attached_) {
    if (alias == schema) def.database = *instance_.FindDatabase(db);
  }
  auto c = db_->PrepareKept(
      "SELECT c.name, c.column_id, c.declared_type, c.is_nullable, c.is_identity, c.identity_seed, "
      "c.identity_increment, d.definition, d.name FROM " +
      schema + ".__tsql_columns c LEFT JOIN " + schema +
      ".__tsql_defaults d ON d.parent_object_id = c.object_id AND d.parent_column_id = c.column_id "
      "WHERE c.object_id = ? ORDER BY c.column_id");
  c.Bind(1, dac::Value(def.object_id));
  while (c.Step()) {
    TableColumn col;
    col.name = c.ColumnText(0);
    col.column_id = static_cast<int>(c.ColumnInt(1));
    const auto type = SqlType::Parse(c.ColumnText(2));
    if (!type) throw std::runtime_error("Damaged catalogue: column " + col.name + " of " + def.name + " has type " + c.ColumnText(2));
    col.type = *type;
    col.nullable = c.ColumnInt(3) != 0;
    col.identity = c.ColumnInt(4) != 0;
    col.identity_seed = c.ColumnIsNull(5) ? 1 : c.ColumnInt(5);
    col.identity_increment = c.ColumnIsNull(6) ? 1 : c.ColumnInt(6);
    if (!c.ColumnIsNull(7)) {
      col.default_definition = c.ColumnText(7);
      col.default_name = c.ColumnText(8);
    }
    def.columns.push_back(std::move(col));
  }
  return def;
}

std::optional<TableDefinition> Session::FindTable(const ObjectName& name) {
  const auto& p = name.parts;
  if (p.size() > 3) return std::nullopt;
  std::string schema = "main";
  if (p.size() == 3 && !p[0].empty()) schema = SchemaOfDatabase(p[0]);
  if (p.size() >= 2 && !p[p.size() - 2].empty() && !platform::SameText(p[p.size() - 2], "dbo")) return std::nullopt;
  return LoadTable(schema, name.Object());
}

TableDefinition Session::RequireTable(const ObjectName& name) {
  auto t = FindTable(name);
  if (!t) throw InvalidObjectName(name.Written());
  return std::move(*t);
}

std::optional<dac::Column> Session::DescribeTableColumn(const std::string& table, const std::string& column,
                                                        const std::optional<TableDefinition>& def) {
  if (table.rfind("__tsql_", 0) == 0) {
    const auto declared = CatalogueColumnType(table, column);
    if (!declared) return std::nullopt;
    dac::Column c = SqlType::Parse(*declared)->Describe();
    c.name = column;
    c.nullable = false;
    return c;
  }
  if (!def) return std::nullopt;
  const TableColumn* col = def->Find(column);
  if (!col) return std::nullopt;
  dac::Column c = col->type.Describe();
  c.name = col->name;
  c.nullable = col->nullable;
  // An identity column keeps its integer type: with IDENTITY_INSERT on, a
  // client assigns it like any other field.
  c.identity = col->identity;
  return c;
}

void Session::BeginTransaction() {
  // The write lock from the start: two sessions whose transactions read and
  // then write would otherwise each wait for the other to let go of its read
  // lock, and SQLite fails one of them at once. Concurrent transactions wait
  // their turn instead, as writers to one table do on a server.
  if (trancount_ == 0) db_->Exec("BEGIN IMMEDIATE");
  ++trancount_;
}

void Session::CommitTransaction() {
  if (trancount_ == 0) throw CommitWithoutBegin();
  if (trancount_ == 1) db_->Exec("COMMIT");
  --trancount_;
}

void Session::RollbackTransaction() {
  if (trancount_ == 0) throw RollbackWithoutBegin();
  trancount_ = 0;
  db_->Exec("ROLLBACK");
}

bool Session::IdentityInsertOn(const TableDefinition& table) const {
  return identity_insert_ && *identity_insert_ == Folded(table.database, table.name);
}

void Session::SetIdentityInsert(const TableDefinition& table, bool on) {
  if (!table.IdentityColumn()) throw NoIdentityProperty(table.name);
  const std::string key = Folded(table.database, table.name);
  if (on) {
    if (identity_insert_ && *identity_insert_ != key) throw IdentityInsertAlreadyOn(identity_insert_name_, table.name);
    identity_insert_ = key;
    identity_insert_name_ = table.ThreePartName();
  } else if (identity_insert_ == key) {
    identity_insert_.reset();
  }
}

StatementScope::StatementScope(Session& session) : session_(session) {
  if (session_.gate_users_++ == 0 && !session_.InTransaction()) gate_ = std::unique_lock(session_.WriteGate());
  try {
    session_.Db().Exec("SAVEPOINT tsql_statement");
  } catch (...) {
    --session_.gate_users_;
    throw;
  }
}

StatementScope::~StatementScope() {
  if (!done_) {
    try {
      session_.Db().Exec("ROLLBACK TO tsql_statement");
      session_.Db().Exec("RELEASE tsql_statement");
    } catch (...) {  // NOLINT(bugprone-empty-catch): the handle rolls back when it closes
    }
  }
  --session_.gate_users_;
}

void StatementScope::Commit() {
  session_.Db().Exec("RELEASE tsql_statement");
  done_ = true;
}

}  // namespace embedded::sqlserver
