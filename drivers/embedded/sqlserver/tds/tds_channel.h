// The packet layer of one TDS connection: reads a client's messages (packets
// up to the one marked end-of-message) and writes response messages in
// packets of the negotiated size.
//
// Framing is checked as packets arrive: a header whose length is shorter than
// a header or longer than the largest packet, a message whose packets change
// type, or one that grows past kMaxMessage ends the connection with
// TdsProtocolError. Nothing is allocated from a length field beyond what the
// client has actually sent.
//
// Threads: a channel belongs to its connection's thread. Shutdown() may be
// called from any thread to end a blocked read or write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "drivers/embedded/sqlserver/tds/tds_buffer.h"
#include "platform/file_descriptor.h"

namespace embedded::sqlserver::tds {

struct TdsMessage {
  std::uint8_t type = 0;
  std::uint8_t status = 0;  // of the first packet (the reset-connection bits)
  std::string payload;
};

// The connection broke or the client closed it in the middle of a message.
class TdsConnectionLost : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TdsChannel {
 public:
  // A request may carry large values (the (max) types), but not without end.
  static constexpr std::size_t kMaxMessage = 256u << 20;

  explicit TdsChannel(platform::FileDescriptor socket);

  // The next message; nothing when the client closed the connection between
  // messages. Throws TdsProtocolError and TdsConnectionLost.
  std::optional<TdsMessage> Read();

  // True when the client has sent an attention (a cancel) while a response
  // is under way; the attention is consumed. A message of another kind that
  // arrived meanwhile is kept for the next Read.
  bool AttentionArrived();

  // Sends what `w` holds as packets of a response: full packets only, unless
  // `end_of_message`, which sends the rest as the message's last packet. The
  // bytes sent leave `w`. Throws TdsConnectionLost.
  void Send(TdsWriter& w, bool end_of_message);

  void SetPacketSize(std::size_t size) { packet_size_ = size; }
  std::size_t PacketSize() const { return packet_size_; }
  void SetSpid(std::uint16_t spid) { spid_ = spid; }

  // Ends blocked reads and writes; safe from any thread.
  void Shutdown() noexcept;

 private:
  std::optional<TdsMessage> ReadMessage();
  bool ReadExactly(char* out, std::size_t n, bool at_message_start);
  void WritePacket(std::string_view data, bool last);

  platform::FileDescriptor socket_;
  std::size_t packet_size_ = 4096;
  std::uint16_t spid_ = 0;
  std::uint8_t packet_id_ = 1;
  std::optional<TdsMessage> pending_;  // read while looking for an attention
};

}  // namespace embedded::sqlserver::tds
