#include "component/nvdatabase/nv_log_queue.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "component/nvdatabase/nv_log_trace.h"

namespace nvdatabase {
namespace {

constexpr int kSqliteBusy = 5;

void ReportFirstDrop() {
  const std::string note = "Diagnostic log: the queue holds " + std::to_string(TnvLog::kQueueCap) +
                           " unwritten statements; further entries are dropped";
  LogTrace(note);
  std::fprintf(stderr, "%s\n", note.c_str());
  std::fflush(stderr);
}

}  // namespace

TnvLog::TnvLog(SqliteDatabase& store, std::unique_ptr<platform::Timer> timer)
    : store_(store), timer_(std::move(timer)) {
  timer_->SetEnabled(false);
  timer_->SetInterval(kFlushInterval);
  timer_->SetOnTimer([this] { FlushQueue(); });
}

TnvLog::~TnvLog() {
  // Waits for a flush that is running; none starts afterwards.
  timer_->SetEnabled(false);
}

void TnvLog::Queue(std::string statement) {
  bool first_drop = false;
  {
    std::lock_guard lock(mu_);
    if (queue_.size() + in_flight_ >= kQueueCap) {
      first_drop = dropped_++ == 0;
    } else {
      queue_.push_back(std::move(statement));
      if (!timer_->Enabled()) timer_->SetEnabled(true);
    }
  }
  if (first_drop) ReportFirstDrop();
}

void TnvLog::FlushQueue() {
  std::deque<std::string> taken;
  {
    std::lock_guard lock(mu_);
    if (queue_.empty()) {
      timer_->SetEnabled(false);
      return;
    }
    taken.swap(queue_);
    in_flight_ = taken.size();
  }
  std::string batch;
  for (const std::string& statement : taken) {
    batch += statement;
    batch += "\r\n";
  }
  const bool written = ExecBatch(batch, false) == 0;

  std::lock_guard lock(mu_);
  in_flight_ = 0;
  if (!written) {
    // Back to the head, before whatever came in meanwhile.
    taken.insert(taken.end(), std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.swap(taken);
  } else if (queue_.empty()) {
    // Last thing this handler does: re-enabling from another thread joins it.
    timer_->SetEnabled(false);
  }
}

int TnvLog::ExecBatch(const std::string& batch, bool no_transaction) {
  std::lock_guard lock(store_mu_);
  int result = 0;
  std::string note;
  try {
    store_.SetBusyTimeout(kBusyTimeoutMs);
    store_.Execute(no_transaction ? batch : "BEGIN DEFERRED;\r\n" + batch + " COMMIT TRANSACTION ");
    return 0;
  } catch (const SqliteError& e) {
    result = e.Code();
    note = result == kSqliteBusy ? "  INSERT timed out!" : e.what();
  } catch (const std::exception& e) {
    result = 1;
    note = e.what();
  } catch (...) {
    result = 1;
    note = "unknown failure";
  }
  // SQLite keeps a transaction open after a statement in it failed (a busy
  // INSERT, a failed COMMIT); the next batch's BEGIN would fail on it forever.
  if (store_.InTransaction()) {
    try {
      store_.Execute("ROLLBACK");
    } catch (const std::exception& e) {
      note += std::string("; rollback failed: ") + e.what();
    }
  }
  LogTrace(note);
  return result;
}

std::size_t TnvLog::PendingCount() const {
  std::lock_guard lock(mu_);
  return queue_.size() + in_flight_;
}

std::uint64_t TnvLog::DroppedCount() const {
  std::lock_guard lock(mu_);
  return dropped_;
}

}  // namespace nvdatabase
