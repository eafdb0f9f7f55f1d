#include "component/nvdatabase/nv_script.h"

#include <algorithm>

#include "component/nvdatabase/nv_database.h"
#include "component/nvdatabase/nv_database_state.h"
#include "component/nvdatabase/nv_database_unit.h"
#include "component/nvdatabase/nv_log.h"
#include "platform/ticks.h"

namespace nvdatabase {

TnvScript::TnvScript(std::string name) : platform::Component(std::move(name)) {
  const ScriptCreationMark& mark = ScriptCreation();
  const TnvconnType type = mark.set ? mark.connection_type : DefaultConnectionType;
  if (type == TnvconnType::ctSDAC) query_ = std::make_unique<dac::MSQuery>();
  if (TnvDatabase* database = DefaultDatabase()) SetDatabase(database);
  Scripts().push_back(this);
}

TnvScript::~TnvScript() {
  query_.reset();
  if (UnitStarted()) std::erase(Scripts(), this);
}

void TnvScript::SetDatabase(TnvDatabase* database) {
  if (database_ != nullptr && database_ != database) database_->RemoveFreeNotification(*this);
  database_ = database;
  if (database != nullptr) database->FreeNotification(*this);
  if (query_) query_->SetConnection(database != nullptr ? database->IntConnectionMS() : nullptr);
}

void TnvScript::Notification(platform::Component& component, Operation operation) {
  platform::Component::Notification(component, operation);
  if (operation == Operation::kRemove && database_ != nullptr &&
      &component == static_cast<platform::Component*>(database_)) {
    database_ = nullptr;
  }
}

std::string TnvScript::LogDetails() const { return ScriptLogDetails(SQLText()); }

void TnvScript::Execute() {
  if (LogSQL) LogOperation(this, "BeforeExecute", "SQL --> " + SQLText());
  const bool traced = database_ != nullptr && database_->OnTrace;
  std::uint16_t start_tick = 0;
  std::int64_t start_ms = 0;
  if (traced) {
    start_tick = static_cast<std::uint16_t>(platform::TickCount());
    database_->OnTrace(*this, "Before Execute", SQLText(), 0, start_tick);
    start_ms = ElapsedMs();
  }
  BusyScope busy;
  std::int64_t count = 0;
  if (query_) {
    query_->Execute();
    count = query_->RecordCount();
  }
  if (LogSQL) LogOperation(this, "AfterExecute", "SQL --> " + SQLText());
  if (traced && database_ != nullptr && database_->OnTrace) {
    const auto elapsed = static_cast<std::uint16_t>(ElapsedMs() - start_ms);
    database_->OnTrace(*this, "After Execute", "Records: " + std::to_string(count), elapsed, start_tick);
  }
}

}  // namespace nvdatabase
