// The process-wide state of the connection unit, shared by TnvDatabase,
// TnvDataset, TnvScript and TnvStoredProc: the default database, the
// connection type of scripts made outside a database, the registries of live
// components, the wait cursor and the design-time defaults file.
//
// Lifecycle: NvDatabaseUnit's constructor runs the unit's start-up and its
// destructor the shut-down; a program holds one for its whole run (the
// migration tool in main(), an application likewise). The registries exist
// only in between; creating a component outside that span throws
// std::logic_error. Shut-down frees DefaultDatabase (which commits an open
// transaction) and then the registries, not the components in them.
//
// Threads: everything here belongs to the main thread, as the components do;
// nothing locks. BeginBusy and EndBusy do nothing on any other thread.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "component/nvdatabase/nv_database_types.h"
#include "component/nvdatabase/nv_report_datasets.h"

namespace dac {
class DataSet;
}

namespace nvdatabase {

class TnvDatabase;
class TnvDataSource;
class TnvDataset;
class TnvScript;
class TnvStoredProc;

class NvDatabaseUnit {
 public:
  NvDatabaseUnit();
  ~NvDatabaseUnit();
  NvDatabaseUnit(const NvDatabaseUnit&) = delete;
  NvDatabaseUnit& operator=(const NvDatabaseUnit&) = delete;
};

// True between start-up and shut-down.
bool UnitStarted();

// The default connection: new datasets, scripts and stored procedures attach
// to it. Not owned here, except that shut-down frees the one still set (an
// application hands it over with SetDefaultDatabase(std::move(db))).
// Replacing or forgetting the default waits while a transaction-log delivery
// is running the replaced database's OnSaveTransToLog.
TnvDatabase* DefaultDatabase();
void SetDefaultDatabase(TnvDatabase* database);
void SetDefaultDatabase(std::unique_ptr<TnvDatabase> database);
// A database being destroyed stops being the default.
void ForgetDefaultDatabase(const TnvDatabase* database);

// Connection type of scripts not created through a database; also decides
// the from-dual suffix.
extern TnvconnType DefaultConnectionType;
// A new database stores "Direct" = "FALSE" instead of "TRUE" when set.
extern bool NoDirectMode;
// The dataset hooks, for the whole application; cleared at start-up.
// OnDatasetDeleteError hears of a database error (dac::DriverError or
// dac::DatabaseError) that failed the delete of a TnvDataset owned by a
// visible form, a frame or a data module, unless SuppressDeleteErrorHook is
// set. The action it leaves decides: 0 passes the error on, 1 turns it into
// the silent platform::EAbort, any other value drops it and the record stays
// (the delete is reported as not performed). The last two arguments are
// always 0. OnDatasetEdit hears of every record of a TnvDataset entering
// edit state.
using DatasetDeleteErrorEvent =
    std::function<void(dac::DataSet& dataset, const std::exception& error, std::uint8_t& action, int, int)>;
extern DatasetDeleteErrorEvent OnDatasetDeleteError;
extern bool SuppressDeleteErrorHook;
extern std::function<void(dac::DataSet& dataset)> OnDatasetEdit;

// " from dual" for the Oracle connection types, empty for ctSDAC.
std::string FromDualSuffix();

// The registries (not owning); std::logic_error outside start-up/shut-down.
std::vector<TnvDatabase*>& Databases();
std::vector<TnvDataSource*>& DataSources();
std::vector<TnvScript*>& Scripts();
std::vector<TnvStoredProc*>& StoredProcs();
// Report registration (nv_report_datasets.h): the registered datasets, their
// report datasets (owned) and the proxy that watches the datasets that are
// not TnvDatasets.
std::vector<dac::DataSet*>& RegisteredDatasets();
std::vector<std::unique_ptr<TfrxDBDataset>>& ReportDatasets();
TNotifierProxy& NotifierProxy();

// The connection type a script takes while TnvDatabase::CreateScript runs.
struct ScriptCreationMark {
  bool set = false;
  TnvconnType connection_type = TnvconnType::ctSDAC;
};
ScriptCreationMark& ScriptCreation();

// The design-time defaults file (defdatabase.ini). The application sets its
// path; empty, the start, means there is none.
void SetDesignDefaultsFile(std::string path);
const std::string& DesignDefaultsFile();
// When the file exists and DefaultDatabase is not set: a new database without
// owner becomes DefaultDatabase (held by the unit) and loads the file's
// section "DATABASE".
void LoadDesignDefaults();

// The wait cursor for a database operation: the first BeginBusy saves the
// screen cursor and shows the SQL wait cursor (unless it shows the hourglass);
// the last EndBusy puts the default cursor back when that was the saved one.
// Only on the main thread; nothing elsewhere.
void BeginBusy();
void EndBusy();
// The busy nesting depth (for tests).
int BusyCount();

// BeginBusy for a scope, EndBusy however it is left.
class BusyScope {
 public:
  BusyScope() { BeginBusy(); }
  ~BusyScope() { EndBusy(); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};

// Milliseconds of a monotonic counter, never negative.
std::int64_t ElapsedMs();

// ExecScalar on DefaultDatabase; `default_value` when there is none.
int ExecScalar(const std::string& sql, int default_value);

}  // namespace nvdatabase
