// Clocks for timing operations (not for telling the time):
// - TickCount: milliseconds since the system started, in 32 bits, wrapping
//   after about 49.7 days as the Windows tick count does; traces keep its low
//   16 bits.
// - ElapsedMs: milliseconds from the same monotonic clock in 64 bits, never
//   negative and never wrapping; the difference of two readings is the time
//   between them.
// Any thread may call them.
#pragma once

#include <cstdint>

namespace platform {

std::uint32_t TickCount();
std::int64_t ElapsedMs();

}  // namespace platform
