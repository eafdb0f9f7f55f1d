#include "platform/main_thread.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<std::thread::id>& MainId() {
  static std::atomic<std::thread::id> id{std::this_thread::get_id()};
  return id;
}

// Touches the record while the program loads, so that it names the loading thread.
[[maybe_unused]] const bool kRecordedAtLoad = (MainId().load(), true);

}  // namespace

void RecordMainThread() { MainId().store(std::this_thread::get_id()); }

std::thread::id MainThreadId() { return MainId().load(); }

bool IsMainThread() { return MainId().load() == std::this_thread::get_id(); }

}  // namespace platform
