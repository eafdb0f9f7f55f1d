// SaveTransLog: delivers a transaction-log text of the connection component
// (for example the report of a failed transaction start) to DefaultDatabase's
// OnSaveTransToLog on a thread of its own, through the hook of
// nv_database_state.h. A failure of the delivery becomes an exception entry
// "SaveTransLogError" of the diagnostic log.
//
// Ownership: the delivery threads are kept in a process-wide list; a thread
// that has finished is joined when the next one starts, and
// JoinSaveTransLogThreads (run by the log unit's shut-down) waits for all of
// them, so none outlives the state it reads.
//
// Threads: SaveTransLog and JoinSaveTransLogThreads may be called from any
// thread; the hook runs on the delivery thread.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <thread>

namespace nvdatabase {

// Starts a TSaveTransLogThread with `text` as given, unless the text is
// nothing but blanks and control characters.
void SaveTransLog(std::string_view text);

// Waits until every delivery thread has finished.
void JoinSaveTransLogThreads();

// One delivery, running from construction on; the destructor joins it.
class TSaveTransLogThread {
 public:
  explicit TSaveTransLogThread(std::string text);
  ~TSaveTransLogThread();
  TSaveTransLogThread(const TSaveTransLogThread&) = delete;
  TSaveTransLogThread& operator=(const TSaveTransLogThread&) = delete;

  bool Finished() const { return finished_.load(); }

 private:
  void Execute() noexcept;

  std::string text_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace nvdatabase
