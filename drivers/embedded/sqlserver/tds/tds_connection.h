// One client connection of the TDS endpoint: the dialogue from PRELOGIN and
// LOGIN7 to the client's goodbye, with a session of the embedded instance
// (sqlserver_session.h) under the login the client gave. Requests are served
// one at a time, as TDS without MARS has them: SQL batches, RPCs (the
// prepared-statement procedures and user procedures), transaction manager
// requests and attentions.
//
// What the endpoint leaves out answers with an ERROR token naming it (see
// README, "The TDS endpoint"); a message whose framing is broken ends the
// connection, logged.
//
// Threads: a TdsConnection runs on one thread (its own, in TdsServer).
// Stop() may be called from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "drivers/embedded/sqlserver/sqlserver_code_pages.h"
#include "drivers/embedded/sqlserver/tds/tds_channel.h"

namespace embedded::sqlserver::tds {

// Where the endpoint writes one line about a connection (never a password).
using TdsLog = std::function<void(const std::string& line)>;

class TdsConnection {
 public:
  TdsConnection(platform::FileDescriptor socket, std::filesystem::path instance_dir, Collation collation, TdsLog log);
  ~TdsConnection();
  TdsConnection(const TdsConnection&) = delete;
  TdsConnection& operator=(const TdsConnection&) = delete;

  // Serves the client until it disconnects, its login fails, or Stop().
  // Never throws.
  void Serve() noexcept;
  void Stop() noexcept { channel_.Shutdown(); }

 private:
  TdsChannel channel_;
  std::filesystem::path instance_dir_;
  Collation collation_;
  TdsLog log_;
};

}  // namespace embedded::sqlserver::tds
