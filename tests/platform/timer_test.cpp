#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/manual_timer.h"
#include "platform/thread_timer.h"

namespace platform {
namespace {

using std::chrono::milliseconds;

TEST(ManualTimer, FiresOnlyWhileEnabled) {
  ManualTimer timer;
  int ticks = 0;
  timer.SetOnTimer([&] { ++ticks; });
  timer.SetInterval(milliseconds(100));

  EXPECT_FALSE(timer.Fire());
  EXPECT_EQ(timer.Advance(milliseconds(1000)), 0);
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Fire());
  EXPECT_EQ(timer.Advance(milliseconds(250)), 2);
  EXPECT_EQ(timer.Advance(milliseconds(50)), 1);  // 250 + 50 completes a third period
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Fire());
  EXPECT_EQ(timer.Advance(milliseconds(1000)), 0);
  EXPECT_EQ(ticks, 4);
}

TEST(ManualTimer, ZeroIntervalAndSelfDisable) {
  ManualTimer timer;
  int ticks = 0;
  timer.SetOnTimer([&] {
    if (++ticks == 2) timer.SetEnabled(false);
  });
  timer.SetEnabled(true);
  timer.SetInterval(milliseconds(0));
  EXPECT_EQ(timer.Advance(milliseconds(1000)), 0);
  timer.SetInterval(milliseconds(10));
  EXPECT_EQ(timer.Advance(milliseconds(1000)), 2);
  EXPECT_FALSE(timer.Enabled());
}

// Collects the threads a handler ran on, and lets a test wait for a count.
class Ticks {
 public:
  void Record() {
    {
      std::lock_guard lock(mu_);
      threads_.push_back(std::this_thread::get_id());
    }
    changed_.notify_all();
  }
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return threads_.size() >= count; });
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard lock(mu_);
    return threads_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::thread::id> threads_;
};

TEST(ThreadTimer, RunsItsHandlerOffTheCallersThreadAndStopsCleanly) {
  Ticks ticks;
  ThreadTimer timer;
  timer.SetOnTimer([&] { ticks.Record(); });
  timer.SetInterval(milliseconds(1));
  timer.SetEnabled(true);
  ASSERT_TRUE(ticks.WaitFor(3));
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Enabled());

  // Disabling joined the thread: no tick can come after it.
  auto stopped = ticks.Threads();
  for (auto id : stopped) EXPECT_NE(id, std::this_thread::get_id());
  std::this_thread::yield();
  EXPECT_EQ(ticks.Threads().size(), stopped.size());

  timer.SetEnabled(true);
  EXPECT_TRUE(ticks.WaitFor(stopped.size() + 1));
}

TEST(ThreadTimer, HandlerMayDisableItsOwnTimer) {
  Ticks ticks;
  ThreadTimer timer;
  timer.SetOnTimer([&] {
    timer.SetEnabled(false);
    ticks.Record();
  });
  timer.SetInterval(milliseconds(1));
  timer.SetEnabled(true);
  ASSERT_TRUE(ticks.WaitFor(1));
  // Enabling again joins the ended thread and starts a new one.
  timer.SetEnabled(true);
  ASSERT_TRUE(ticks.WaitFor(2));
}

// Marks the thread that ran a handler first (thread ids are reused once a
// thread is joined, so they cannot tell an ended thread from its successor).
thread_local bool ran_first_tick = false;

// A handler that disabled its timer may still be returning when another thread
// enables the timer again: that thread must end, not carry on ticking beside a
// new one (nor keep the enabling caller waiting for it).
TEST(ThreadTimer, EnabledAgainWhileItsHandlerReturnsTheEndedThreadStops) {
  std::mutex mu;
  std::condition_variable changed;
  bool disabled = false;
  int later_ticks = 0;
  int ended_thread_ticks = 0;
  ThreadTimer timer;
  timer.SetOnTimer([&] {
    std::unique_lock lock(mu);
    if (!disabled) {
      ran_first_tick = true;
      timer.SetEnabled(false);
      disabled = true;
      changed.notify_all();
      lock.unlock();
      std::this_thread::sleep_for(milliseconds(20));
      return;
    }
    ++later_ticks;
    if (ran_first_tick) {
      ++ended_thread_ticks;
      // Stops itself, so that the test ends.
      timer.SetEnabled(false);
    }
    changed.notify_all();
  });
  timer.SetInterval(milliseconds(1));
  timer.SetEnabled(true);
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return disabled; }));
  }
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Enabled());
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return later_ticks > 0; }));
  }
  timer.SetEnabled(false);
  std::lock_guard lock(mu);
  EXPECT_EQ(ended_thread_ticks, 0);
}

TEST(ThreadTimer, DestructorStopsARunningTimer) {
  Ticks ticks;
  {
    ThreadTimer timer;
    timer.SetOnTimer([&] { ticks.Record(); });
    timer.SetInterval(milliseconds(1));
    timer.SetEnabled(true);
    ASSERT_TRUE(ticks.WaitFor(1));
  }
  std::size_t after = ticks.Threads().size();
  std::this_thread::yield();
  EXPECT_EQ(ticks.Threads().size(), after);
}

TEST(ThreadTimer, ZeroIntervalStaysSilentUntilGivenOne) {
  Ticks ticks;
  ThreadTimer timer;
  timer.SetOnTimer([&] { ticks.Record(); });
  timer.SetInterval(milliseconds(0));
  timer.SetEnabled(true);
  timer.SetInterval(milliseconds(1));
  EXPECT_TRUE(ticks.WaitFor(1));
}

}  // namespace
}  // namespace platform
