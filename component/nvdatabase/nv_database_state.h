// The process-wide switches and hooks of the library's connection unit that
// the diagnostic log reads. The connection component (TnvDatabase) owns them:
// applications set LogSQL, and the connection unit installs the hook that
// hands transaction-log texts to DefaultDatabase's OnSaveTransToLog.
//
// Threads: LogSQL is atomic. The hook is set on the main thread (normally once,
// at start-up) and read on the delivery threads of SaveTransLog; it is copied
// under a lock before each call.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace nvdatabase {

// When true, the library's datasets, scripts and stored procedures write an
// operation entry to the diagnostic log around every open and execution.
inline std::atomic<bool> LogSQL{false};

// Delivers one transaction-log text: calls OnSaveTransToLog of DefaultDatabase
// with (DefaultDatabase, text) when both are set, and does nothing otherwise.
// Runs on a delivery thread of SaveTransLog; an exception it throws is written
// to the diagnostic log as "SaveTransLogError". Without a hook, texts go
// nowhere.
using SaveTransToLogHook = std::function<void(const std::string& text)>;

// Installs `hook` (an empty one removes it); returns the one it replaces.
SaveTransToLogHook SetSaveTransToLogHook(SaveTransToLogHook hook);
SaveTransToLogHook CurrentSaveTransToLogHook();

}  // namespace nvdatabase
