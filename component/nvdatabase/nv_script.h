// TnvScript: runs a SQL text (one batch) against a TnvDatabase through an
// inner dac::MSQuery that it owns. The inner query exists only when the
// script's connection type is ctSDAC: the type of the database whose
// CreateScript made it, else DefaultConnectionType, fixed at creation.
// Without it SQL() is null and Execute runs nothing.
//
// Execute is traced through the database's OnTrace ("Before Execute" with the
// SQL, "After Execute" with "Records: n") and, with LogSQL, logged; it runs
// under the wait cursor. Errors of the execution propagate; the after-trace
// and the after-entry are then skipped.
//
// Every live script is in Scripts(). Threads: one thread, its database's.
#pragma once

#include <memory>
#include <string>

#include "component/nvdatabase/nv_log_sender.h"
#include "dac/ms_query.h"
#include "dac/text_lines.h"
#include "platform/component.h"

namespace nvdatabase {

class TnvDatabase;

class TnvScript : public platform::Component, public LogDetailSource {
 public:
  explicit TnvScript(std::string name = {});
  ~TnvScript() override;

  TnvDatabase* Database() const { return database_; }
  // Stores `database`; the inner query takes its inner connection as it is
  // now (none when the database was never prepared).
  void SetDatabase(TnvDatabase* database);

  // The inner query's SQL; null without an inner query.
  dac::TextLines* SQL() const { return query_ ? &query_->SQL : nullptr; }
  // The SQL text, empty without an inner query.
  std::string SQLText() const { return query_ ? query_->SQL.Text() : std::string(); }
  bool Debug() const { return debug_ && query_ != nullptr; }
  void SetDebug(bool debug) { debug_ = debug; }
  bool ORACompatibility = false;

  void Execute();

  // "SQL --> " + the SQL.
  std::string LogDetails() const override;

  dac::MSQuery* InnerQuery() const { return query_.get(); }

 protected:
  void Notification(platform::Component& component, Operation operation) override;

 private:
  std::unique_ptr<dac::MSQuery> query_;
  TnvDatabase* database_ = nullptr;
  bool debug_ = false;
};

}  // namespace nvdatabase
