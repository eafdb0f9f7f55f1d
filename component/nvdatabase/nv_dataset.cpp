/*
 * Ties each TnvDataset to the report registration and to its database's free notification, so a
 * departing database clears the pointer the dataset keeps. An open passes through SetActive, which
 * traces and logs around the platform's open. Inside it, DoBeforeOpen binds a database late and
 * applies its fetch mode, InternalOpen runs under the wait cursor and CreateFields adjusts the
 * field names.
 */
#include "component/nvdatabase/nv_dataset.h"

#include <algorithm>
#include <exception>

#include "component/nvdatabase/nv_database.h"
#include "component/nvdatabase/nv_database_state.h"
#include "component/nvdatabase/nv_database_unit.h"
#include "component/nvdatabase/nv_log.h"
#include "platform/text.h"
#include "platform/ticks.h"

namespace nvdatabase {

TnvDataset::TnvDataset(std::string name) : platform::Component(name) {
  dac::DataSet::SetName(name);
  Options.ReturnParams = true;
  Options.QueryIdentity = true;
  // With no DefaultDatabase this only leaves database_ null and keeps the platform's connection.
  SetDatabase(DefaultDatabase());
  RegisterDataset(this);
  Options.QueryRecCount = false;
  Options.TrimFixedChar = true;
  Options.StrictUpdate = false;
  Options.TrimVarChar = true;
}

TnvDataset::~TnvDataset() {
  UnregisterDataset(this);
  CloseQuietly();
}

void TnvDataset::SetName(std::string name) {
  platform::Component::SetName(name);
  dac::DataSet::SetName(name);
  // ReportDatasets() throws std::logic_error outside the unit's span, so a stopped unit leaves
  // report datasets alone.
  if (name.empty() || !UnitStarted()) return;
  for (const auto& report : ReportDatasets()) {
    if (report->DataSet == this) {
      report->Name = name;
      return;
    }
  }
  GetReportDataset();
}

TfrxDBDataset& TnvDataset::GetReportDataset() { return nvdatabase::GetReportDataset(this); }

std::string TnvDataset::LogDetails() const { return DatasetLogDetails(UpdatingTable, SQL.Text()); }

void TnvDataset::SetDatabase(TnvDatabase* database) {
  // The old database is told to stop notifying only when a different one replaces it.
  if (database_ != nullptr && database_ != database) database_->RemoveFreeNotification(*this);
  database_ = database;
  if (database == nullptr) return;
  database->FreeNotification(*this);
  database->PrepareConnection();
  SetConnection(database->IntConnectionMS());
}

void TnvDataset::Notification(platform::Component& component, Operation operation) {
  platform::Component::Notification(component, operation);
  // Clearing database_ when its database goes lets a later open rebind through DefaultDatabase
  // instead of using a freed pointer.
  if (operation == Operation::kRemove && database_ != nullptr &&
      &component == static_cast<platform::Component*>(database_)) {
    database_ = nullptr;
  }
}

void TnvDataset::SetActive(bool active) {
  // True only for a closed-to-open change; setting true on an open dataset neither traces nor
  // logs.
  const bool opening = active && !Active();
  const bool traced = opening && database_ != nullptr && database_->OnTrace;
  std::uint16_t start_tick = 0;
  std::int64_t start_ms = 0;
  if (opening) {
    if (LogSQL) LogOperation(this, "BeforeOpen", "SQL --> " + SQL.Text());
    if (traced) {
      // Keeps only the low 16 bits: a tick count of 70000 becomes 4464.
      start_tick = static_cast<std::uint16_t>(platform::TickCount());
      database_->OnTrace(*this, "Before Open", SQL.Text(), 0, start_tick);
      start_ms = ElapsedMs();
    }
  }
  std::string opened_sql;
  try {
    // Taken before the open so the error info names the failing SQL; on a close it stays empty.
    if (active) opened_sql = SQL.Text();
    dac::CustomMSDataSet::SetActive(active);
  } catch (const std::exception& e) {
    // OnTraceError fires only when OnTrace is also set.
    if (database_ != nullptr && database_->OnTrace && database_->OnTraceError) {
      database_->OnTraceError(e, *this, "On Open SQL: " + opened_sql, 0, 0,
                              RaiseOpenErrors ? std::string() : std::string("Hidden Exception"));
    }
    // A failed open is logged and the caller goes on with a closed dataset,
    // unless it asked for the error; a failed close is forgotten.
    if (active) {
      if (RaiseOpenErrors) throw;
      // The swallowed error still lets the after-open trace fire, with the dataset closed.
      LogException(&e, this, "OnOpen. SQL --> " + opened_sql);
    }
  }
  if (opening) {
    if (LogSQL) LogOperation(this, "AfterOpen", "SQL --> " + SQL.Text());
    // database_ is checked again because the open may have changed it.
    if (traced && database_ != nullptr && database_->OnTrace) {
      // Wraps at 16 bits: an open of 70000 ms reports 4464.
      const auto elapsed = static_cast<std::uint16_t>(ElapsedMs() - start_ms);
      database_->OnTrace(*this, "After Open", "Records: " + std::to_string(RecordCount()), elapsed, start_tick);
    }
  }
}

void TnvDataset::DoBeforeOpen() {
  if (!Active() && database_ == nullptr) {
    if (Designing() && DefaultDatabase() == nullptr) LoadDesignDefaults();
    if (TnvDatabase* database = DefaultDatabase()) {
      // The default database is connected before this dataset binds to it.
      database->SetConnected(true);
      SetDatabase(database);
    }
  }
  if (database_ != nullptr) {
    // FetchMode 1 asks for FetchAll off (honoured only under AllowFetchAllOff), 2 forces it on,
    // other values change nothing.
    if (database_->FetchMode == 1) SetFetchAll(false);
    if (database_->FetchMode == 2) SetFetchAll(true);
    if (RebuildFieldsBeforeOpen) RebuildFields();
  }
  dac::CustomMSDataSet::DoBeforeOpen();
}

void TnvDataset::InternalOpen() {
  BusyScope busy;
  dac::CustomMSDataSet::InternalOpen();
}

void TnvDataset::Execute() {
  BusyScope busy;
  dac::CustomMSDataSet::Execute();
}

void TnvDataset::CreateFields() {
  dac::CustomMSDataSet::CreateFields();
  // Names change only after the platform made the fields, and only with a bound database.
  if (database_ == nullptr || !FieldNamesToUpperCase) return;
  for (int i = 0; i < FieldCount(); ++i) {
    dac::Field& field = Fields(i);
    field.FieldName = platform::UpperAscii(field.FieldName);
  }
}

void TnvDataset::SetFetchAll(bool fetch_all) {
  if (fetch_all || (database_ != nullptr && database_->AllowFetchAllOff)) dac::CustomMSDataSet::SetFetchAll(fetch_all);
}

}  // namespace nvdatabase
