// Starts the program as a scheduler would: from a copy in the test's folder
// (so that its run log and reports land there), without a display, standard
// output and error caught together.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace app::testing {

struct Result {
  int status;  // the exit status, -1 when the program did not exit
  std::string output;
};

inline Result RunProgram(const testing_support::TempDir& dir, const std::string& args) {
  const auto program = dir / "migrator";
  std::filesystem::copy_file(MIGRATOR_PROGRAM, program, std::filesystem::copy_options::overwrite_existing);
  const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY '" + program.string() + "' " + args + " > '" +
                          (dir / "out.txt").string() + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, testing_support::ReadFile(dir / "out.txt")};
}

}  // namespace app::testing
