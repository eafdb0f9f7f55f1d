// The program's command-line arguments, set once by the program's entry before
// it starts other threads and readable anywhere afterwards (for switches that
// libraries look for themselves, such as a debugging switch).
// Index 0 is the program as it was started, as argv has it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

void SetProgramArguments(int argc, const char* const* argv);
void SetProgramArguments(std::vector<std::string> arguments);
const std::vector<std::string>& ProgramArguments();

// Whether any argument after the program is `name` (without regard to case),
// given with a leading '/' or '-' or none.
bool HasProgramSwitch(std::string_view name);

}  // namespace platform
