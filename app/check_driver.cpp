// The source check as the window and an unattended start run it: one at a
// time, never during a run, its outcome kept for the exit status.
#include <stdexcept>

#include "app/model/tf_main.h"
#include "platform/scope_guard.h"

namespace app {

void TfMain::bCheckClick() {
  if (run_in_progress_) return;
  run_in_progress_ = true;
  last_outcome_ = RunOutcome::kFailed;
  host_.SetCursor(CursorKind::kHourglass);
  platform::ScopeGuard restore_cursor([this]() noexcept {
    host_.SetCursor(CursorKind::kDefault);
    run_in_progress_ = false;
  });
  if (AutoRun && !settings_error_.empty()) throw std::runtime_error(settings_error_);

  const bool loss = CheckSource();
  last_outcome_ = loss ? RunOutcome::kCheckFoundLoss : RunOutcome::kFinished;
  // Unattended, the exit status says it and nobody may be there to dismiss a box.
  if (!AutoRun) {
    host_.ShowMessage(std::string("The source check is finished. ") +
                      (loss ? "A run would lose or change data." : "A run would lose or change nothing.") +
                      " The report is " + last_check_report_name_.string() + ".");
  }
}

}  // namespace app
