// The TDS endpoint of an embedded SQL Server instance: listens on
// 127.0.0.1 and serves each client connection on a thread of its own as a
// session of the instance (tds_connection.h).
//
// Threads: Start, Stop and the destructor belong to the thread that owns the
// server; connections run on threads the server owns and joins. The log
// callback is called from those threads, one line at a time under a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "drivers/embedded/sqlserver/tds/tds_connection.h"
#include "platform/file_descriptor.h"

namespace embedded::sqlserver::tds {

class TdsServer {
 public:
  // Binds 127.0.0.1:`port` (0 picks a free port) for the instance in
  // `instance_dir`. Throws std::runtime_error when the port cannot be had.
  TdsServer(std::filesystem::path instance_dir, std::uint16_t port, TdsLog log);
  // Stops and joins everything.
  ~TdsServer();
  TdsServer(const TdsServer&) = delete;
  TdsServer& operator=(const TdsServer&) = delete;

  std::uint16_t Port() const { return port_; }
  // The requests served so far, by kind (for counting a client's round trips).
  const TdsRequestCounts& Requests() const { return counts_; }

  // Accepts connections on a thread of the server's own until Stop.
  void Start();
  // Stops accepting, ends every open connection and joins their threads.
  void Stop() noexcept;

 private:
  struct Client {
    std::unique_ptr<TdsConnection> connection;
    std::thread thread;
    std::atomic<bool> finished{false};
  };

  void AcceptLoop();
  void JoinFinished();
  void Log(const std::string& line);

  std::filesystem::path instance_dir_;
  TdsLog log_;
  platform::FileDescriptor listener_;
  platform::FileDescriptor wake_read_, wake_write_;  // a pipe that ends the accept loop's wait
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::atomic<bool> stopping_{false};

  std::mutex log_mutex_;
  TdsRequestCounts counts_;

  // Guarded by clients_mutex_.
  std::mutex clients_mutex_;
  std::list<Client> clients_;
};

}  // namespace embedded::sqlserver::tds
