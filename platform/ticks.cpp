#include "platform/ticks.h"

#include <chrono>

namespace platform {

std::int64_t ElapsedMs() {
  // steady_clock is CLOCK_MONOTONIC on Linux: it counts from system start.
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

std::uint32_t TickCount() {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ElapsedMs()));
}

}  // namespace platform
