// The members of TfMain that every layer above the model may call: the run
// log entries, the event dispatch, and what the controls say about a run.
#include "app/model/tf_main.h"

#include <exception>

#include "app/model/version.h"
#include "dac/password_literals.h"
#include "platform/abort.h"
#include "platform/date_time_format.h"

namespace app {

const char* const kApplicationTitle = "VORANTEX™ ORACLE to MSSQL migrator";

int ExitStatus(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::kNone:
    case RunOutcome::kFinished:
      return 0;
    case RunOutcome::kFailed:
      return 1;
    case RunOutcome::kEndedEarly:
      return 2;
    case RunOutcome::kCheckFoundLoss:
      return 3;
  }
  return 1;
}

std::string TimeNow() { return platform::FormatLogTime(platform::Clock::now()); }

std::string TfMain::BuildText() const { return "Build: " + std::to_string(MIGRATOR_BUILD_NUMBER); }

void TfMain::bExitClick() { host_.Close(); }

void TfMain::cbMigrateTablesCopyRowsClick() { cbMultiThread.enabled = cbMigrateTablesCopyRows.checked; }

void TfMain::Dispatch(const std::function<void()>& event) {
  try {
    event();
  } catch (const platform::EAbort&) {
    // The silent abort ends the operation without a message.
  } catch (const std::exception& e) {
    host_.ShowError(dac::MaskPasswordLiterals(e.what()));
  }
}

void TfMain::WriteLog(bool Banner, std::string_view Caption, std::string_view Text) {
  // A refused "create login" comes here as its caption: the log is no place
  // for the password it sets.
  RunLog_.Write(Banner, dac::MaskPasswordLiterals(Caption), dac::MaskPasswordLiterals(Text));
}

void TfMain::WriteStepBanner(std::string_view step, bool start) {
  WriteLog(true, "", std::string(step) + (start ? " Start at: " : " Finish at: ") + TimeNow());
}

bool TfMain::VerifyOnly() const {
  return cbMigrateTablesVerify.checked && !cbCreateSQLUser.checked && !cbCreateSQLUserAll.checked &&
         !cbMigrateTablesCreateTables.checked && !cbMigrateTablesCopyRows.checked &&
         !cbMigrateProgramSQLObjects.checked;
}

}  // namespace app
