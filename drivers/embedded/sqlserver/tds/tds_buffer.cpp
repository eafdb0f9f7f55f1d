#include "drivers/embedded/sqlserver/tds/tds_buffer.h"

#include "platform/text.h"

namespace embedded::sqlserver::tds {

std::uint8_t TdsReader::Byte() { return static_cast<std::uint8_t>(Bytes(1)[0]); }

std::uint16_t TdsReader::U16() {
  const auto b = Bytes(2);
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[0]) | static_cast<std::uint8_t>(b[1]) << 8);
}

std::uint32_t TdsReader::U32() {
  const std::uint32_t lo = U16();
  return lo | static_cast<std::uint32_t>(U16()) << 16;
}

std::uint64_t TdsReader::U64() {
  const std::uint64_t lo = U32();
  return lo | static_cast<std::uint64_t>(U32()) << 32;
}

std::uint16_t TdsReader::U16BigEndian() {
  const auto b = Bytes(2);
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[0]) << 8 | static_cast<std::uint8_t>(b[1]));
}

std::string_view TdsReader::Bytes(std::size_t n) {
  if (n > Remaining()) throw TdsProtocolError("A length in the message runs past its end");
  const auto out = bytes_.substr(pos_, n);
  pos_ += n;
  return out;
}

std::string TdsReader::Utf16(std::size_t chars) {
  if (chars > Remaining() / 2) throw TdsProtocolError("A text in the message runs past its end");
  return FromUtf16(Bytes(chars * 2));
}

TdsReader TdsReader::At(std::size_t offset, std::size_t n) const {
  if (offset > bytes_.size() || n > bytes_.size() - offset) {
    throw TdsProtocolError("An offset in the message points past its end");
  }
  return TdsReader(bytes_.substr(offset, n));
}

void TdsWriter::U16(std::uint16_t v) {
  Byte(static_cast<std::uint8_t>(v));
  Byte(static_cast<std::uint8_t>(v >> 8));
}

void TdsWriter::U32(std::uint32_t v) {
  U16(static_cast<std::uint16_t>(v));
  U16(static_cast<std::uint16_t>(v >> 16));
}

void TdsWriter::U64(std::uint64_t v) {
  U32(static_cast<std::uint32_t>(v));
  U32(static_cast<std::uint32_t>(v >> 32));
}

void TdsWriter::U16BigEndian(std::uint16_t v) {
  Byte(static_cast<std::uint8_t>(v >> 8));
  Byte(static_cast<std::uint8_t>(v));
}

void TdsWriter::U32BigEndian(std::uint32_t v) {
  U16BigEndian(static_cast<std::uint16_t>(v >> 16));
  U16BigEndian(static_cast<std::uint16_t>(v));
}

void TdsWriter::Utf16(std::string_view text) { out_ += ToUtf16(text); }

namespace {

// UTF-16 bytes cut to at most `units` code units, never inside a surrogate pair.
std::string CutUtf16(std::string utf16, std::size_t units) {
  if (utf16.size() <= units * 2) return utf16;
  std::size_t n = units * 2;
  const auto last_high = static_cast<std::uint8_t>(utf16[n - 1]);
  if (last_high >= 0xD8 && last_high <= 0xDB) n -= 2;
  utf16.resize(n);
  return utf16;
}

}  // namespace

void TdsWriter::BVarchar(std::string_view text) {
  const std::string u = CutUtf16(ToUtf16(text), 0xFF);
  Byte(static_cast<std::uint8_t>(u.size() / 2));
  out_ += u;
}

void TdsWriter::UsVarchar(std::string_view text) {
  const std::string u = CutUtf16(ToUtf16(text), 0xFFFF);
  U16(static_cast<std::uint16_t>(u.size() / 2));
  out_ += u;
}

void TdsWriter::PatchU16(std::size_t at, std::uint16_t v) {
  out_[at] = static_cast<char>(v & 0xFF);
  out_[at + 1] = static_cast<char>(v >> 8);
}

std::string ToUtf16(std::string_view text) { return platform::Utf8ToUtf16(text, false); }

std::string FromUtf16(std::string_view bytes) {
  if (auto strict = platform::Utf16ToUtf8(bytes, false)) return *std::move(strict);
  // An unpaired surrogate: the units around it still count.
  std::string out;
  const std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t k) -> std::uint32_t {
    return static_cast<std::uint8_t>(bytes[2 * k]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[2 * k + 1])) << 8;
  };
  for (std::size_t k = 0; k < units; ++k) {
    std::uint32_t cp = unit(k);
    if (cp >= 0xD800 && cp <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(k + 1) - 0xDC00);
      ++k;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    std::string one;
    if (cp < 0x80) {
      one += static_cast<char>(cp);
    } else if (cp < 0x800) {
      one += static_cast<char>(0xC0 | cp >> 6);
      one += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      one += static_cast<char>(0xE0 | cp >> 12);
      one += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      one += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      one += static_cast<char>(0xF0 | cp >> 18);
      one += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      one += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      one += static_cast<char>(0x80 | (cp & 0x3F));
    }
    out += one;
  }
  if (bytes.size() % 2 != 0) out += "\xEF\xBF\xBD";
  return out;
}

}  // namespace embedded::sqlserver::tds
