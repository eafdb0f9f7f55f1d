/*
 * Reads the switches from the parameters in any letter case, skipping unknown ones; a later
 * "/INI=" replaces an earlier one.
 */
#include "app/command_line.h"

#include "platform/text.h"

namespace app {

namespace {
constexpr std::size_t kIniSwitchLength = 5;  // "/INI="
// substr caps the value at 1000 characters before trimming, so a longer name is cut.
constexpr std::size_t kMaxFileNameLength = 1000;
}  // namespace

const char* const kUsage =
    "usage: migrator [/A] [/INI=<settings file>]\n"
    "       migrator /A /CHECK [/INI=<settings file>]\n"
    "\n"
    "  /A            run every ticked step unattended, then close\n"
    "  /INI=<file>   settings file (default: the program's path with \".ini\" appended)\n"
    "  /CHECK        with /A: check the Oracle source instead of running; writes a report\n"
    "                beside the run log and nothing else\n"
    "  --help        this text\n"
    "\n"
    "Exit status: 0 the run finished, 1 an error ended it, 2 it ended early without an\n"
    "error (the database step was not ticked or did not complete). /CHECK: 0 a run would\n"
    "lose or change nothing, 3 it would, 1 an error ended the check.\n";

CommandLine ParseCommandLine(const std::vector<std::string>& params) {
  CommandLine result;
  for (const auto& p : params) {
    const std::string upper = platform::UpperAscii(p);
    if (upper == "/A") {
      result.auto_run = true;
    } else if (upper == "/CHECK") {
      result.check = true;
    } else if (upper.starts_with("/INI=")) {
      // The value comes from p, not upper, so the file name keeps its case. "/ini= a.ini " gives
      // "a.ini"; a bare "/INI=" still sets an empty name.
      result.ini_file_name = platform::Trim(std::string_view(p).substr(kIniSwitchLength, kMaxFileNameLength));
    }
  }
  return result;
}

bool AsksForHelp(const std::vector<std::string>& params) {
  for (const auto& p : params) {
    // Compared exactly, so "--HELP" or "-H" does not ask for help.
    if (p == "--help" || p == "-h" || p == "/?") return true;
  }
  return false;
}

}  // namespace app
