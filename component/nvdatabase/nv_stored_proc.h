// TnvStoredProc: calls a stored procedure on a TnvDatabase through an inner
// dac::MSStoredProc that it owns. A new one carries DefaultDatabase as its
// database without taking its connection yet; the first non-empty
// StoredProcName connects that database when needed and binds to it.
//
// ExecProc runs under the wait cursor, traced through the database's OnTrace
// ("Before ExecProc <name>" with "<name>(<parameters>)", "After ExecProc
// <name>" with "records: n") and, with LogSQL, logged with the parameter
// dump: one line "@name := value" per parameter the caller gives (the
// procedure's return status is not one), joined by CR LF. Errors of the call
// propagate after the before-trace and the before-entry; the after ones are
// then skipped.
//
// Every live procedure is in StoredProcs(). Threads: one thread, its
// database's.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "component/nvdatabase/nv_log_sender.h"
#include "dac/ms_stored_proc.h"
#include "platform/component.h"

namespace nvdatabase {

class TnvDatabase;

class TnvStoredProc : public platform::Component, public LogDetailSource {
 public:
  explicit TnvStoredProc(std::string name = {});
  ~TnvStoredProc() override;

  TnvDatabase* Database() const { return database_; }
  // Stores `database`; when set, prepares it and takes its inner connection.
  void SetDatabase(TnvDatabase* database);

  const std::string& StoredProcName() const { return proc_->StoredProcName(); }
  // A first name on a procedure without connection connects its database
  // (clearing the reference first, so a failed connect leaves none).
  void SetStoredProcName(const std::string& name);

  dac::Params& Params() { return proc_->Params(); }
  dac::Param& ParamByName(std::string_view name) { return proc_->ParamByName(name); }

  // Reads the inner FetchAll; writing false reaches it only when the
  // database runs several active results (MARS), else true is written.
  bool FetchAll() const { return proc_->FetchAll(); }
  void SetFetchAll(bool fetch_all);
  // Both are the inner command timeout.
  int CommandTimeout() const { return proc_->CommandTimeout; }
  void SetCommandTimeout(int seconds) { proc_->CommandTimeout = seconds; }
  int MSCommandTimeout() const { return CommandTimeout(); }
  void SetMSCommandTimeout(int seconds) { SetCommandTimeout(seconds); }
  // Kept for forms written for Oracle; always false.
  bool ORAAutoCommit() const { return false; }
  void SetORAAutoCommit(bool) {}

  void ExecProc();
  // The parameter dump of the trace and the log.
  std::string ParameterText();

  // "SP name --> " + StoredProcName.
  std::string LogDetails() const override;

  dac::MSStoredProc& Inner() const { return *proc_; }

 protected:
  void Notification(platform::Component& component, Operation operation) override;

 private:
  std::unique_ptr<dac::MSStoredProc> proc_;
  TnvDatabase* database_ = nullptr;
};

}  // namespace nvdatabase
