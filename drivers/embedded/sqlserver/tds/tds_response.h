// A response message of the TDS endpoint under way: tokens are written into
// it and full packets go out as they fill, so a large result never waits
// whole in memory. The DONE token of each statement is held back until the
// next token shows whether more follows (its MORE bit).
//
// Threads: belongs to its connection's thread.
#pragma once

#include <cstdint>
#include <optional>

#include "drivers/embedded/sqlserver/tds/tds_buffer.h"
#include "drivers/embedded/sqlserver/tds/tds_channel.h"
#include "drivers/embedded/sqlserver/tds/tds_protocol.h"

namespace embedded::sqlserver::tds {

// The client cancelled the request under way (an attention arrived); thrown
// out of the request, which then ends with Response::FinishCancelled.
struct TdsCancelled {};

class Response {
 public:
  explicit Response(TdsChannel& channel) : channel_(channel) {}

  // The writer for the next token; a held DONE goes out first, marked MORE.
  TdsWriter& Next();
  // The writer for a token that belongs before the held DONE (ENVCHANGE of
  // the statement that ends with it).
  TdsWriter& BeforeDone() { return w_; }

  // Holds a DONE, DONEPROC or DONEINPROC token.
  void Done(std::uint8_t token, std::uint16_t status, std::uint16_t command, std::uint64_t rows);

  // Sends the full packets written so far; true when the client has cancelled
  // (checked when a packet went out). Throws TdsConnectionLost.
  bool Pump();

  // Ends the message: the held DONE without MORE, or one of `fallback_token`
  // when none is held.
  void Finish(std::uint8_t fallback_token = kDoneToken);

  // Ends a cancelled message: whatever was held is dropped, and a DONE with
  // the attention bit tells the client the cancel is done.
  void FinishCancelled();

 private:
  struct HeldDone {
    std::uint8_t token;
    std::uint16_t status;
    std::uint16_t command;
    std::uint64_t rows;
  };

  void ReleaseDone(std::uint16_t more);

  TdsChannel& channel_;
  TdsWriter w_;
  std::optional<HeldDone> held_;
};

}  // namespace embedded::sqlserver::tds
