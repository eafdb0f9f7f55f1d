#include "component/nvdatabase/nv_log_trace.h"

#include <mutex>
#include <utility>

namespace nvdatabase {
namespace {

std::mutex& TraceMutex() {
  static std::mutex mu;
  return mu;
}

// Guarded by TraceMutex().
LogTraceSink& Sink() {
  static LogTraceSink sink;
  return sink;
}

}  // namespace

LogTraceSink SetLogTraceSink(LogTraceSink sink) {
  std::lock_guard lock(TraceMutex());
  return std::exchange(Sink(), std::move(sink));
}

void LogTrace(std::string_view note) {
  std::lock_guard lock(TraceMutex());
  if (!Sink()) return;
  // The log's own writing never fails because of its trace.
  try {
    Sink()(std::string(note));
  } catch (...) {
  }
}

}  // namespace nvdatabase
