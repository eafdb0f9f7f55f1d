#include "component/nvdatabase/nv_save_trans_log.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "component/nvdatabase/nv_database_state.h"
#include "component/nvdatabase/nv_log.h"
#include "component/nvdatabase/nv_log_sender.h"
#include "platform/text.h"

namespace nvdatabase {
namespace {

using ThreadList = std::vector<std::unique_ptr<TSaveTransLogThread>>;

std::mutex& ThreadsMutex() {
  static std::mutex mu;
  return mu;
}

// Guarded by ThreadsMutex().
ThreadList& Threads() {
  static ThreadList threads;
  return threads;
}

}  // namespace

TSaveTransLogThread::TSaveTransLogThread(std::string text)
    : text_(std::move(text)), thread_([this] { Execute(); }) {}

TSaveTransLogThread::~TSaveTransLogThread() {
  if (thread_.joinable()) thread_.join();
}

void TSaveTransLogThread::Execute() noexcept {
  try {
    if (const SaveTransToLogHook hook = CurrentSaveTransToLogHook()) hook(text_);
  } catch (const std::exception& e) {
    try {
      LogException(&e, Application(), "SaveTransLogError", {});
    } catch (...) {
      // The log could not take the entry (its store failed to open); a
      // delivery thread has nobody to tell.
    }
  } catch (...) {
    // Not an exception of the library's kind: the thread ends quietly, as
    // the framework's threads did with such errors.
  }
  finished_ = true;
}

void SaveTransLog(std::string_view text) {
  if (platform::TrimControls(text).empty()) return;
  ThreadList ended;  // joined after the lock is released
  std::lock_guard lock(ThreadsMutex());
  ThreadList& threads = Threads();
  const auto done = std::stable_partition(threads.begin(), threads.end(), [](const auto& t) { return !t->Finished(); });
  std::move(done, threads.end(), std::back_inserter(ended));
  threads.erase(done, threads.end());
  threads.push_back(std::make_unique<TSaveTransLogThread>(std::string(text)));
}

void JoinSaveTransLogThreads() {
  // A delivery may start another one; the loop waits for that too.
  for (;;) {
    ThreadList running;
    {
      std::lock_guard lock(ThreadsMutex());
      running.swap(Threads());
    }
    if (running.empty()) return;
    running.clear();
  }
}

}  // namespace nvdatabase
