#include "component/nvdatabase/nv_stored_proc.h"

#include <algorithm>

#include "component/nvdatabase/nv_database.h"
#include "component/nvdatabase/nv_database_state.h"
#include "component/nvdatabase/nv_database_unit.h"
#include "component/nvdatabase/nv_log.h"
#include "platform/ticks.h"

namespace nvdatabase {

TnvStoredProc::TnvStoredProc(std::string name) : platform::Component(std::move(name)) {
  TnvDatabase* database = DefaultDatabase();
  if (database != nullptr) database->PrepareConnection();
  proc_ = std::make_unique<dac::MSStoredProc>();
  StoredProcs().push_back(this);
  proc_->Options.TrimVarChar = true;
  proc_->Options.TrimFixedChar = true;
  // The default database is only noted: the first name connects it.
  if (database != nullptr) {
    database_ = database;
    database->FreeNotification(*this);
  }
}

TnvStoredProc::~TnvStoredProc() {
  if (UnitStarted()) std::erase(StoredProcs(), this);
  proc_.reset();
}

void TnvStoredProc::SetDatabase(TnvDatabase* database) {
  if (database_ != nullptr && database_ != database) database_->RemoveFreeNotification(*this);
  database_ = database;
  if (database == nullptr) return;
  database->FreeNotification(*this);
  database->PrepareConnection();
  proc_->SetConnection(database->IntConnectionMS());
}

void TnvStoredProc::Notification(platform::Component& component, Operation operation) {
  platform::Component::Notification(component, operation);
  if (operation == Operation::kRemove && database_ != nullptr &&
      &component == static_cast<platform::Component*>(database_)) {
    database_ = nullptr;
  }
}

void TnvStoredProc::SetStoredProcName(const std::string& name) {
  if (proc_->Connection() == nullptr && !name.empty() && database_ != nullptr) {
    TnvDatabase* database = database_;
    SetDatabase(nullptr);
    if (!database->Connected()) database->Connect();
    if (database->Connected()) SetDatabase(database);
  }
  proc_->SetStoredProcName(name);
}

void TnvStoredProc::SetFetchAll(bool fetch_all) {
  const bool mars = database_ != nullptr && database_->MultipleActiveResultSets();
  proc_->SetFetchAll(mars ? fetch_all : true);
}

std::string TnvStoredProc::ParameterText() {
  std::string text;
  for (const dac::Param& p : proc_->Params()) {
    if (p.param_type == dac::ParamType::ptResult) continue;
    if (!text.empty()) text += "\r\n";
    text += "@" + p.name + " := " + p.value.ToText();
  }
  return text;
}

std::string TnvStoredProc::LogDetails() const { return StoredProcLogDetails(StoredProcName()); }

void TnvStoredProc::ExecProc() {
  BusyScope busy;
  const std::string& name = StoredProcName();
  if (LogSQL) LogOperation(this, "BeforeExecProc", "Sp. name --> " + name + "\r\nParameters -->" + ParameterText());
  const bool traced = database_ != nullptr && database_->OnTrace;
  std::uint16_t start_tick = 0;
  std::int64_t start_ms = 0;
  if (traced) {
    start_tick = static_cast<std::uint16_t>(platform::TickCount());
    database_->OnTrace(*this, "Before ExecProc " + name, name + "(" + ParameterText() + ")", 0, start_tick);
    start_ms = ElapsedMs();
  }
  proc_->ExecProc();
  const std::int64_t count = proc_->RecordCount();
  if (LogSQL) LogOperation(this, "AfterExecProc", "Sp. name --> " + name);
  if (traced && database_ != nullptr && database_->OnTrace) {
    const auto elapsed = static_cast<std::uint16_t>(ElapsedMs() - start_ms);
    database_->OnTrace(*this, "After ExecProc " + name, "records: " + std::to_string(count), elapsed, start_tick);
  }
}

}  // namespace nvdatabase
