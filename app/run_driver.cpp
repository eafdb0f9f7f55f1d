// The run: one pass over the migration steps, framed by the run log. Beside
// the log the run keeps its report (rewritten at every step) and the record
// of the values its row copy changed.
#include <stdexcept>
#include <utility>

#include "app/changed_values_file.h"
#include "app/model/tf_main.h"
#include "app/run_report.h"
#include "dac/driver.h"
#include "platform/abort.h"
#include "platform/date_time_format.h"
#include "platform/owner_file.h"
#include "platform/scope_guard.h"
#include "platform/text.h"

namespace app {

using platform::ScopeGuard;

// Runs the whole migration once. Guards unwind in reverse order: the log closes at the end of the
// inner block, then last_report stamps the finish and writes the final report, then summary
// prints, and restore_cursor runs last.
void TfMain::bProcessClick() {
  // The steps let the window handle its messages; a second press must not start
  // a run inside the running one.
  if (run_in_progress_) return;
  // Set before the first call that can reach ProcessMessages, and cleared only by the
  // restore_cursor guard, so it stays true until every other guard has run.
  run_in_progress_ = true;
  MultiThreadRun = cbMultiThread.checked;
  last_outcome_ = RunOutcome::kFailed;
  RunRecord_.Clear();
  last_changes_file_name_.clear();
  changes_file_error_.clear();
  last_report_name_.clear();
  report_error_.clear();

  host_.SetCursor(CursorKind::kHourglass);
  ScopeGuard restore_cursor([this]() noexcept {
    host_.SetCursor(CursorKind::kDefault);
    run_in_progress_ = false;
  });

  const auto start = platform::Clock::now();
  // The report (same name with .html) and the changed-values file are both named from this path.
  last_run_log_name_ =
      RunLog_.Open(start_.program_file.parent_path() / ("MgrQARNETH_" + platform::FormatFileStamp(start) + ".log"));
  run_start_ = start;
  run_finish_.reset();
  run_state_ = "in progress";

  // Set only when RunSteps reaches its last step. The early return after Create Database leaves it
  // false.
  bool finished = false;
  // However the run ends: nobody reads the record of an unattended run but
  // in its files, and standard error says where they are.
  ScopeGuard summary([this]() noexcept {
    if (!AutoRun) return;
    try {
      PrintChangedValues();
      // A run that ended before its first step has only its error to tell.
      if (RunRecord_.Steps().empty()) return;
      // The error is printed in place of the name, since last_report_name_ may still hold an
      // earlier successful write.
      if (!report_error_.empty()) {
        host_.PrintLine("The report could not be written: " + report_error_);
      } else if (!last_report_name_.empty()) {
        host_.PrintLine("Report: " + last_report_name_.string());
      }
    } catch (const std::exception&) {
    }
  });
  // Declared after summary so that it is destroyed first. The final report, with run_finish_ and
  // the closing run_state_, is written before summary reads last_report_name_ and report_error_.
  ScopeGuard last_report([this]() noexcept {
    run_finish_ = platform::Clock::now();
    WriteRunReport();
  });
  // A report showing "in progress" exists before any step starts.
  WriteRunReport();
  {
    ScopeGuard close_log([this]() noexcept { RunLog_.Close(); });
    WriteLog(false, "", Caption);
    WriteLog(true, "", "QARNETH Process Start at: " + TimeNow());
    try {
      RunSteps(finished);
    } catch (const platform::EAbort& e) {
      // Set before rethrowing, so the final report written by last_report shows how the run ended.
      run_state_ = "ended by an abort" + (e.Reason().empty() ? std::string() : ": " + e.Reason());
      throw;  // silent: whoever aborted has logged the reason
    } catch (const std::exception& e) {
      run_state_ = "failed: " + dac::MessageWithoutContext(e);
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
  // Reached only when RunSteps returned. A false finished means Create Database did not report
  // success, so the run stopped there.
  last_outcome_ = finished ? RunOutcome::kFinished : RunOutcome::kEndedEarly;
  run_state_ = finished ? "finished" : "ended early: the database step did not complete";
  if (!AutoRun && finished) host_.ShowMessage("Database migration is finished!");
}

// Records one step around its body. A ticked step whose body returns false gives kStopped. An
// unticked step gives kNotTicked whatever the body returns, since the body is called either way.
// An exception records kFailed with its message and is rethrown.
template <class Body>
void TfMain::RunStep(const char* name, bool ticked, const Body& body) {
  const int entries = RunLog_.PlainEntries();
  RunRecord_.StepStarted(name, platform::Clock::now());
  WriteRunReport();
  bool completed = true;
  try {
    completed = body();
  } catch (const platform::EAbort& e) {
    RunRecord_.StepEnded(StepOutcome::kFailed, e.Reason().empty() ? "aborted" : e.Reason(), platform::Clock::now());
    WriteRunReport();
    throw;
  } catch (const std::exception& e) {
    RunRecord_.StepEnded(StepOutcome::kFailed, dac::MessageWithoutContext(e), platform::Clock::now());
    WriteRunReport();
    throw;
  }
  // Counts the log entries the step added: 12 before and 15 after gives "3 entries in the run
  // log", and none leaves the note empty.
  const int added = RunLog_.PlainEntries() - entries;
  std::string detail;
  if (added > 0) detail = std::to_string(added) + (added == 1 ? " entry" : " entries") + " in the run log";
  const StepOutcome outcome = !ticked     ? StepOutcome::kNotTicked
                              : completed ? StepOutcome::kDone
                                          : StepOutcome::kStopped;
  RunRecord_.StepEnded(outcome, std::move(detail), platform::Clock::now());
  WriteRunReport();
}

void TfMain::RunSteps(bool& finished) {
  // An unattended run with a settings error fails before any step is recorded.
  if (AutoRun && !settings_error_.empty()) throw std::runtime_error(settings_error_);
  // Wraps a void step as the bool body RunStep expects. It always reports completion, so such a
  // step can only end by throwing.
  const auto call = [](auto step) {
    return [step] {
      step();
      return true;
    };
  };
  RunStep("Connect to Oracle", true, call([this] { ConnectOracle(); }));
  RunStep("Connect to SQL Server", true, call([this] { ConnectSQLServer(true); }));
  // Before anything is written to the target, and until the run ends.
  RunStep("Lock the target database", true, call([this] { LockTarget(); }));
  // Created only after the lock step returns, so a failed lock is never unlocked. From then on it
  // unlocks on every exit.
  ScopeGuard unlock([this]() noexcept { UnlockTarget(); });

  if (!VerifyOnly()) {
    bool created = false;
    // A false return or an exception ends the run here, and the guard above unlocks the target.
    RunStep("Create Database", cbCreateSQLDatabase.checked, [&] { return created = CreateDatabase(); });
    if (!created) return;
  }

  RunStep("Connect to the target database", true, call([this] { ConnectSQLServer(false); }));
  RunStep("Create Users", cbCreateSQLUser.checked || cbCreateSQLUserAll.checked, call([this] { CreateUsers(); }));
  if (MainConnectionsOpen()) {
    WriteLog(false, "", OracleIdentityLine());
    WriteLog(false, "", SqlServerIdentityLine());
  }
  RunStep("Create Tables", cbMigrateTablesCreateTables.checked, call([this] { CreateTables(); }));
  // The step decides by its box whether it copies; the record follows it.
  const bool copies = cbMigrateTablesCopyRows.checked;
  RunStep("Copy Rows", copies, call([this, copies] {
            // Writes the changed values whether CopyRows returns or throws, before RunStep records
            // the outcome. Being noexcept, it cannot replace the copy's exception.
            ScopeGuard changes([this, copies]() noexcept {
              if (copies) WriteChangedValues();
            });
            CopyRows();
          }));
  RunStep("Verify", cbMigrateTablesVerify.checked, call([this] { VerifyCounts(); }));
  RunStep("Supporting Objects", cbMigrateProgramSQLObjects.checked, call([this] { CreateSupportingObjects(); }));
  finished = true;
}

// Failures are kept in changes_file_error_ rather than thrown, because this runs from a guard. The
// file name is recorded only after the file has been replaced.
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

namespace {

const char* YesNo(bool b) { return b ? "yes" : "no"; }

// Connection-string keywords as they stand, but the value of any that
// names a password.
std::string WithoutPasswords(const std::string& options) {
  // Example: "Uid=a;PWD=x;" gives "Uid=a;PWD=*****;". Looping while from <= size visits the empty
  // part after a trailing semicolon, which keeps that semicolon, and an empty string returns
  // empty.
  std::string out;
  std::size_t from = 0;
  while (from <= options.size()) {
    std::size_t end = options.find(';', from);
    if (end == std::string::npos) end = options.size();
    std::string part = options.substr(from, end - from);
    const std::size_t eq = part.find('=');
    if (eq != std::string::npos) {
      const std::string key = platform::CaseFold(platform::Trim(part.substr(0, eq)));
      // Matched as a substring of the trimmed, case-folded key, so "PWD", "Password" and "OldPwd"
      // are all masked. Parts without '=' pass through unchanged.
      if (key.find("pwd") != std::string::npos || key.find("password") != std::string::npos) {
        part = part.substr(0, eq + 1) + "*****";
      }
    }
    out += part;
    if (end < options.size()) out += ';';
    from = end + 1;
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> TfMain::ReportSettings() const {
  const RadioGroup& type = rgORAConnectionType;
  const std::string connection_type =
      type.item_index >= 0 && type.item_index < static_cast<int>(type.items.size()) ? type.items[type.item_index] : "";
  return {
      {"Settings file", IniFileName},
      {"Oracle connection", connection_type},
      {"Oracle host", eORAHost.text},
      {"Oracle port", eORAPort.text},
      {"Oracle SID", eORASID.text},
      {"Oracle user", eORAUsername.text},
      {"ERP schema", eORADatabaseName.text},
      {"SQL Server", eSQLServer.text},
      {"SQL Server user", eSQLUsername.text},
      {"Database", eSQLDatabase.text},
      {"Database folder", DatabaseFolder},
      {"Create the database", YesNo(cbCreateSQLDatabase.checked)},
      {"Create the user", cbCreateSQLUser.checked ? "yes: " + eSQLUserUsername.text : "no"},
      {"Create every ERP user", YesNo(cbCreateSQLUserAll.checked)},
      {"Create Tables", YesNo(cbMigrateTablesCreateTables.checked)},
      {"Copy Rows", YesNo(cbMigrateTablesCopyRows.checked)},
      {"Multithreading", YesNo(MultiThreadRun)},
      {"Verify", YesNo(cbMigrateTablesVerify.checked)},
      {"Supporting Objects", YesNo(cbMigrateProgramSQLObjects.checked)},
      {"Unattended", YesNo(AutoRun)},
      {"Oracle driver", Drivers.Oracle + (Drivers.Oracle == "odbc" ? " (" + Drivers.OracleOdbcDriver + ")" : "")},
      {"SQL Server driver",
       Drivers.SQLServer + (Drivers.SQLServer == "odbc" ? " (" + Drivers.SQLServerOdbcDriver + ")" : "")},
      {"Oracle ODBC options", WithoutPasswords(Drivers.OracleOdbcOptions)},
      {"SQL Server ODBC options", WithoutPasswords(Drivers.SQLServerOdbcOptions)},
  };
}

// Rebuilds the whole page from the current state and replaces the file. A success clears any
// earlier error, and failures are kept in report_error_ because guards call this.
void TfMain::WriteRunReport() noexcept {
  try {
    RunReportInput run;
    run.title = Caption;
    run.run_log = last_run_log_name_;
    run.changes_file = last_changes_file_name_;
    run.start = run_start_;
    run.finish = run_finish_;
    run.state = run_state_;
    run.settings = ReportSettings();
    run.steps = RunRecord_.Steps();
    run.tables = RunRecord_.Tables();
    run.verification = RunRecord_.Verification();
    const std::filesystem::path name = RunReportFileName(last_run_log_name_);
    platform::ReplaceOwnerFile(name, RunReportHtml(run));
    last_report_name_ = name;
    report_error_.clear();
    lReport.caption = name.string();
  } catch (const std::exception& e) {
    report_error_ = e.what();
  }
}

}  // namespace app
