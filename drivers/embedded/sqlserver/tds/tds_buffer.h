// Reading and writing the byte layouts of TDS messages: little-endian
// integers, and the length-prefixed UTF-16LE strings of the protocol
// (B_VARCHAR: a one-byte count of characters; US_VARCHAR: a two-byte one).
//
// A TdsReader never reads past its message: every read checks the bytes left
// and throws TdsProtocolError, so a length field from the client can make the
// endpoint refuse a message but never read beyond it or allocate more than
// the message holds.
//
// Plain values; a reader or writer belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace embedded::sqlserver::tds {

// A message that breaks the protocol's framing or layout.
class TdsProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A client sent a type or a value this endpoint does not take; the message
// names it. The request fails with an error, the connection stays.
class TdsUnsupported : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TdsReader {
 public:
  explicit TdsReader(std::string_view bytes) : bytes_(bytes) {}

  std::size_t Position() const { return pos_; }
  std::size_t Remaining() const { return bytes_.size() - pos_; }
  bool AtEnd() const { return pos_ == bytes_.size(); }

  std::uint8_t Byte();
  std::uint16_t U16();
  std::uint32_t U32();
  std::uint64_t U64();
  std::uint16_t U16BigEndian();
  // `n` bytes; throws when fewer are left.
  std::string_view Bytes(std::size_t n);
  void Skip(std::size_t n) { (void)Bytes(n); }
  // A UTF-16LE text of `chars` characters, as UTF-8.
  std::string Utf16(std::size_t chars);
  std::string BVarchar() { return Utf16(Byte()); }
  std::string UsVarchar() { return Utf16(U16()); }

  // A reader over `n` bytes at `offset` of the whole message (LOGIN7 and
  // PRELOGIN point into themselves).
  TdsReader At(std::size_t offset, std::size_t n) const;

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

class TdsWriter {
 public:
  void Byte(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void U16(std::uint16_t v);
  void U32(std::uint32_t v);
  void U64(std::uint64_t v);
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void I64(std::int64_t v) { U64(static_cast<std::uint64_t>(v)); }
  void U16BigEndian(std::uint16_t v);
  void U32BigEndian(std::uint32_t v);
  void Bytes(std::string_view b) { out_.append(b); }
  // UTF-8 text as UTF-16LE, without a length.
  void Utf16(std::string_view text);
  // Texts longer than their prefix can count are cut at a character.
  void BVarchar(std::string_view text);
  void UsVarchar(std::string_view text);

  // Writes a 16-bit value at an earlier position (a length known afterwards).
  void PatchU16(std::size_t at, std::uint16_t v);

  std::size_t Size() const { return out_.size(); }
  std::string& Data() { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// UTF-8 as UTF-16LE bytes.
std::string ToUtf16(std::string_view text);
// UTF-16LE bytes as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string FromUtf16(std::string_view bytes);

}  // namespace embedded::sqlserver::tds
