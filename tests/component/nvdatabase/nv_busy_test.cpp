// The wait cursor of BeginBusy and EndBusy.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "component/nvdatabase/nv_database_unit.h"
#include "platform/main_thread.h"
#include "platform/screen.h"

namespace nvdatabase {
namespace {

using platform::Cursor;

// Remembers every cursor the screen is given.
class RecordingScreen : public platform::ScreenAdaptor {
 public:
  void SetCursor(Cursor cursor) override { cursors.push_back(cursor); }
  std::string ActiveFormName() const override { return {}; }
  std::string ActiveControlName() const override { return {}; }
  std::vector<Cursor> cursors;
};

class BusyTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::RecordMainThread(); }
  void TearDown() override {
    platform::Screen::Instance().Uninstall(screen_);
    platform::Screen::Instance().SetCursor(Cursor::kDefault);
  }
  // Starts with `before` on the screen and records what follows.
  void Start(Cursor before) {
    platform::Screen::Instance().SetCursor(before);
    platform::Screen::Instance().Install(screen_);
    screen_.cursors.clear();
  }

  NvDatabaseUnit unit_;
  RecordingScreen screen_;
};

TEST_F(BusyTest, NestedCallsShowTheWaitCursorOnceAndRestoreTheDefaultOnce) {
  struct Case {
    Cursor before;
    std::vector<Cursor> shown;  // every cursor set, in order
    Cursor after;
  };
  const Case cases[] = {
      {Cursor::kDefault, {Cursor::kSqlWait, Cursor::kDefault}, Cursor::kDefault},
      // The hourglass of a longer operation stays throughout.
      {Cursor::kHourGlass, {}, Cursor::kHourGlass},
      // Another cursor is left to whoever set it: the wait cursor stays.
      {Cursor::kHandPoint, {Cursor::kSqlWait}, Cursor::kSqlWait},
  };
  for (const Case& c : cases) {
    Start(c.before);
    BeginBusy();
    BeginBusy();
    EndBusy();
    EXPECT_EQ(BusyCount(), 1);
    EndBusy();
    EXPECT_EQ(screen_.cursors, c.shown) << static_cast<int>(c.before);
    EXPECT_EQ(platform::Screen::Instance().GetCursor(), c.after) << static_cast<int>(c.before);
    EXPECT_EQ(BusyCount(), 0);
    platform::Screen::Instance().Uninstall(screen_);
  }
}

TEST_F(BusyTest, OtherThreadsTouchNeitherTheCursorNorTheCount) {
  Start(Cursor::kDefault);
  std::thread worker([] {
    BeginBusy();
    BeginBusy();
    EndBusy();
  });
  worker.join();
  EXPECT_EQ(BusyCount(), 0);
  EXPECT_TRUE(screen_.cursors.empty());
}

TEST_F(BusyTest, ElapsedMsNeverGoesBack) {
  const auto first = ElapsedMs();
  EXPECT_GE(first, 0);
  EXPECT_GE(ElapsedMs(), first);
}

}  // namespace
}  // namespace nvdatabase
