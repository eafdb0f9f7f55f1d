// The diagnostic log's trace routine: short notes about the log's own writing
// (a batch that failed, entries dropped from a full queue). It produces no
// output until the application installs a sink, which the routine keeps (a
// copy) until it is replaced. Any thread may write; the sink is called under
// a lock of its own, one note at a time.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace nvdatabase {

using LogTraceSink = std::function<void(const std::string& note)>;

// Sends later notes (what the sink throws is ignored) to `sink`; an empty sink silences them again. Returns the
// sink it replaces.
LogTraceSink SetLogTraceSink(LogTraceSink sink);

void LogTrace(std::string_view note);

}  // namespace nvdatabase
