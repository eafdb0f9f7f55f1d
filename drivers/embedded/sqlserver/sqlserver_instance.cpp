#include "drivers/embedded/sqlserver/sqlserver_instance.h"

#include <array>
#include <cctype>
#include <chrono>
#include <ctime>
#include <map>
#include <random>
#include <stdexcept>

#include "drivers/embedded/sqlserver/sqlserver_catalogue_schema.h"
#include "drivers/embedded/sqlserver/sqlserver_catalogue_upgrade.h"
#include "drivers/embedded/sqlserver/sqlserver_collations.h"
#include "drivers/embedded/sqlserver/sqlserver_errors.h"
#include "drivers/embedded/sqlserver/sqlserver_principals.h"
#include "drivers/embedded/sqlserver/sqlserver_types.h"
#include "platform/text.h"

namespace embedded::sqlserver {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMasterFile = "master.sqlite";
constexpr int kFirstUserDatabaseId = 5;  // 2 to 4 are the system databases a real server has

std::string Now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// A file name for a database name: letters, digits and a few marks as they
// are, anything else as %XX, so that every name a server accepts has a file.
std::string FileNameFor(const std::string& database) {
  std::string out;
  for (unsigned char c : database) {
    if (std::isalnum(c) || c == '_' || c == '-' || c == ' ' || c >= 0x80) {
      out += static_cast<char>(c);
    } else {
      static const char* const kHex = "0123456789ABCDEF";
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

SqliteDb OpenFile(const fs::path& file, bool create) {
  SqliteDb db = SqliteDb::Open(file, create);
  RegisterSqlServerCollations(db.Handle());
  return db;
}

// A guard for a transaction on master; rolls back unless committed.
class MasterTransaction {
 public:
  explicit MasterTransaction(SqliteDb& db) : db_(db) { db_.Exec("BEGIN IMMEDIATE"); }
  ~MasterTransaction() {
    if (!done_) {
      try {
        db_.Exec("ROLLBACK");
      } catch (...) {  // NOLINT(bugprone-empty-catch): a failed rollback leaves SQLite's own rollback
      }
    }
  }
  void Commit() {
    db_.Exec("COMMIT");
    done_ = true;
  }

 private:
  SqliteDb& db_;
  bool done_ = false;
};

// The sa login's sid on every server; other logins get random ones, as SQL
// logins do.
const dac::Bytes kSaSid{0x01};
constexpr std::int64_t kFirstLoginId = 256;

dac::Bytes NewSid() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  dac::Bytes sid(16);
  for (std::size_t i = 0; i < sid.size(); i += 8) {
    const std::uint64_t r = random();
    for (std::size_t k = 0; k < 8; ++k) sid[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
  }
  return sid;
}

// Makes a fresh file the database `name`: the catalogue, its data file's
// entry and dbo standing for the owner.
void InitialiseDatabase(SqliteDb& db, const std::string& logical_name, const std::string& physical_name,
                        const dac::Bytes& owner_sid) {
  db.Exec("BEGIN");
  db.Exec(DatabaseCatalogueSql());
  ApplyCatalogueUpgrades(db);
  auto file = db.Prepare("INSERT INTO __tsql_files (file_id, name, physical_name) VALUES (1, ?, ?)");
  file.BindAll({dac::Value(logical_name), dac::Value(physical_name)});
  file.Step();
  DatabasePrincipals(db, "main").SetOwner(owner_sid);
  db.Exec("COMMIT");
}

std::string KnownRecoveryModel(const std::string& model) {
  for (const char* m : {"FULL", "BULK_LOGGED", "SIMPLE"}) {
    if (platform::SameText(model, m)) return m;
  }
  throw std::invalid_argument("Unknown recovery model " + model);
}

}  // namespace

std::shared_ptr<std::mutex> DatabaseWriteGate(const fs::path& file) {
  static std::mutex registry_mutex;
  static std::map<fs::path, std::shared_ptr<std::mutex>> gates;  // by canonical file; entries stay
  const fs::path key = fs::weakly_canonical(file);
  std::lock_guard lock(registry_mutex);
  auto& gate = gates[key];
  if (!gate) gate = std::make_shared<std::mutex>();
  return gate;
}

std::optional<fs::path> ServerFilePath(const std::string& file_name) {
  std::string path = file_name;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') path.erase(0, 2);
  if (path.empty() || path[0] != '/') return std::nullopt;
  return fs::path(path).lexically_normal();
}

SqlServerInstance::SqlServerInstance(fs::path dir, SqliteDb master) : dir_(std::move(dir)), master_(std::move(master)) {}

bool SqlServerInstance::Exists(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / kMasterFile, ec);
}

void SqlServerInstance::Create(const fs::path& dir, const std::string& sa_password, const std::string& collation) {
  const auto known = Collation::Find(collation);
  if (!known) throw std::invalid_argument("Unknown collation " + collation);
  if (Exists(dir)) throw std::runtime_error("The folder " + dir.string() + " already holds a SQL Server instance");
  fs::create_directories(dir);
  // Built under a temporary name so that a half-made instance is never found.
  const fs::path building = dir / "master.sqlite.new";
  fs::remove(building);
  {
    SqliteDb master = OpenFile(building, true);
    master.Exec("PRAGMA journal_mode=DELETE");
    InitialiseDatabase(master, "master", (dir / kMasterFile).string(), kSaSid);
    MasterTransaction tx(master);
    master.Exec(ServerCatalogueSql());
    // master is in the simple recovery model on a server.
    auto db = master.Prepare(
        "INSERT INTO __tsql_databases (database_id, name, file, logical_file_name, physical_name, owner_sid, "
        "create_date, recovery_model) VALUES (1, 'master', ?, 'master', ?, ?, ?, 'SIMPLE')");
    db.BindAll({dac::Value(kMasterFile), dac::Value((dir / kMasterFile).string()), dac::Value(kSaSid),
                dac::Value(Now())});
    db.Step();
    auto login = master.Prepare(
        "INSERT INTO __tsql_logins (principal_id, name, sid, password, default_database, create_date) "
        "VALUES (1, 'sa', ?, ?, 'master', ?)");
    login.BindAll({dac::Value(kSaSid), dac::Value(sa_password), dac::Value(Now())});
    login.Step();
    master.Exec("INSERT INTO __tsql_server_role_members (role, login) VALUES ('sysadmin', 'sa')");
    auto property = master.Prepare("INSERT INTO __tsql_server_properties (name, value) VALUES ('collation', ?)");
    property.BindAll({dac::Value(known->name)});
    property.Step();
    tx.Commit();
  }
  fs::rename(building, dir / kMasterFile);
}

SqlServerInstance SqlServerInstance::Open(const fs::path& dir) {
  if (!Exists(dir)) throw ServerUnreachable(dir.string());
  return SqlServerInstance(dir, OpenFile(dir / kMasterFile, false));
}

fs::path SqlServerInstance::MasterFile() const { return dir_ / kMasterFile; }

Collation SqlServerInstance::DefaultCollation() {
  auto table = master_.Prepare("SELECT 1 FROM sqlite_master WHERE name = '__tsql_server_properties'");
  if (table.Step()) {
    auto st = master_.Prepare("SELECT value FROM __tsql_server_properties WHERE name = 'collation'");
    if (st.Step()) {
      if (auto c = Collation::Find(st.ColumnValue(0).ToText())) return *c;
    }
  }
  return *Collation::Find(kDefaultCollation);
}

void SqlServerInstance::CreateLogin(const std::string& name, const std::string& password,
                                    const std::string& default_database, bool check_policy) {
  MasterTransaction tx(master_);
  if (FindLogin(name)) throw LoginExists(name);
  auto st = master_.Prepare(
      "INSERT INTO __tsql_logins (principal_id, name, sid, password, default_database, is_policy_checked, "
      "create_date) VALUES ((SELECT max(?, max(principal_id) + 1) FROM __tsql_logins), ?, ?, ?, ?, ?, ?)");
  st.BindAll({dac::Value(kFirstLoginId), dac::Value(name), dac::Value(NewSid()), dac::Value(password),
              dac::Value(default_database), dac::Value(check_policy), dac::Value(Now())});
  st.Step();
  tx.Commit();
}

namespace {

std::optional<SqlServerLogin> ReadLogin(SqliteStatement& st) {
  if (!st.Step()) return std::nullopt;
  SqlServerLogin login{st.ColumnText(0), {}, st.ColumnText(2), st.ColumnInt(3) != 0};
  if (const dac::Value sid = st.ColumnValue(1); sid.Kind() == dac::ValueKind::kBytes) login.sid = sid.AsBytes();
  return login;
}

constexpr const char* kLoginColumns = "SELECT name, sid, default_database, is_disabled FROM __tsql_logins ";

}  // namespace

std::optional<SqlServerLogin> SqlServerInstance::FindLogin(const std::string& name) {
  auto st = master_.Prepare(std::string(kLoginColumns) + "WHERE name = ?");
  st.Bind(1, dac::Value(name));
  return ReadLogin(st);
}

std::optional<SqlServerLogin> SqlServerInstance::FindLoginBySid(const dac::Bytes& sid) {
  auto st = master_.Prepare(std::string(kLoginColumns) + "WHERE sid = ?");
  st.Bind(1, dac::Value(sid));
  return ReadLogin(st);
}

bool SqlServerInstance::CheckPassword(const std::string& name, const std::string& password) {
  auto st = master_.Prepare("SELECT password, is_disabled FROM __tsql_logins WHERE name = ?");
  st.Bind(1, dac::Value(name));
  return st.Step() && st.ColumnText(0) == password && st.ColumnInt(1) == 0;
}

void SqlServerInstance::SetLoginDisabled(const std::string& name, bool disabled) {
  auto st = master_.Prepare("UPDATE __tsql_logins SET is_disabled = ? WHERE name = ?");
  st.BindAll({dac::Value(disabled), dac::Value(name)});
  st.Step();
  if (master_.Changes() == 0) throw NotAValidLogin(name);
}

namespace {

// The role's name as the server spells it. Throws dac::DriverError (15402).
std::string ServerRoleName(SqliteDb& master, const std::string& role) {
  auto st = master.Prepare("SELECT name FROM __tsql_server_roles WHERE name = ?");
  st.Bind(1, dac::Value(role));
  if (!st.Step()) throw ServerError(15402, "42000", "'" + role + "' is not a fixed server role.");
  return st.ColumnText(0);
}

}  // namespace

void SqlServerInstance::AddServerRoleMember(const std::string& role, const std::string& login) {
  const std::string name = ServerRoleName(master_, role);
  const auto l = FindLogin(login);
  if (!l) throw NotAValidLogin(login);
  auto st = master_.Prepare("INSERT OR IGNORE INTO __tsql_server_role_members (role, login) VALUES (?, ?)");
  st.BindAll({dac::Value(name), dac::Value(l->name)});
  st.Step();
}

void SqlServerInstance::DropServerRoleMember(const std::string& role, const std::string& login) {
  const std::string name = ServerRoleName(master_, role);
  if (!FindLogin(login)) throw NotAValidLogin(login);
  auto st = master_.Prepare("DELETE FROM __tsql_server_role_members WHERE role = ? AND login = ?");
  st.BindAll({dac::Value(name), dac::Value(login)});
  st.Step();
}

bool SqlServerInstance::IsServerRoleMember(const std::string& role, const std::string& login) {
  auto st = master_.Prepare("SELECT 1 FROM __tsql_server_role_members WHERE role = ? AND login = ?");
  st.BindAll({dac::Value(role), dac::Value(login)});
  return st.Step();
}

std::vector<std::string> SqlServerInstance::ServerRolesOf(const std::string& login) {
  auto st = master_.Prepare("SELECT role FROM __tsql_server_role_members WHERE login = ? ORDER BY role");
  st.Bind(1, dac::Value(login));
  std::vector<std::string> roles;
  while (st.Step()) roles.push_back(st.ColumnText(0));
  return roles;
}

void SqlServerInstance::CreateDatabase(const std::string& name, const std::optional<DatabaseFileSpec>& file,
                                       const std::string& owner) {
  if (name.empty() || platform::CharLength(name) > 128) throw IncorrectSyntax(name);
  MasterTransaction tx(master_);
  if (FindDatabase(name)) throw DatabaseExists(name);
  const auto owner_login = FindLogin(owner);
  if (!owner_login) throw NotAValidLogin(owner);

  std::string stored_file;  // relative to the instance folder when it lies there
  fs::path path;
  std::string physical_name;
  if (file) {
    const auto target = ServerFilePath(file->file_name);
    if (!target) throw FileNameNotAFullPath(file->file_name);
    std::error_code ec;
    if (!fs::is_directory(target->parent_path(), ec)) throw DirectoryLookupFailed(file->file_name);
    if (fs::exists(*target, ec)) throw FileAlreadyExists(file->file_name);
    path = *target;
    stored_file = path.string();
    physical_name = file->file_name;
  } else {
    stored_file = FileNameFor(name) + ".sqlite";
    for (int n = 2; fs::exists(dir_ / stored_file); ++n) {
      stored_file = FileNameFor(name) + "~" + std::to_string(n) + ".sqlite";
    }
    path = dir_ / stored_file;
    physical_name = path.string();
  }
  const std::string logical_name = file ? file->logical_name : name;

  // The file goes again unless the database is recorded in master.
  struct FileGuard {
    fs::path path;
    bool keep = false;
    ~FileGuard() {
      std::error_code ec;
      if (!keep && !path.empty()) fs::remove(path, ec);
    }
  } guard;
  try {
    SqliteDb db = OpenFile(path, true);
    guard.path = path;
    InitialiseDatabase(db, logical_name, physical_name, owner_login->sid);
  } catch (const SqliteError&) {
    if (file) throw FileNotCreated(file->file_name);
    throw;
  }
  auto st = master_.Prepare(
      "INSERT INTO __tsql_databases (database_id, name, file, logical_file_name, physical_name, owner_sid, "
      "create_date) VALUES (max(?, (SELECT max(database_id) + 1 FROM __tsql_databases)), ?, ?, ?, ?, ?, ?)");
  st.BindAll({dac::Value(kFirstUserDatabaseId), dac::Value(name), dac::Value(stored_file), dac::Value(logical_name),
              dac::Value(physical_name), dac::Value(owner_login->sid), dac::Value(Now())});
  st.Step();
  tx.Commit();
  guard.keep = true;
}

std::optional<std::string> SqlServerInstance::FindDatabase(const std::string& name) {
  auto st = master_.Prepare("SELECT name FROM __tsql_databases WHERE name = ?");
  st.Bind(1, dac::Value(name));
  if (!st.Step()) return std::nullopt;
  return st.ColumnText(0);
}

fs::path SqlServerInstance::DatabaseFile(const std::string& name) { return DataFileOf(name).path; }

DataFile SqlServerInstance::DataFileOf(const std::string& name) {
  auto st = master_.Prepare("SELECT file, logical_file_name, physical_name FROM __tsql_databases WHERE name = ?");
  st.Bind(1, dac::Value(name));
  if (!st.Step()) throw DatabaseDoesNotExist(name);
  const fs::path file = st.ColumnText(0);
  return DataFile{st.ColumnText(1), st.ColumnText(2), file.is_absolute() ? file : dir_ / file};
}

std::vector<std::string> SqlServerInstance::DatabaseNames() {
  auto st = master_.Prepare("SELECT name FROM __tsql_databases ORDER BY database_id");
  std::vector<std::string> names;
  while (st.Step()) names.push_back(st.ColumnText(0));
  return names;
}

std::string SqlServerInstance::RecoveryModel(const std::string& database) {
  auto st = master_.Prepare("SELECT recovery_model FROM __tsql_databases WHERE name = ?");
  st.Bind(1, dac::Value(database));
  if (!st.Step()) throw DatabaseDoesNotExist(database);
  return st.ColumnText(0);
}

void SqlServerInstance::SetRecoveryModel(const std::string& database, const std::string& model) {
  auto st = master_.Prepare("UPDATE __tsql_databases SET recovery_model = ? WHERE name = ?");
  st.BindAll({dac::Value(KnownRecoveryModel(model)), dac::Value(database)});
  st.Step();
  if (master_.Changes() == 0) throw DatabaseDoesNotExist(database);
}

dac::Bytes SqlServerInstance::DatabaseOwnerSid(const std::string& database) {
  auto st = master_.Prepare("SELECT owner_sid FROM __tsql_databases WHERE name = ?");
  st.Bind(1, dac::Value(database));
  if (!st.Step()) throw DatabaseDoesNotExist(database);
  const dac::Value sid = st.ColumnValue(0);
  return sid.Kind() == dac::ValueKind::kBytes ? sid.AsBytes() : dac::Bytes{};
}

std::string SqlServerInstance::DatabaseOwner(const std::string& database) {
  const auto login = FindLoginBySid(DatabaseOwnerSid(database));
  return login ? login->name : std::string();
}

void SqlServerInstance::SetDatabaseOwnerSid(const std::string& database, const dac::Bytes& sid) {
  auto st = master_.Prepare("UPDATE __tsql_databases SET owner_sid = ? WHERE name = ?");
  st.BindAll({dac::Value(sid), dac::Value(database)});
  st.Step();
  if (master_.Changes() == 0) throw DatabaseDoesNotExist(database);
}

}  // namespace embedded::sqlserver
