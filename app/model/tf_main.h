// TfMain: the main window of the migrator as a model. It owns every setting of
// a run (as controls), the settings file, the run log and the operations of the
// migration steps. The Qt window (ui/) and the headless host show it and feed
// it events; nothing here knows which one does.
//
// The class is declared here, below the steps (connections/, target/, schema/,
// copy/, verify/), which define its operations; its creation, window events
// and run driver are defined above them, in app/.
//
// Threads: everything runs on the window's thread, except WriteLog, which the
// copy workers call too (RunLog serialises the entries).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/model/controls.h"
#include "app/model/run_log.h"
#include "app/model/run_record.h"
#include "app/model/ui_host.h"
#include "dac/ms_connection.h"
#include "dac/ms_query.h"
#include "dac/ms_script.h"
#include "dac/ora_query.h"
#include "dac/ora_session.h"

namespace platform {
class IniFile;
}

namespace app {

extern const char* const kApplicationTitle;

// What the program was started as.
struct ProgramStart {
  std::filesystem::path program_file;  // the run log and the SQL scripts live beside it
  std::vector<std::string> params;     // command-line parameters, without the program name
};

// How the last run ended; the program's exit status for schedulers.
enum class RunOutcome {
  kNone,            // no run yet
  kFinished,        // every step returned
  kEndedEarly,      // the database step returned false: no error, but the run stopped
  kFailed,          // an error ended the run
  kCheckFoundLoss,  // the source check found data a run would lose or change
};
int ExitStatus(RunOutcome outcome);

// The current local time as run log lines write it.
std::string TimeNow();

class TfMain {
 public:
  TfMain(UiHost& host, ProgramStart start);
  virtual ~TfMain();
  TfMain(const TfMain&) = delete;
  TfMain& operator=(const TfMain&) = delete;

  // Window events.
  void FormCreate();
  void FormPaint();
  void FormClose();
  void bExitClick();
  void bProcessClick();
  void cbMigrateTablesCopyRowsClick();
  // The source check, our own addition (the "/CHECK" switch with "/A", or the
  // window's "Check" button): reads the Oracle source only and writes its
  // report, a text file and an HTML page, beside the run log; nothing else is
  // written anywhere. See check/.
  void bCheckClick();

  // Calls an event operation as the application's event loop does: an error that
  // escapes it is shown in the standard error box and goes no further.
  void Dispatch(const std::function<void()>& event);

  std::string BuildText() const;
  void WriteLog(bool Banner, std::string_view Caption, std::string_view Text);
  // A step's banner line: "<step> Start at: <time>" or "<step> Finish at: <time>".
  void WriteStepBanner(std::string_view step, bool start);

  // False while a run is in progress: the window must not close under it.
  bool CanClose() const { return !run_in_progress_; }
  bool RunInProgress() const { return run_in_progress_; }
  RunOutcome LastOutcome() const { return last_outcome_; }
  const std::filesystem::path& LastRunLogName() const { return last_run_log_name_; }
  // The text report of the last source check (the HTML page has ".html").
  const std::filesystem::path& LastCheckReportName() const { return last_check_report_name_; }
  // The changed-value record the last run wrote beside its run log; empty
  // when its row copy did not run.
  const std::filesystem::path& LastChangesFileName() const { return last_changes_file_name_; }
  // The report of the last run, beside its run log (see app/run_report.h);
  // empty when none could be written.
  const std::filesystem::path& LastReportName() const { return last_report_name_; }
  // What the last run did, table by table.
  const RunRecord& Record() const { return RunRecord_; }
  std::string LastLogEntry() const { return RunLog_.LastLogEntry(); }
  const std::filesystem::path& ProgramFile() const { return start_.program_file; }
  UiHost& Host() { return host_; }

  // True when "Verify" is the only step ticked (the database check box and
  // "Multithreading" do not count).
  bool VerifyOnly() const;

  // Window.
  std::string Caption;
  GroupBox gbORA, gbSQL, gbSQLDatabase, gbSQLUsers, gbTables, gbNavigation;

  // Settings.
  TextEdit eSQLServer, eSQLDatabase, eSQLUsername, eSQLPassword;
  TextEdit eORAHost, eORAPort, eORASID;
  RadioGroup rgORAConnectionType;
  TextEdit eORAUsername, eORAPassword, eORADatabaseName;
  CheckBox cbCreateSQLUser, cbCreateSQLUserAll, cbCreateSQLDatabase;
  TextEdit eSQLUserUsername, eSQLUserPassword;
  CheckBox cbMigrateTablesCreateTables, cbMigrateTablesCopyRows, cbMultiThread;
  CheckBox cbMigrateTablesVerify, cbMigrateProgramSQLObjects;

  // Marks.
  CheckBox cbORAOpen, cbSQLOpen, cbSQLDatabase, cbSQLUser, cbSQLUserAll;
  CheckBox cbMigrateTablesCreateTablesDone, cbMigrateTablesCopyRowsDone;
  CheckBox cbMigrateTablesVerifyDone, cbMigrateProgramSQLObjectsDone;

  StatusBar sb;
  ProgressBar pb, pbDet;
  Button bProcess, bExit, bCheck;
  Label lNortiva;
  // Where the report of the last run is: its full name, empty before a run.
  Label lReport;

  // Which driver reaches each server: the settings file's [Drivers] section.
  // "odbc" reaches a real server; "embedded" a stand-in instance whose folder is
  // the "Host" (Oracle) or "Server" (SQL Server) field.
  struct DriverSettings {
    std::string Oracle = "odbc";
    std::string SQLServer = "odbc";
    std::string OracleOdbcDriver = "Oracle 21 ODBC driver";
    std::string SQLServerOdbcDriver = "FreeTDS";
    // Keywords appended to that driver's connection string as they stand.
    std::string OracleOdbcOptions;
    std::string SQLServerOdbcOptions;
  } Drivers;

  // Window fields.
  std::string IniFileName;
  std::string DatabaseFolder;
  bool AutoRun = false;
  // "/CHECK": an automatic start checks the source instead of running.
  bool CheckOnly = false;
  bool FirstPaint = true;

  // Data-access objects of the window. The per-worker pairs (slots 1 to 7;
  // element 0 is unused) exist only while the row copy runs.
  static constexpr int kWorkerSlots = 7;
  dac::OraSession orasORA;
  dac::MSConnection mscSQL;
  std::array<std::unique_ptr<dac::OraSession>, kWorkerSlots + 1> OracleSessions;
  std::array<std::unique_ptr<dac::MSConnection>, kWorkerSlots + 1> SqlServerConnections;
  dac::OraQuery orasqQuery, orasqQuery1;
  dac::MSQuery msqQuery;
  dac::MSScript msScript;

  // True when the latest msScript statement ran and no row insert failed since.
  // Copy workers clear it too.
  std::atomic<bool> SqlServerStepOk{false};
  // "Multithreading" as it stood when the run started: the worker pairs and the
  // copy must agree for the whole row copy even if the box changes meanwhile.
  bool MultiThreadRun = false;

  // The row copy. Workers share these with the window's thread: each worker
  // frees its own slot's WorkerBusy entry and counts TablesDone through
  // FreeWorkerSlot; slot 1 also reports its current table's rows.
  std::array<std::atomic<bool>, kWorkerSlots + 1> WorkerBusy{};
  std::atomic<int> TablesDone{0};
  std::atomic<std::int64_t> DetailTotal{0};
  std::atomic<std::int64_t> DetailDone{0};
  // Copies one table on a worker slot (1 to 7); logs its problems, raises nothing.
  virtual void CopyTable(int WorkerSlot, const std::string& TableName);
  // What one table's copy holds of row values, beside the one row that
  // crosses each bound: the target's cache is sent once it holds
  // CopyBatchBytes (or 2000 rows), and the source is fetched in blocks of at
  // most CopyFetchBytes (or 4000 rows). 64 MB a worker in all, LOBs included.
  std::size_t CopyBatchBytes = std::size_t{48} << 20;
  std::size_t CopyFetchBytes = std::size_t{16} << 20;
  // The resumable copy, our own addition ([Migrate] ResumeCopy=1 in the
  // settings file; read only, never written back): the copy records each table
  // it finished in the target's tMG_CopyState, and skips the tables whose
  // record still matches. Without it the copy neither reads nor writes the
  // record. CopyStateRecords is read at the step's start (by case-folded
  // table name) and only read by the workers.
  bool ResumeCopy = false;
  struct CopyStateRecord {
    std::int64_t source_rows = 0;
    std::int64_t target_rows = 0;
    std::string finished;
  };
  std::map<std::string, CopyStateRecord> CopyStateRecords;
  // Creates tMG_CopyState when missing and reads it; errors are raised.
  void ReadCopyState();
  // True, after the table's run log entry, when its record matches the rows
  // that SourceSQL selects now and the rows its target table holds.
  bool SkipFinishedCopy(dac::OraSession& session, dac::MSConnection& connection, const std::string& TableName,
                        const std::string& SourceSQL);
  void ForgetCopyState(dac::MSConnection& connection, const std::string& TableName);
  void RecordCopyState(dac::MSConnection& connection, const std::string& TableName, std::int64_t SourceRows);
  bool AnyWorkerBusy() const;
  // Counts the slot's table and frees the slot, waking the row copy if it
  // waits for a slot.
  void FreeWorkerSlot(int WorkerSlot);

  // The exact row count of one Oracle table, through orasqQuery1.
  std::int64_t CountRows(const std::string& TableName);

  // Connections and their events. The two connect operations are the run's
  // first steps (a test may stand in for them).
  virtual void ConnectOracle();
  virtual void ConnectSQLServer(bool ToMaster);
  void OpenThreadConnections();
  void CloseThreadConnections();
  // Takes the run's exclusive lock on its target database (see LockTarget in
  // target/); throws when another run holds it. UnlockTarget lets go of it.
  virtual void LockTarget();
  void UnlockTarget() noexcept;
  void orasORAConnectChange(dac::OraSession& Sender, bool Connected);
  void mscSQLConnectStatus(dac::DAConnection& Sender);
  std::string ErpBuildText();

  // The settings of the queries that read the source and write the target,
  // shared by the window's own queries and the copy's.
  void SetUpSourceQuery(dac::OraQuery& query, dac::OraSession& session);
  void SetUpTargetQuery(dac::MSQuery& query, dac::MSConnection& connection);

  // Replaces the whole text of msScript with `text` and executes it.
  void ExecuteScript(const std::string& text);
  void CreateLogin(const std::string& Name, const std::string& Password, bool SysAdmin, bool SecurityAdmin);

  // Errors of statements and row inserts: logged, never raised.
  void msScriptBeforeExecute(dac::MSScript& Sender, std::string& SQL, bool& Omit);
  void msScriptError(dac::MSScript& Sender, const std::exception& E, const std::string& SQL,
                     dac::ErrorAction& Action);
  void msqQueryPostError(dac::DataSet& DataSet, const std::exception& E, dac::DataAction& Action);
  void orasqQueryPostError(dac::DataSet& DataSet, const std::exception& E, dac::DataAction& Action);

 protected:
  // The migration steps, in the order a run calls them. Each decides by its own
  // check boxes whether it does anything.
  virtual bool CreateDatabase();
  virtual void CreateUsers();
  virtual void CreateTables();
  virtual void CopyRows();
  virtual void VerifyCounts();
  virtual void CreateSupportingObjects();
  // The source check; true when a run would lose or change data. Errors are raised.
  virtual bool CheckSource();

  // The main connections, as the run driver needs them.
  virtual bool MainConnectionsOpen();
  virtual std::string OracleIdentityLine();
  virtual std::string SqlServerIdentityLine();
  void CloseMainConnections();

 private:
  void RunSteps(bool& finished);
  // Writes the changed-value record of the row copy beside the run log. A
  // failure is kept for the summary, not raised: the copy itself is done.
  void WriteChangedValues() noexcept;
  // The summary of the changed-value record, for an unattended run.
  void PrintChangedValues();
  // Runs one step of the run between two rewrites of the report, and records
  // its outcome. `body` returns false when the step did not complete; an
  // error that leaves it is recorded and passed on.
  template <class Body>
  void RunStep(const char* name, bool ticked, const Body& body);
  // The settings of the run as the report shows them: no password.
  std::vector<std::pair<std::string, std::string>> ReportSettings() const;
  // Rewrites the report beside the run log. A failure is kept, not raised.
  void WriteRunReport() noexcept;
  // The row copy's pauses: they end early once a slot is free (to hand out
  // the next table) or once a worker frees its slot (while the last ones finish).
  void WaitForFreeSlot(std::chrono::milliseconds limit);
  void WaitForAWorkerToFinish(std::chrono::milliseconds limit);
  void SetUpDataAccessObjects();

  UiHost& host_;
  ProgramStart start_;
  std::unique_ptr<platform::IniFile> settings_;
  // Why the settings file could not be used at start; empty when it could.
  std::string settings_error_;
  RunLog RunLog_;
  RunRecord RunRecord_;
  // The run's hold on its target database: a connection of its own, and the
  // name of the lock it holds.
  std::unique_ptr<dac::MSConnection> target_lock_;
  std::string target_lock_resource_;
  bool run_in_progress_ = false;
  RunOutcome last_outcome_ = RunOutcome::kNone;
  std::filesystem::path last_run_log_name_;
  std::filesystem::path last_check_report_name_;
  std::filesystem::path last_changes_file_name_;
  std::string changes_file_error_;
  std::filesystem::path last_report_name_;
  std::string report_error_;
  std::chrono::system_clock::time_point run_start_;
  std::optional<std::chrono::system_clock::time_point> run_finish_;
  std::string run_state_;  // as the report says it: "in progress", "finished"...
  // Slots are freed under this mutex, so that no freeing falls between a
  // pause's look at the slots and its wait.
  std::mutex worker_slots_mutex_;
  std::condition_variable worker_slot_freed_;
  std::uint64_t worker_slots_freed_ = 0;
};

}  // namespace app
