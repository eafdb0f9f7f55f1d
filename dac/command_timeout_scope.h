// A component's command timeout on its connection while one of its
// statements starts: the connection's own comes back when the scope ends, so
// that the other users of the connection keep theirs.
// Threads: on the connection's thread.
#pragma once

#include "dac/driver.h"

namespace dac {

class CommandTimeoutScope {
 public:
  CommandTimeoutScope(Connection& connection, int seconds)
      : connection_(connection), previous_(connection.CommandTimeout()) {
    connection_.SetCommandTimeout(seconds);
  }
  CommandTimeoutScope(const CommandTimeoutScope&) = delete;
  CommandTimeoutScope& operator=(const CommandTimeoutScope&) = delete;
  ~CommandTimeoutScope() { connection_.SetCommandTimeout(previous_); }

 private:
  Connection& connection_;
  int previous_;
};

}  // namespace dac
