#include "platform/program_arguments.h"

#include <utility>

#include "platform/text.h"

namespace platform {

namespace {

std::vector<std::string>& Arguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

}  // namespace

void SetProgramArguments(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  SetProgramArguments(std::move(arguments));
}

void SetProgramArguments(std::vector<std::string> arguments) { Arguments() = std::move(arguments); }

const std::vector<std::string>& ProgramArguments() { return Arguments(); }

bool HasProgramSwitch(std::string_view name) {
  const auto& arguments = Arguments();
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    std::string_view a = arguments[i];
    if (!a.empty() && (a.front() == '/' || a.front() == '-')) a.remove_prefix(1);
    if (SameText(a, name)) return true;
  }
  return false;
}

}  // namespace platform
