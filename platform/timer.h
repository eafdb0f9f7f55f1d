// A periodic timer: while enabled and with an interval above zero, it runs its
// handler once per interval. Two kinds: ThreadTimer (the running program; the
// handler runs on the timer's own thread) and ManualTimer (tests; the handler
// runs when the test drives it). Code that owns a timer holds it as a Timer so
// that a test can hand it a ManualTimer.
// An interval of zero keeps an enabled timer silent, as the framework's timer
// did. Changing the interval of a running timer starts a new period.
// Threads: each kind states its own rules.
#pragma once

#include <chrono>
#include <functional>

namespace platform {

class Timer {
 public:
  using Handler = std::function<void()>;

  virtual ~Timer() = default;

  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual std::chrono::milliseconds Interval() const = 0;
  virtual void SetInterval(std::chrono::milliseconds interval) = 0;
  // The handler run on each tick; an empty handler makes ticks do nothing.
  virtual void SetOnTimer(Handler handler) = 0;
};

}  // namespace platform
