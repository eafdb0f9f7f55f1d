// Debugger output: diagnostic lines meant for a developer watching the program,
// not for its user. They go to standard error, or to the sink a test installs.
// Any thread may write; each line is written whole.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Writes `text` as one line.
void DebugOutput(std::string_view text);

// Sends later lines to `sink` instead of standard error; an empty sink restores
// standard error. Returns the sink it replaces.
using DebugOutputSink = std::function<void(const std::string& line)>;
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);

}  // namespace platform
