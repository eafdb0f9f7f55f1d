#include "copy/thread_table_copy_rows.h"

#include <exception>

#include "app/model/tf_main.h"
#include "dac/driver.h"
#include "platform/scope_guard.h"

namespace app {

TThreadTableCopyRows::TThreadTableCopyRows(TfMain& form, int worker_slot, std::string table_name)
    : form_(form), worker_slot_(worker_slot), table_name_(std::move(table_name)), thread_([this] { Execute(); }) {}

TThreadTableCopyRows::~TThreadTableCopyRows() {
  if (thread_.joinable()) thread_.join();
}

void TThreadTableCopyRows::Execute() {
  // CopyTable frees its slot and counts its table as its last act. When an
  // error escapes it before that (its own log entry failing, say), the worker
  // does both, after its own entry: CopyRows waits for the slot until then.
  // Only this worker clears the slot, and CopyRows hands it out again only
  // after joining this thread, so a slot still busy here is this table's.
  platform::ScopeGuard free_slot([this]() noexcept {
    if (form_.WorkerBusy[worker_slot_]) form_.FreeWorkerSlot(worker_slot_);
  });
  try {
    form_.CopyTable(worker_slot_, table_name_);
  } catch (const std::exception& e) {
    LogEscapedError(dac::MessageWithoutContext(e));
  } catch (...) {
    LogEscapedError("unknown error");
  }
}

void TThreadTableCopyRows::LogEscapedError(const std::string& message) noexcept {
  // Nothing may leave a thread; when even the log fails there is nowhere left to tell.
  try {
    form_.WriteLog(false, "TThreadTableCopyRows.Execute", message + "\r\n");
  } catch (...) {
  }
}

}  // namespace app
