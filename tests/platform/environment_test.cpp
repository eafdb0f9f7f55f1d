// The small process-wide services: screen, locale, arguments, debugger output,
// clocks and the main thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug_output.h"
#include "platform/locale_settings.h"
#include "platform/main_thread.h"
#include "platform/program_arguments.h"
#include "platform/screen.h"
#include "platform/ticks.h"

namespace platform {
namespace {

class FakeWindow : public ScreenAdaptor {
 public:
  void SetCursor(Cursor c) override { cursors.push_back(c); }
  std::string ActiveFormName() const override { return "fMain"; }
  std::string ActiveControlName() const override { return "eSQLServer"; }
  std::vector<Cursor> cursors;
};

TEST(Screen, HeadlessUntilAnAdaptorIsInstalled) {
  Screen screen;
  EXPECT_EQ(screen.GetCursor(), Cursor::kDefault);
  screen.SetActiveFormName("fLogin");
  EXPECT_EQ(screen.ActiveFormName(), "fLogin");
  EXPECT_EQ(screen.ActiveControlName(), "");

  FakeWindow window;
  screen.SetCursor(Cursor::kHourGlass);
  screen.Install(window);
  {
    ScreenCursorScope busy(screen, Cursor::kSqlWait);
    EXPECT_EQ(screen.GetCursor(), Cursor::kSqlWait);
  }
  EXPECT_EQ(window.cursors, (std::vector<Cursor>{Cursor::kHourGlass, Cursor::kSqlWait, Cursor::kHourGlass}));
  EXPECT_EQ(screen.ActiveFormName(), "fMain");
  EXPECT_EQ(screen.ActiveControlName(), "eSQLServer");
  screen.Uninstall(window);
  EXPECT_EQ(screen.ActiveFormName(), "fLogin");
}

TEST(LocaleSettings, OverrideWinsOverTheEnvironment) {
  OverrideUserLocale(LocaleSettings{0x0424, '.', ','});
  LocaleSettings settings = UserLocale();
  OverrideUserLocale(std::nullopt);
  EXPECT_EQ(settings.locale_id, 0x0424u);
  EXPECT_EQ(settings.thousand_separator, '.');
  EXPECT_EQ(settings.decimal_separator, ',');
}

TEST(LocaleSettings, EnvironmentLocale) {
  struct Case {
    const char* lang;
    std::uint32_t id;
  };
  const char* saved_all = std::getenv("LC_ALL");
  std::string saved = saved_all != nullptr ? saved_all : "";
  for (const Case& c : {Case{"C", 0x0409}, Case{"sl_SI.UTF-8", 0x0424}, Case{"de", 0x0407},
                        Case{"en_GB.UTF-8@euro", 0x0809}, Case{"xx_YY", 0x0409}}) {
    SCOPED_TRACE(c.lang);
    ::setenv("LC_ALL", c.lang, 1);
    LocaleSettings settings = UserLocale();
    EXPECT_EQ(settings.locale_id, c.id);
  }
  // Only C is sure to be installed: no thousand separator of its own, so ','.
  ::setenv("LC_ALL", "C", 1);
  EXPECT_EQ(UserLocale().decimal_separator, '.');
  EXPECT_EQ(UserLocale().thousand_separator, ',');
  if (saved_all != nullptr)
    ::setenv("LC_ALL", saved.c_str(), 1);
  else
    ::unsetenv("LC_ALL");
}

TEST(ProgramArguments, SetOnceReadAnywhere) {
  const char* argv[] = {"prog", "/WINDBG", "-x", "file"};
  SetProgramArguments(4, argv);
  std::vector<std::string> seen;
  std::thread reader([&] { seen = ProgramArguments(); });
  reader.join();
  EXPECT_EQ(seen, (std::vector<std::string>{"prog", "/WINDBG", "-x", "file"}));
  EXPECT_TRUE(HasProgramSwitch("windbg"));
  EXPECT_TRUE(HasProgramSwitch("X"));
  EXPECT_FALSE(HasProgramSwitch("prog"));
  SetProgramArguments({});
}

TEST(DebugOutput, LinesReachTheInstalledSink) {
  std::vector<std::string> lines;
  DebugOutputSink before = SetDebugOutputSink([&](const std::string& line) { lines.push_back(line); });
  DebugOutput("one");
  std::thread([] { DebugOutput("two"); }).join();
  SetDebugOutputSink(before);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
}

TEST(Ticks, ElapsedNeverGoesBackAndTicksFollowIt) {
  std::int64_t first = ElapsedMs();
  std::uint32_t tick = TickCount();
  std::int64_t second = ElapsedMs();
  EXPECT_GE(first, 0);
  EXPECT_LE(first, second);
  // The tick count is the same clock cut to 32 bits, read between the two.
  EXPECT_LE(static_cast<std::uint32_t>(second) - tick, static_cast<std::uint64_t>(second - first));
}

TEST(MainThread, RecordedThreadIsTheMainOne) {
  EXPECT_TRUE(IsMainThread());
  bool worker_is_main = true;
  std::thread([&] { worker_is_main = IsMainThread(); }).join();
  EXPECT_FALSE(worker_is_main);
  RecordMainThread();
  EXPECT_EQ(MainThreadId(), std::this_thread::get_id());
}

}  // namespace
}  // namespace platform
