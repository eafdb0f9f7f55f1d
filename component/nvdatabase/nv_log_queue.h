// TnvLog: the diagnostic log's queue of pending INSERT statements and the
// timer that writes them to the log's SQLite store, one deferred transaction
// per batch. The unit nvlog (nv_log.h) creates the one instance on the first
// entry; this header is for that unit and for tests.
//
// Ownership: TnvLog owns its timer and its queue; the store belongs to the
// unit and outlives the instance. Destroying the instance stops the timer
// (waiting for a flush that is running) and drops what is still queued.
//
// Threads: Queue may be called from any thread. The flush runs on the timer's
// thread and is the only code that touches the store once the instance
// exists. One lock guards the queue and the timer's switching; no lock is held
// while a batch is written, so entries keep coming while SQLite waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "component/nvdatabase/nv_sqlite_database.h"
#include "platform/timer.h"

namespace nvdatabase {

class TnvLog {
 public:
  static constexpr std::chrono::milliseconds kFlushInterval{1000};
  // How long a batch waits for another connection's lock on the file.
  static constexpr int kBusyTimeoutMs = 4000;
  // Statements held at most while the store cannot be written (a folder that
  // is not writable, a file locked for good); later entries are dropped and
  // counted, and the first drop is reported once.
  static constexpr std::size_t kQueueCap = 10000;

  // Writes through `store`, which may be closed (every batch then fails and
  // stays queued), on `timer`, which is set up here: disabled, one interval
  // of kFlushInterval, FlushQueue as its handler.
  TnvLog(SqliteDatabase& store, std::unique_ptr<platform::Timer> timer);
  ~TnvLog();
  TnvLog(const TnvLog&) = delete;
  TnvLog& operator=(const TnvLog&) = delete;

  // Appends a statement and enables the timer when it is disabled. A full
  // queue drops the statement instead: the drop is counted, and the first one
  // is reported to the trace routine and to standard error.
  void Queue(std::string statement);

  // The timer's handler. Writes every queued statement (each followed by
  // CR LF) as one batch. On success the timer is disabled unless entries came
  // in meanwhile; on failure the batch goes back to the head of the queue
  // and the timer stays enabled, so the next attempt is one interval later.
  void FlushQueue();

  // Runs `batch` on the store with the busy timeout of kBusyTimeoutMs, inside
  // "BEGIN DEFERRED;" ... " COMMIT TRANSACTION " unless `no_transaction`.
  // Returns 0 on success, SQLite's result code when SQLite refused (5 when
  // the file stayed locked), 1 for any other failure; never throws. A failure
  // that leaves a transaction open is rolled back, so that the next batch can
  // begin its own; the failure's note goes to the trace routine.
  int ExecBatch(const std::string& batch, bool no_transaction);

  // Statements queued or being written.
  std::size_t PendingCount() const;
  // Statements dropped because the queue was full.
  std::uint64_t DroppedCount() const;

 private:
  SqliteDatabase& store_;
  // Serialises the batches (the timer's flush, a caller's ExecBatch).
  std::mutex store_mu_;

  mutable std::mutex mu_;
  // Guarded by mu_:
  std::deque<std::string> queue_;
  // Statements of the batch being written, counted against the cap.
  std::size_t in_flight_ = 0;
  std::uint64_t dropped_ = 0;
  // Its switching is guarded by mu_; it is set once in the constructor and
  // stopped without mu_ in the destructor, which waits for a running flush.
  std::unique_ptr<platform::Timer> timer_;
};

}  // namespace nvdatabase
