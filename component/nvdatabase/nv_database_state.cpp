#include "component/nvdatabase/nv_database_state.h"

#include <mutex>
#include <utility>

namespace nvdatabase {
namespace {

std::mutex& HookMutex() {
  static std::mutex mu;
  return mu;
}

// Guarded by HookMutex().
SaveTransToLogHook& Hook() {
  static SaveTransToLogHook hook;
  return hook;
}

}  // namespace

SaveTransToLogHook SetSaveTransToLogHook(SaveTransToLogHook hook) {
  std::lock_guard lock(HookMutex());
  return std::exchange(Hook(), std::move(hook));
}

SaveTransToLogHook CurrentSaveTransToLogHook() {
  std::lock_guard lock(HookMutex());
  return Hook();
}

}  // namespace nvdatabase
