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

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "drivers/embedded/sqlserver/tds/tds_channel.h"

namespace embedded::sqlserver::tds {

// Where the endpoint writes one line about a connection (never a password).
using TdsLog = std::function<void(const std::string& line)>;

// The requests an endpoint's connections received, by kind: each one a round
// trip of its client. Shared by the connections of one server.
struct TdsRequestCounts {
  std::atomic<std::uint64_t> sql_batches{0};
  std::atomic<std::uint64_t> rpcs{0};  // RPC messages, however many calls each carries
  std::atomic<std::uint64_t> transaction_requests{0};
};

class TdsConnection {
 public:
  // `counts` outlives the connection.
  TdsConnection(platform::FileDescriptor socket, std::filesystem::path instance_dir, TdsLog log,
                TdsRequestCounts& counts);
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
  TdsLog log_;
  TdsRequestCounts& counts_;
};

}  // namespace embedded::sqlserver::tds
