#include "component/nvdatabase/nv_database_unit.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <utility>

#include "component/nvdatabase/nv_database.h"
#include "component/nvdatabase/nv_database_state.h"
#include "component/nvdatabase/nv_log.h"
#include "component/nvdatabase/nv_save_trans_log.h"
#include "platform/main_thread.h"
#include "platform/scope_guard.h"
#include "platform/screen.h"
#include "platform/ticks.h"

namespace nvdatabase {

TnvconnType DefaultConnectionType = TnvconnType::ctSDAC;
bool NoDirectMode = false;
DatasetDeleteErrorEvent OnDatasetDeleteError;
bool SuppressDeleteErrorHook = false;
std::function<void(dac::DataSet& dataset)> OnDatasetEdit;

namespace {

struct Registries {
  std::vector<TnvDatabase*> databases;
  std::vector<TnvDataSource*> data_sources;
  std::vector<TnvScript*> scripts;
  std::vector<TnvStoredProc*> stored_procs;
  std::vector<dac::DataSet*> registered_datasets;
  std::vector<std::unique_ptr<TfrxDBDataset>> report_datasets;
  TNotifierProxy notifier_proxy;
};

std::unique_ptr<Registries> registries;
// Atomic: SaveTransLog's delivery threads read it.
std::atomic<TnvDatabase*> default_database{nullptr};
// A delivery holds it shared while it uses the default database; whoever
// replaces the default takes it once, so the one replaced is no longer in use
// when that returns and may be destroyed.
std::shared_mutex default_in_use;
// Set on a delivery thread while its handler runs: a handler that replaces the
// default database must not wait for itself.
thread_local bool delivering = false;

void WaitForDeliveries() {
  if (!delivering) std::unique_lock wait(default_in_use);
}
// The default database the unit holds itself (LoadDesignDefaults, or one an
// application handed over); shut-down frees it.
std::unique_ptr<TnvDatabase> held_default;
ScriptCreationMark script_creation;
std::string design_defaults_file;
int busy_count = 0;
platform::Cursor saved_cursor = platform::Cursor::kDefault;

Registries& Live() {
  if (!registries) throw std::logic_error("The nvDatabase unit is not started");
  return *registries;
}

}  // namespace

NvDatabaseUnit::NvDatabaseUnit() {
  if (registries) throw std::logic_error("The nvDatabase unit is started already");
  OnDatasetEdit = nullptr;
  OnDatasetDeleteError = nullptr;
  SuppressDeleteErrorHook = false;
  NoDirectMode = false;
  DefaultConnectionType = TnvconnType::ctSDAC;
  registries = std::make_unique<Registries>();
  default_database = nullptr;
  script_creation = {};
  busy_count = 0;
  LogUnitStartUp();
  SetSaveTransToLogHook([](const std::string& text) {
    std::shared_lock use(default_in_use);
    TnvDatabase* database = default_database.load();
    if (database == nullptr || !database->OnSaveTransToLog) return;
    delivering = true;
    platform::ScopeGuard done([] { delivering = false; });
    database->OnSaveTransToLog(*database, text);
  });
}

NvDatabaseUnit::~NvDatabaseUnit() {
  // The deliveries read the default database: they end first. The default
  // database goes before the registries: its destructor commits an open
  // transaction and leaves Databases(). One that an application holds itself
  // stays with its holder and only stops being the default.
  JoinSaveTransLogThreads();
  held_default.reset();
  default_database = nullptr;
  SetSaveTransToLogHook(nullptr);
  LogUnitShutDown();
  registries.reset();
}

bool UnitStarted() { return registries != nullptr; }

TnvDatabase* DefaultDatabase() { return default_database; }

void SetDefaultDatabase(TnvDatabase* database) {
  if (held_default && held_default.get() != database) held_default.reset();
  default_database = database;
  WaitForDeliveries();
}

void ForgetDefaultDatabase(const TnvDatabase* database) {
  TnvDatabase* expected = const_cast<TnvDatabase*>(database);
  if (default_database.compare_exchange_strong(expected, nullptr)) WaitForDeliveries();
}

void SetDefaultDatabase(std::unique_ptr<TnvDatabase> database) {
  TnvDatabase* raw = database.get();
  if (held_default.get() != raw) held_default = std::move(database);
  default_database = raw;
  WaitForDeliveries();
}

std::string FromDualSuffix() {
  return DefaultConnectionType == TnvconnType::ctSDAC ? std::string() : std::string(" from dual");
}

std::vector<TnvDatabase*>& Databases() { return Live().databases; }
std::vector<TnvDataSource*>& DataSources() { return Live().data_sources; }
std::vector<TnvScript*>& Scripts() { return Live().scripts; }
std::vector<TnvStoredProc*>& StoredProcs() { return Live().stored_procs; }
std::vector<dac::DataSet*>& RegisteredDatasets() { return Live().registered_datasets; }
std::vector<std::unique_ptr<TfrxDBDataset>>& ReportDatasets() { return Live().report_datasets; }
TNotifierProxy& NotifierProxy() { return Live().notifier_proxy; }

ScriptCreationMark& ScriptCreation() { return script_creation; }

void SetDesignDefaultsFile(std::string path) { design_defaults_file = std::move(path); }
const std::string& DesignDefaultsFile() { return design_defaults_file; }

void LoadDesignDefaults() {
  if (design_defaults_file.empty() || default_database.load() != nullptr) return;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(design_defaults_file, ec)) return;
  auto database = std::make_unique<TnvDatabase>();
  TnvDatabase& loaded = *database;
  SetDefaultDatabase(std::move(database));
  loaded.LoadFromIni(design_defaults_file, "DATABASE");
}

void BeginBusy() {
  if (!platform::IsMainThread()) return;
  if (++busy_count != 1) return;
  platform::Screen& screen = platform::Screen::Instance();
  saved_cursor = screen.GetCursor();
  if (saved_cursor != platform::Cursor::kHourGlass) screen.SetCursor(platform::Cursor::kSqlWait);
}

void EndBusy() {
  if (!platform::IsMainThread()) return;
  if (--busy_count != 0) return;
  // A cursor that was not the default belongs to someone else's busy state,
  // which ends it there.
  if (saved_cursor == platform::Cursor::kDefault) platform::Screen::Instance().SetCursor(platform::Cursor::kDefault);
}

int BusyCount() { return busy_count; }

std::int64_t ElapsedMs() { return platform::ElapsedMs(); }

int ExecScalar(const std::string& sql, int default_value) {
  TnvDatabase* database = default_database.load();
  if (database == nullptr) return default_value;
  return database->ExecScalar(sql, default_value);
}

}  // namespace nvdatabase
