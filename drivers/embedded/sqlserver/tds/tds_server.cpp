#include "drivers/embedded/sqlserver/tds/tds_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace embedded::sqlserver::tds {
namespace {

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

TdsServer::TdsServer(std::filesystem::path instance_dir, std::uint16_t port, TdsLog log)
    : instance_dir_(std::move(instance_dir)), log_(std::move(log)) {
  listener_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener_.Valid()) throw SystemError("Cannot make a socket");
  const int yes = 1;
  ::setsockopt(listener_.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(listener_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw SystemError("Cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  if (::listen(listener_.Get(), 64) != 0) throw SystemError("Cannot listen on 127.0.0.1:" + std::to_string(port));
  socklen_t length = sizeof address;
  ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw SystemError("Cannot make a pipe");
  wake_read_.Reset(pipe_ends[0]);
  wake_write_.Reset(pipe_ends[1]);
}

TdsServer::~TdsServer() { Stop(); }

void TdsServer::Start() { acceptor_ = std::thread([this] { AcceptLoop(); }); }

void TdsServer::Log(const std::string& line) {
  if (!log_) return;
  std::lock_guard lock(log_mutex_);
  log_(line);
}

void TdsServer::AcceptLoop() {
  while (!stopping_) {
    pollfd fds[2] = {{listener_.Get(), POLLIN, 0}, {wake_read_.Get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      Log(std::string("the endpoint stops accepting: ") + std::strerror(errno));
      return;
    }
    if (fds[1].revents != 0) return;
    if (!(fds[0].revents & POLLIN)) continue;
    platform::FileDescriptor socket(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!socket.Valid()) continue;
    const int yes = 1;
    ::setsockopt(socket.Get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    JoinFinished();
    std::lock_guard lock(clients_mutex_);
    if (stopping_) return;
    Client& client = clients_.emplace_back();
    client.connection = std::make_unique<TdsConnection>(
        std::move(socket), instance_dir_, [this](const std::string& line) { Log(line); }, counts_);
    client.thread = std::thread([&client] {
      client.connection->Serve();
      client.finished = true;
    });
  }
}

void TdsServer::JoinFinished() {
  std::list<Client> done;
  {
    std::lock_guard lock(clients_mutex_);
    for (auto it = clients_.begin(); it != clients_.end();) {
      if (it->finished) {
        auto next = std::next(it);
        done.splice(done.end(), clients_, it);
        it = next;
      } else {
        ++it;
      }
    }
  }
  for (auto& c : done) c.thread.join();
}

void TdsServer::Stop() noexcept {
  if (stopping_.exchange(true)) return;
  if (wake_write_.Valid()) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(wake_write_.Get(), &byte, 1);
  }
  if (acceptor_.joinable()) acceptor_.join();
  std::list<Client> all;
  {
    std::lock_guard lock(clients_mutex_);
    all.swap(clients_);
  }
  for (auto& c : all) c.connection->Stop();
  for (auto& c : all) c.thread.join();
}

}  // namespace embedded::sqlserver::tds
