// The main thread: the one that runs the program's window and owns its
// components. It is recorded when the program loads (static initialisation runs
// on the main thread); a host that runs its main loop on another thread, or a
// test, records that thread with RecordMainThread before starting others.
// Any thread may ask.
#pragma once

#include <thread>

namespace platform {

void RecordMainThread();
std::thread::id MainThreadId();
bool IsMainThread();

}  // namespace platform
