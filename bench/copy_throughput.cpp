// copy_throughput SOURCE_DIR --threads N        the row copy of a generated source
// copy_throughput SOURCE_DIR --floor            SQLite copying the same rows itself
// copy_throughput SOURCE_DIR --floor-rows       the same, made to decode and encode every row
// copy_throughput SOURCE_DIR --read-floor       SQLite reading every row and decoding every column
// copy_throughput SOURCE_DIR --write-floor      SQLite inserting the same rows as the target's store would
// Prints one line of figures: rows, seconds, rows per second, peak resident
// memory, and for the copy the processor seconds of all its threads.
// The source folder is only read; the target lives in a temporary folder.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "app/headless_host.h"
#include "app/model/tf_main.h"
#include "drivers/embedded/embedded_driver.h"
#include "drivers/embedded/oracle/oracle_catalogue.h"
#include "drivers/embedded/sqlserver/sqlserver_instance.h"
#include "platform/ini_file.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kSysPassword = "Fenwirk";
constexpr const char* kSaPassword = "sa-secret";

// Peak resident set of this process, in megabytes.
double PeakMegabytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// Processor seconds of every thread of this process, user and system: on a
// busy machine they tell the work apart from the wait for a core.
double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

class TimedForm : public app::TfMain {
 public:
  using TfMain::TfMain;
  double copy_seconds = 0;
  double copy_cpu_seconds = 0;

 protected:
  void CopyRows() override {
    const auto start = Clock::now();
    const double cpu_start = CpuSeconds();
    TfMain::CopyRows();
    copy_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    copy_cpu_seconds = CpuSeconds() - cpu_start;
  }
};

struct Scratch {
  Scratch() {
    path = std::filesystem::temp_directory_path() / ("migrator-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

void Check(int rc, sqlite3* db, const std::string& what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(what + ": " + sqlite3_errmsg(db));
  }
}

// The generated tables of a source file and their declarations.
std::vector<std::pair<std::string, std::string>> GeneratedTables(sqlite3* db, const std::string& schema) {
  std::vector<std::pair<std::string, std::string>> tables;
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(db, ("select name, sql from " + schema + ".sqlite_master where type = 'table' and name like '%TGEN%'").c_str(), -1,
                           &stmt, nullptr),
        db, "list");
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                        reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
  }
  sqlite3_finalize(stmt);
  return tables;
}

// INSERT INTO ... SELECT of every generated table into a second file whose
// tables carry the same declarations: what SQLite itself needs to move the rows.
// Into an empty table of the same declarations SQLite moves the stored records
// without reading their values; a WHERE clause rules that transfer out, and
// the per_row floor is SQLite decoding and encoding each row as a copy must.
int Floor(const std::filesystem::path& source, const std::filesystem::path& scratch, bool per_row) {
  const auto source_file = embedded::oracle::OracleInstance::DatabaseFile(source);
  const auto target_file = scratch / "floor.db";
  sqlite3* db = nullptr;
  Check(sqlite3_open(target_file.string().c_str(), &db), db, "open");
  const auto exec = [&](const std::string& sql) { Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql); };
  exec("ATTACH DATABASE '" + source_file.string() + "' AS src");
  const auto tables = GeneratedTables(db, "src");
  for (const auto& [name, sql] : tables) exec(sql);  // same declarations, created in main
  const auto start = Clock::now();
  std::int64_t rows = 0;
  for (const auto& [name, sql] : tables) {
    exec("BEGIN");
    exec("INSERT INTO main.\"" + name + "\" SELECT * FROM src.\"" + name + "\"" + (per_row ? " WHERE 1" : ""));
    rows += sqlite3_changes(db);
    exec("COMMIT");
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  sqlite3_close(db);
  std::printf("%s: rows %lld tables %zu seconds %.2f rows/s %.0f peak_mb %.1f\n",
              per_row ? "floor, per row" : "floor", static_cast<long long>(rows), tables.size(), seconds,
              rows / seconds, PeakMegabytes());
  return 0;
}

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr), db, sql);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

struct ValueDeleter {
  void operator()(sqlite3_value* v) const { sqlite3_value_free(v); }
};
using OwnedValue = std::unique_ptr<sqlite3_value, ValueDeleter>;

volatile std::uint64_t decoded_sum = 0;  // where the read floor's reads end up

// Reads every value of the current row in its stored form; the caller keeps
// the sum where the compiler cannot drop the reads.
std::uint64_t DecodeRow(sqlite3_stmt* stmt) {
  std::uint64_t sum = 0;
  const int columns = sqlite3_column_count(stmt);
  for (int c = 0; c < columns; ++c) {
    switch (sqlite3_column_type(stmt, c)) {
      case SQLITE_INTEGER: sum += static_cast<std::uint64_t>(sqlite3_column_int64(stmt, c)); break;
      case SQLITE_FLOAT: sum += static_cast<std::uint64_t>(sqlite3_column_double(stmt, c)); break;
      case SQLITE_TEXT: {
        const unsigned char* text = sqlite3_column_text(stmt, c);
        const int bytes = sqlite3_column_bytes(stmt, c);
        sum += static_cast<std::uint64_t>(bytes) + (bytes > 0 ? text[0] : 0);
        break;
      }
      case SQLITE_BLOB: {
        const void* blob = sqlite3_column_blob(stmt, c);
        const int bytes = sqlite3_column_bytes(stmt, c);
        sum += static_cast<std::uint64_t>(bytes) + (bytes > 0 ? *static_cast<const unsigned char*>(blob) : 0);
        break;
      }
      default: break;
    }
  }
  return sum;
}

// The two halves of any copy between two SQLite-stored servers, each done by
// SQLite alone: (a) reading every source row and decoding every column, and
// (b) inserting the same rows through one prepared statement, 2000 rows a
// transaction, into a file kept as the stand-ins keep theirs (WAL,
// synchronous=NORMAL). For (b) each table's rows are read into memory first,
// untimed.
int StorageFloor(const std::filesystem::path& source, const std::filesystem::path& scratch, bool write) {
  constexpr std::int64_t kRowsPerTransaction = 2000;
  const auto source_file = embedded::oracle::OracleInstance::DatabaseFile(source);
  sqlite3* db = nullptr;
  Check(sqlite3_open(write ? (scratch / "floor.db").string().c_str() : source_file.string().c_str(), &db), db, "open");
  const auto exec = [&](const std::string& sql) { Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql); };
  std::vector<std::pair<std::string, std::string>> tables;
  if (write) {
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    exec("ATTACH DATABASE '" + source_file.string() + "' AS src");
    tables = GeneratedTables(db, "src");
    for (const auto& [name, sql] : tables) exec(sql);
  } else {
    tables = GeneratedTables(db, "main");
  }
  double seconds = 0;
  std::int64_t rows = 0;
  std::uint64_t sum = 0;
  for (const auto& [name, sql] : tables) {
    if (!write) {
      const auto start = Clock::now();
      Statement select(db, "SELECT * FROM \"" + name + "\"");
      while (sqlite3_step(select.get()) == SQLITE_ROW) {
        sum += DecodeRow(select.get());
        ++rows;
      }
      seconds += std::chrono::duration<double>(Clock::now() - start).count();
      continue;
    }
    std::vector<std::vector<OwnedValue>> held;
    int columns = 0;
    {
      Statement select(db, "SELECT * FROM src.\"" + name + "\"");
      columns = sqlite3_column_count(select.get());
      while (sqlite3_step(select.get()) == SQLITE_ROW) {
        auto& row = held.emplace_back();
        for (int c = 0; c < columns; ++c) row.emplace_back(sqlite3_value_dup(sqlite3_column_value(select.get(), c)));
      }
    }
    std::string marks;
    for (int c = 0; c < columns; ++c) marks += c == 0 ? "?" : ", ?";
    const auto start = Clock::now();
    Statement insert(db, "INSERT INTO main.\"" + name + "\" VALUES (" + marks + ")");
    exec("BEGIN");
    std::int64_t in_transaction = 0;
    for (const auto& row : held) {
      for (int c = 0; c < columns; ++c) sqlite3_bind_value(insert.get(), c + 1, row[c].get());
      Check(sqlite3_step(insert.get()), db, "insert");
      sqlite3_reset(insert.get());
      if (++in_transaction == kRowsPerTransaction) {
        exec("COMMIT");
        exec("BEGIN");
        in_transaction = 0;
      }
    }
    exec("COMMIT");
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    rows += static_cast<std::int64_t>(held.size());
  }
  sqlite3_close(db);
  decoded_sum = sum;
  std::printf("%s: rows %lld tables %zu seconds %.2f rows/s %.0f peak_mb %.1f\n",
              write ? "storage write floor" : "storage read floor", static_cast<long long>(rows), tables.size(),
              seconds, rows / seconds, PeakMegabytes());
  return 0;
}

int Copy(const std::filesystem::path& source, const std::filesystem::path& scratch, int threads) {
  embedded::RegisterEmbeddedDriver();
  const auto sqlserver = scratch / "sqlserver";
  embedded::sqlserver::SqlServerInstance::Create(sqlserver, kSaPassword);
  {
    platform::IniFile ini(scratch / "migrator.ini");
    ini.WriteString("Connect", "ORAHost", source.string());
    ini.WriteString("Connect", "ORAUsername", "sys");
    ini.WriteString("Connect", "ORAPassword", kSysPassword);
    ini.WriteString("Connect", "SQLServer", sqlserver.string());
    ini.WriteString("Connect", "SQLUsername", "sa");
    ini.WriteString("Connect", "SQLPassword", kSaPassword);
    ini.WriteString("Drivers", "Oracle", "embedded");
    ini.WriteString("Drivers", "SQLServer", "embedded");
  }
  std::ostringstream err;
  app::HeadlessHost host(err);
  TimedForm form(host, app::ProgramStart{scratch / "migrator", {}});
  form.FormCreate();
  form.AutoRun = true;
  for (app::CheckBox* c : {&form.cbCreateSQLUser, &form.cbCreateSQLUserAll, &form.cbMigrateTablesVerify,
                           &form.cbMigrateProgramSQLObjects}) {
    c->checked = false;
  }
  form.cbCreateSQLDatabase.checked = true;
  form.cbMigrateTablesCreateTables.checked = true;
  form.cbMigrateTablesCopyRows.checked = true;
  form.cbMultiThread.checked = threads > 1;
  form.Dispatch([&] { form.bProcessClick(); });
  if (!form.cbMigrateTablesCopyRowsDone.checked) {
    std::cerr << "the copy did not finish\n" << err.str();
    return 1;
  }
  std::int64_t rows = 0;
  {
    dac::ConnectParams p;
    p.kind = dac::ServerKind::kSqlServer;
    p.instance_dir = sqlserver.string();
    p.database = "Nortiva55";
    p.user = "sa";
    p.password = kSaPassword;
    auto target = dac::FindDriver("embedded")->Connect(p);
    auto cursor = target->Query("select name from sys.tables where name like 'TGEN%'");
    std::vector<dac::Row> names;
    while (cursor->Fetch(names, 1000)) {
    }
    for (const auto& n : names) {
      auto count = target->Query("select count(*) from [" + n[0].AsText() + "]");
      std::vector<dac::Row> r;
      count->Fetch(r, 1);
      rows += r.at(0).at(0).AsInteger();
    }
  }
  std::printf("copy: threads %d rows %lld seconds %.2f rows/s %.0f peak_mb %.1f cpu %.2f\n", threads,
              static_cast<long long>(rows), form.copy_seconds, rows / form.copy_seconds, PeakMegabytes(),
              form.copy_cpu_seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: copy_throughput SOURCE_DIR (--threads N | --floor | --floor-rows | --read-floor | --write-floor)\n";
    return 2;
  }
  try {
    Scratch scratch;
    const std::filesystem::path source = std::filesystem::absolute(argv[1]);
    if (std::string(argv[2]) == "--floor") return Floor(source, scratch.path, false);
    if (std::string(argv[2]) == "--floor-rows") return Floor(source, scratch.path, true);
    if (std::string(argv[2]) == "--read-floor") return StorageFloor(source, scratch.path, false);
    if (std::string(argv[2]) == "--write-floor") return StorageFloor(source, scratch.path, true);
    if (std::string(argv[2]) == "--threads" && argc > 3) return Copy(source, scratch.path, std::stoi(argv[3]));
    std::cerr << "usage: copy_throughput SOURCE_DIR (--threads N | --floor | --floor-rows | --read-floor | --write-floor)\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
