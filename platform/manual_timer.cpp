/*
 * Drives a test timer by hand: into_period_ holds the time already spent in the current period;
 * Advance, while enabled with a positive interval, calls Fire for each period completed, and
 * changing the state or interval restarts the period.
 */
#include "platform/manual_timer.h"

namespace platform {

void ManualTimer::SetEnabled(bool enabled) {
  if (enabled != enabled_) into_period_ = std::chrono::milliseconds{0};
  enabled_ = enabled;
}

void ManualTimer::SetInterval(std::chrono::milliseconds interval) {
  interval_ = interval;
  into_period_ = std::chrono::milliseconds{0};
}

bool ManualTimer::Fire() {
  if (!enabled_ || !handler_) return false;
  // A copy, so that a handler replacing itself does not end its own call.
  Handler handler = handler_;
  handler();
  return true;
}

int ManualTimer::Advance(std::chrono::milliseconds elapsed) {
  int ticks = 0;
  // Interval 1000, 300 already in, Advance(2500): two ticks, and 800 are left in the period.
  while (enabled_ && interval_.count() > 0 && into_period_ + elapsed >= interval_) {
    elapsed -= interval_ - into_period_;
    into_period_ = std::chrono::milliseconds{0};
    if (Fire()) ++ticks;
  }
  if (enabled_ && interval_.count() > 0) into_period_ += elapsed;
  return ticks;
}

}  // namespace platform
