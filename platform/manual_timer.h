// A timer for tests: nothing happens until the test drives it, and the handler
// runs on the test's thread, inside Fire or Advance. The handler fires only
// while the timer is enabled. One thread only.
#pragma once

#include <chrono>

#include "platform/timer.h"

namespace platform {

class ManualTimer final : public Timer {
 public:
  bool Enabled() const override { return enabled_; }
  // Disabling, and enabling again, starts a new period.
  void SetEnabled(bool enabled) override;
  std::chrono::milliseconds Interval() const override { return interval_; }
  void SetInterval(std::chrono::milliseconds interval) override;
  void SetOnTimer(Handler handler) override { handler_ = std::move(handler); }

  // One tick now, whatever the interval: runs the handler when enabled (with a
  // handler set). Returns whether it ran.
  bool Fire();
  // Lets `elapsed` pass: one tick per whole interval completed while enabled,
  // stopping as soon as a handler disables the timer. Returns the tick count.
  int Advance(std::chrono::milliseconds elapsed);

 private:
  bool enabled_ = false;
  std::chrono::milliseconds interval_{1000};
  std::chrono::milliseconds into_period_{0};
  Handler handler_;
};

}  // namespace platform
