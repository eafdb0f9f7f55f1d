// embedded-sql sqlserver DIR serve as a person runs it: the address on the
// first line, a login through FreeTDS's tsql, and a clean stop on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "platform/file_descriptor.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using testing_support::TempDir;

TEST(EmbeddedSqlServe, PrintsItsAddressServesALoginAndStopsOnSigterm) {
  TempDir dir;
  const std::string instance = (dir / "instance").string();
  ASSERT_EQ(std::system(("'" + std::string(EMBEDDED_SQL) + "' sqlserver-init '" + instance +
                         "' --sa-password Sa-Secret-1").c_str()),
            0);

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  platform::FileDescriptor read_end(out[0]), write_end(out[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, write_end.Get(), STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, read_end.Get());
  const std::string program = EMBEDDED_SQL;
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("sqlserver"),
                  const_cast<char*>(instance.c_str()), const_cast<char*>("serve"), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  write_end.Reset();

  // The first line, flushed at once: "listening on 127.0.0.1:PORT".
  std::string line;
  for (char c; line.size() < 100 && ::read(read_end.Get(), &c, 1) == 1 && c != '\n';) line += c;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(listening on 127\.0\.0\.1:(\d+))"))) << line;

  const auto script = dir / "script.sql";
  std::ofstream(script) << "select 6 * 7 as answer\ngo\nexit\n";
  const std::string tsql = "tsql -H 127.0.0.1 -p " + m[1].str() + " -U sa -P Sa-Secret-1 < '" + script.string() +
                           "' 2>&1";
  std::string shown;
  FILE* pipe = ::popen(tsql.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) shown.append(buffer, n);
  ::pclose(pipe);
  EXPECT_NE(shown.find("answer\n42\n"), std::string::npos) << shown;

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "embedded-sql did not stop on SIGTERM";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
