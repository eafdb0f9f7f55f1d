// One run per target database at a time: the run holds an exclusive
// application lock named after the target database, on a SQL Server
// connection of its own to master, from before its first change to the
// target until it ends. The lock lives in master so that it covers a database
// the run has yet to create. A second run meets the lock and stops before it
// changes anything; a run that dies lets go of the lock with its connection.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/model/tf_main.h"
#include "platform/text.h"

namespace app {
namespace {

// SQL Server compares application lock names exactly; database names it
// compares without regard to case.
std::string LockResource(const std::string& database) { return "migrator target " + platform::CaseFold(database); }

// The return value of sp_getapplock reaches the client as the batch's one
// result; NOCOUNT keeps the row counts of the other statements out of its way.
constexpr const char* kGetLock =
    "set nocount on;\n"
    "declare @status int;\n"
    "exec @status = sp_getapplock @Resource = ?, @LockMode = 'Exclusive', @LockOwner = 'Session', "
    "@LockTimeout = 0;\n"
    "select @status as status";
constexpr const char* kReleaseLock = "exec sp_releaseapplock @Resource = ?, @LockOwner = 'Session'";

// sp_getapplock's return codes: granted at once or after a wait.
constexpr int kGranted = 0;
constexpr int kGrantedAfterWait = 1;
constexpr int kTimedOut = -1;

// The procedure's return value as the driver hands it over.
std::optional<std::int64_t> ReturnCode(const dac::Value& v) {
  if (v.Kind() == dac::ValueKind::kInteger) return v.AsInteger();
  if (v.Kind() == dac::ValueKind::kDecimal) return v.AsDecimal().ToInt64();
  return std::nullopt;
}

}  // namespace

void TfMain::LockTarget() {
  // Without a SQL Server connection there is nothing to lock; the steps meet
  // the closed connection as they would have.
  if (!mscSQL.Connected()) return;
  auto lock = std::make_unique<dac::MSConnection>();
  lock->DriverName = mscSQL.DriverName;
  lock->OdbcDriver = mscSQL.OdbcDriver;
  lock->OdbcOptions = mscSQL.OdbcOptions;
  lock->InstanceDir = mscSQL.InstanceDir;
  lock->Server = mscSQL.Server;
  lock->Database = "master";
  lock->Username = mscSQL.Username;
  lock->Password = mscSQL.Password;
  lock->Open();

  const std::string& database = eSQLDatabase.text;
  std::vector<dac::Row> rows;
  lock->Handle().Query(kGetLock, {dac::Value(LockResource(database))})->Fetch(rows, 1);
  const auto code = rows.empty() || rows[0].empty() ? std::nullopt : ReturnCode(rows[0][0]);
  if (code == kGranted || code == kGrantedAfterWait) {
    target_lock_ = std::move(lock);
    target_lock_resource_ = LockResource(database);
    return;
  }
  if (code == kTimedOut) {
    throw std::runtime_error("The database " + database + " on " + eSQLServer.text +
                             " is in use by another migration run; this run stops without changing it.");
  }
  throw std::runtime_error("The database " + database + " on " + eSQLServer.text +
                           " could not be locked for this run (sp_getapplock returned " +
                           (code ? std::to_string(*code) : std::string("nothing")) + ").");
}

void TfMain::UnlockTarget() noexcept {
  if (!target_lock_) return;
  // Closing the connection lets go of the lock as well; the release only
  // says so first.
  try {
    target_lock_->ExecSQL(kReleaseLock, {dac::Value(target_lock_resource_)});
    target_lock_->Close();
  } catch (const std::exception&) {
    // The lock goes with the connection all the same.
  }
  target_lock_.reset();
}

}  // namespace app
