#include "drivers/embedded/sqlserver/tds/tds_channel.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "drivers/embedded/sqlserver/tds/tds_protocol.h"

namespace embedded::sqlserver::tds {
namespace {

// The largest packet a client may send: the protocol's ceiling on a
// negotiated packet size.
constexpr std::size_t kMaxPacket = 32767;

}  // namespace

TdsChannel::TdsChannel(platform::FileDescriptor socket) : socket_(std::move(socket)) {}

bool TdsChannel::ReadExactly(char* out, std::size_t n, bool at_message_start) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(socket_.Get(), out + got, n - got, 0);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r == 0 && got == 0 && at_message_start) return false;
    throw TdsConnectionLost(r == 0 ? "The client closed the connection inside a packet"
                                   : std::string("Reading from the client failed: ") + std::strerror(errno));
  }
  return true;
}

std::optional<TdsMessage> TdsChannel::Read() {
  if (pending_) return std::exchange(pending_, std::nullopt);
  for (;;) {
    auto message = ReadMessage();
    // A message the client abandoned (the ignore bit) is skipped.
    if (!message || !(message->status & kIgnore)) return message;
  }
}

std::optional<TdsMessage> TdsChannel::ReadMessage() {
  TdsMessage message;
  bool first = true;
  for (;;) {
    char header[kHeaderSize];
    if (!ReadExactly(header, kHeaderSize, first)) return std::nullopt;
    const auto type = static_cast<std::uint8_t>(header[0]);
    const auto status = static_cast<std::uint8_t>(header[1]);
    const std::size_t length =
        static_cast<std::size_t>(static_cast<std::uint8_t>(header[2])) << 8 | static_cast<std::uint8_t>(header[3]);
    if (length < kHeaderSize || length > kMaxPacket) {
      throw TdsProtocolError("A packet of the client gives its length as " + std::to_string(length));
    }
    if (first) {
      message.type = type;
      message.status = status;
    } else if (type != message.type) {
      throw TdsProtocolError("The packet type changed inside a message");
    }
    const std::size_t body = length - kHeaderSize;
    if (message.payload.size() + body > kMaxMessage) throw TdsProtocolError("A message of the client is too large");
    const std::size_t at = message.payload.size();
    message.payload.resize(at + body);
    ReadExactly(message.payload.data() + at, body, false);
    first = false;
    if (status & kEndOfMessage) {
      message.status |= status & kIgnore;
      break;
    }
  }
  return message;
}

bool TdsChannel::AttentionArrived() {
  if (pending_) return false;
  pollfd p{socket_.Get(), POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return false;
  auto message = Read();
  if (!message) throw TdsConnectionLost("The client closed the connection during a response");
  if (message->type == kAttention) return true;
  pending_ = std::move(message);
  return false;
}

void TdsChannel::WritePacket(std::string_view data, bool last) {
  std::string packet;
  packet.reserve(kHeaderSize + data.size());
  const std::size_t length = kHeaderSize + data.size();
  packet += static_cast<char>(kTabularResult);
  packet += static_cast<char>(last ? kEndOfMessage : 0);
  packet += static_cast<char>(length >> 8);
  packet += static_cast<char>(length & 0xFF);
  packet += static_cast<char>(spid_ >> 8);
  packet += static_cast<char>(spid_ & 0xFF);
  packet += static_cast<char>(packet_id_++);
  packet += '\0';
  packet.append(data);
  std::size_t sent = 0;
  while (sent < packet.size()) {
    const ssize_t r = ::send(socket_.Get(), packet.data() + sent, packet.size() - sent, MSG_NOSIGNAL);
    if (r > 0) {
      sent += static_cast<std::size_t>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      throw TdsConnectionLost(std::string("Writing to the client failed: ") + std::strerror(errno));
    }
  }
}

void TdsChannel::Send(TdsWriter& w, bool end_of_message) {
  const std::size_t room = packet_size_ - kHeaderSize;
  std::string& data = w.Data();
  std::size_t at = 0;
  while (data.size() - at > room || (end_of_message && at < data.size())) {
    const std::size_t n = std::min(room, data.size() - at);
    WritePacket(std::string_view(data).substr(at, n), end_of_message && at + n == data.size());
    at += n;
  }
  if (end_of_message && data.empty()) WritePacket({}, true);
  data.erase(0, at);
}

void TdsChannel::Shutdown() noexcept { ::shutdown(socket_.Get(), SHUT_RDWR); }

}  // namespace embedded::sqlserver::tds
