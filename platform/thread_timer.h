// The running program's timer: enabling it starts a thread that runs the
// handler once per interval; disabling it stops and joins that thread, waiting
// for a handler that is running to return. The destructor disables it.
// Threads: enable, disable, set the interval and the handler from one
// controlling thread. The handler runs on the timer's thread, never on the
// controlling one, so whatever it touches needs its own guard. The handler may
// disable its own timer (the thread then ends after the handler returns and is
// joined by the next enable or the destructor); it must not destroy the timer.
// An exception escaping the handler is written to the debugger output and the
// timer keeps running.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/timer.h"

namespace platform {

class ThreadTimer final : public Timer {
 public:
  ThreadTimer() = default;
  ~ThreadTimer() override;
  ThreadTimer(const ThreadTimer&) = delete;
  ThreadTimer& operator=(const ThreadTimer&) = delete;

  bool Enabled() const override;
  void SetEnabled(bool enabled) override;
  std::chrono::milliseconds Interval() const override;
  void SetInterval(std::chrono::milliseconds interval) override;
  void SetOnTimer(Handler handler) override;

 private:
  void Start();
  void Stop();
  // The loop of one thread; it ends when the timer is disabled or a later
  // thread takes over (run_ moves on).
  void Run(unsigned run);

  mutable std::mutex mu_;
  std::condition_variable wake_;
  // Guarded by mu_:
  bool enabled_ = false;
  bool new_period_ = false;
  unsigned run_ = 0;
  std::chrono::milliseconds interval_{1000};
  Handler handler_;
  std::thread thread_;
};

}  // namespace platform
