/*
 * Passes each diagnostic line through one mutex, either to the sink a test installed or, with
 * none, to standard error with a newline added, in a single write.
 */
#include "platform/debug_output.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace platform {

namespace {

std::mutex& OutputMutex() {
  static std::mutex mu;
  return mu;
}

// Guarded by OutputMutex().
DebugOutputSink& Sink() {
  static DebugOutputSink sink;
  return sink;
}

}  // namespace

void DebugOutput(std::string_view text) {
  // The copy is made before locking, so the mutex is held only while the line goes out.
  std::string line(text);
  std::lock_guard lock(OutputMutex());
  if (Sink()) {
    Sink()(line);
    return;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink) {
  std::lock_guard lock(OutputMutex());
  return std::exchange(Sink(), std::move(sink));
}

}  // namespace platform
