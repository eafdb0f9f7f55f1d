#include "drivers/embedded/sqlserver/tds/tds_response.h"

#include "drivers/embedded/sqlserver/tds/tds_tokens.h"

namespace embedded::sqlserver::tds {

TdsWriter& Response::Next() {
  ReleaseDone(kDoneMore);
  return w_;
}

void Response::Done(std::uint8_t token, std::uint16_t status, std::uint16_t command, std::uint64_t rows) {
  ReleaseDone(kDoneMore);
  held_ = HeldDone{token, status, command, rows};
}

bool Response::Pump() {
  // The client is asked about a cancel once per packet sent, not per row.
  if (w_.Size() < channel_.PacketSize()) return false;
  channel_.Send(w_, false);
  return channel_.AttentionArrived();
}

void Response::Finish(std::uint8_t fallback_token) {
  if (!held_) held_ = HeldDone{fallback_token, kDoneFinal, 0, 0};
  ReleaseDone(0);
  channel_.Send(w_, true);
}

void Response::FinishCancelled() {
  held_.reset();
  WriteDone(w_, kDoneToken, kDoneAttention, 0, 0);
  channel_.Send(w_, true);
}

void Response::ReleaseDone(std::uint16_t more) {
  if (!held_) return;
  WriteDone(w_, held_->token, static_cast<std::uint16_t>(held_->status | more), held_->command, held_->rows);
  held_.reset();
}

}  // namespace embedded::sqlserver::tds
