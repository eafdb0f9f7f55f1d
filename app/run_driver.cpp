// The run: one pass over the migration steps, framed by the run log.
#include <stdexcept>
#include <utility>

#include "app/changed_values_file.h"
#include "app/model/tf_main.h"
#include "dac/driver.h"
#include "platform/abort.h"
#include "platform/date_time_format.h"
#include "platform/owner_file.h"
#include "platform/scope_guard.h"

namespace app {

using platform::ScopeGuard;

void TfMain::bProcessClick() {
  // The steps let the window handle its messages; a second press must not start
  // a run inside the running one.
  if (run_in_progress_) return;
  run_in_progress_ = true;
  MultiThreadRun = cbMultiThread.checked;
  last_outcome_ = RunOutcome::kFailed;
  RunRecord_.Clear();
  last_changes_file_name_.clear();
  changes_file_error_.clear();

  host_.SetCursor(CursorKind::kHourglass);
  ScopeGuard restore_cursor([this]() noexcept {
    host_.SetCursor(CursorKind::kDefault);
    run_in_progress_ = false;
  });

  const auto start = platform::Clock::now();
  last_run_log_name_ =
      RunLog_.Open(start_.program_file.parent_path() / ("MgrQARNETH_" + platform::FormatFileStamp(start) + ".log"));

  bool finished = false;
  // However the run ends: nobody reads the record of an unattended run but
  // in its files, and standard error says where they are.
  ScopeGuard summary([this]() noexcept {
    if (!AutoRun) return;
    try {
      PrintChangedValues();
    } catch (const std::exception&) {
    }
  });
  {
    ScopeGuard close_log([this]() noexcept { RunLog_.Close(); });
    WriteLog(false, "", Caption);
    WriteLog(true, "", "QARNETH Process Start at: " + TimeNow());
    try {
      RunSteps(finished);
    } catch (const platform::EAbort&) {
      throw;  // silent: whoever aborted has logged the reason
    } catch (const std::exception& e) {
      // The error box may have nobody in front of it (an unattended run), so
      // the log says why the run stopped. A log that cannot take the entry
      // must not hide the error itself.
      try {
        WriteLog(false, "", "QARNETH Error: " + dac::MessageWithoutContext(e) + "\r\n");
      } catch (const std::exception&) {
      }
      throw;
    }
    WriteLog(true, "", "QARNETH Finish at: " + TimeNow());
  }
  last_outcome_ = finished ? RunOutcome::kFinished : RunOutcome::kEndedEarly;
  if (!AutoRun && finished) host_.ShowMessage("Database migration is finished!");
}

void TfMain::RunSteps(bool& finished) {
  if (AutoRun && !settings_error_.empty()) throw std::runtime_error(settings_error_);
  ConnectOracle();
  ConnectSQLServer(true);
  // Before anything is written to the target, and until the run ends.
  LockTarget();
  ScopeGuard unlock([this]() noexcept { UnlockTarget(); });

  if (!VerifyOnly() && !CreateDatabase()) return;

  ConnectSQLServer(false);
  CreateUsers();
  if (MainConnectionsOpen()) {
    WriteLog(false, "", OracleIdentityLine());
    WriteLog(false, "", SqlServerIdentityLine());
  }
  CreateTables();
  {
    // The step decides by its box whether it copies; the record follows it.
    const bool copies = cbMigrateTablesCopyRows.checked;
    ScopeGuard changes([this, copies]() noexcept {
      if (copies) WriteChangedValues();
    });
    CopyRows();
  }
  VerifyCounts();
  CreateSupportingObjects();
  finished = true;
}

void TfMain::WriteChangedValues() noexcept {
  try {
    const std::filesystem::path name = ChangedValuesFileName(last_run_log_name_);
    platform::ReplaceOwnerFile(name, ChangedValuesCsv(RunRecord_.Tables()));
    last_changes_file_name_ = name;
  } catch (const std::exception& e) {
    changes_file_error_ = e.what();
  }
}

void TfMain::PrintChangedValues() {
  if (!changes_file_error_.empty()) {
    host_.PrintLine("The changed values could not be recorded: " + changes_file_error_);
  } else if (!last_changes_file_name_.empty()) {
    host_.PrintLine("Changed values (" + last_changes_file_name_.string() + "):");
  } else {
    return;
  }
  for (const std::string& line : ChangedValuesSummary(RunRecord_.Tables())) host_.PrintLine("  " + line);
}

}  // namespace app
