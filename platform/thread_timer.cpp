#include "platform/thread_timer.h"

#include <exception>
#include <string>
#include <utility>

#include "platform/debug_output.h"

namespace platform {

ThreadTimer::~ThreadTimer() { Stop(); }

bool ThreadTimer::Enabled() const {
  std::lock_guard lock(mu_);
  return enabled_;
}

void ThreadTimer::SetEnabled(bool enabled) {
  if (enabled)
    Start();
  else
    Stop();
}

std::chrono::milliseconds ThreadTimer::Interval() const {
  std::lock_guard lock(mu_);
  return interval_;
}

void ThreadTimer::SetInterval(std::chrono::milliseconds interval) {
  {
    std::lock_guard lock(mu_);
    interval_ = interval;
    new_period_ = true;
  }
  wake_.notify_all();
}

void ThreadTimer::SetOnTimer(Handler handler) {
  std::lock_guard lock(mu_);
  handler_ = std::move(handler);
}

void ThreadTimer::Start() {
  std::thread ended;
  {
    std::lock_guard lock(mu_);
    if (enabled_) return;
    enabled_ = true;
    new_period_ = true;
    // Re-enabled from its own handler: the running thread carries on.
    if (thread_.get_id() == std::this_thread::get_id()) return;
    ended = std::move(thread_);
    // A thread whose handler disabled the timer may not have left its loop
    // yet; a new run number makes it leave although enabled_ is set again.
    ++run_;
  }
  wake_.notify_all();
  if (ended.joinable()) ended.join();
  std::lock_guard lock(mu_);
  if (enabled_ && !thread_.joinable()) thread_ = std::thread([this, run = run_] { Run(run); });
}

void ThreadTimer::Stop() {
  std::thread running;
  {
    std::lock_guard lock(mu_);
    enabled_ = false;
    if (thread_.get_id() == std::this_thread::get_id()) return;
    running = std::move(thread_);
  }
  wake_.notify_all();
  if (running.joinable()) running.join();
}

void ThreadTimer::Run(unsigned run) {
  std::unique_lock lock(mu_);
  auto due = std::chrono::steady_clock::now();
  while (enabled_ && run_ == run) {
    if (new_period_) {
      new_period_ = false;
      due = std::chrono::steady_clock::now() + interval_;
    }
    if (interval_.count() <= 0) {
      wake_.wait(lock, [this, run] { return !enabled_ || new_period_ || run_ != run; });
      continue;
    }
    if (wake_.wait_until(lock, due, [this, run] { return !enabled_ || new_period_ || run_ != run; })) continue;
    Handler handler = handler_;
    lock.unlock();
    if (handler) {
      try {
        handler();
      } catch (const std::exception& e) {
        DebugOutput(std::string("Timer handler failed: ") + e.what());
      } catch (...) {
        DebugOutput("Timer handler failed");
      }
    }
    lock.lock();
    due = std::chrono::steady_clock::now() + interval_;
  }
}

}  // namespace platform
