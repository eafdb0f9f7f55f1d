#include "drivers/embedded/sqlserver/tds/tds_login.h"

namespace embedded::sqlserver::tds {
namespace {

constexpr std::uint8_t kOptionVersion = 0;
constexpr std::uint8_t kOptionEncryption = 1;
constexpr std::uint8_t kOptionInstance = 2;
constexpr std::uint8_t kOptionThreadId = 3;
constexpr std::uint8_t kOptionMars = 4;
constexpr std::uint8_t kOptionTerminator = 0xFF;
constexpr std::uint8_t kEncryptNotSupported = 2;

// LOGIN7 keeps its passwords with each byte's halves swapped and XORed with 0xA5.
std::string DecodePassword(std::string_view bytes) {
  std::string plain(bytes);
  for (char& c : plain) {
    const auto b = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) ^ 0xA5);
    c = static_cast<char>(static_cast<std::uint8_t>(b << 4 | b >> 4));
  }
  return FromUtf16(plain);
}

}  // namespace

PreloginRequest ReadPrelogin(std::string_view payload) {
  PreloginRequest request;
  TdsReader r(payload);
  for (;;) {
    const std::uint8_t option = r.Byte();
    if (option == kOptionTerminator) break;
    const std::uint16_t offset = r.U16BigEndian();
    const std::uint16_t length = r.U16BigEndian();
    TdsReader value = r.At(offset, length);
    if (option == kOptionEncryption && length >= 1) request.encryption = value.Byte();
  }
  return request;
}

std::string PreloginResponse() {
  // Five options of five bytes each and the terminator, then their values.
  constexpr std::uint16_t kValues = 5 * 5 + 1;
  TdsWriter w;
  auto option = [&](std::uint8_t id, std::uint16_t offset, std::uint16_t length) {
    w.Byte(id);
    w.U16BigEndian(offset);
    w.U16BigEndian(length);
  };
  option(kOptionVersion, kValues, 6);
  option(kOptionEncryption, kValues + 6, 1);
  option(kOptionInstance, kValues + 7, 1);
  option(kOptionThreadId, kValues + 8, 0);
  option(kOptionMars, kValues + 8, 1);
  w.Byte(kOptionTerminator);
  // 15.0.2000, sub-build 0.
  w.Byte(15);
  w.Byte(0);
  w.U16BigEndian(2000);
  w.U16BigEndian(0);
  w.Byte(kEncryptNotSupported);
  w.Byte(0);  // the default instance
  w.Byte(0);  // MARS off
  return w.Take();
}

Login7 ReadLogin7(std::string_view payload) {
  TdsReader r(payload);
  Login7 login;
  const std::uint32_t length = r.U32();
  if (length > payload.size() || length < 94) throw TdsProtocolError("LOGIN7 gives a wrong length");
  login.tds_version = r.U32();
  login.packet_size = r.U32();
  r.Skip(4 + 4 + 4);  // client program version, process id, connection id
  const std::uint8_t flags1 = r.Byte();
  (void)flags1;
  const std::uint8_t flags2 = r.Byte();
  r.Skip(1);  // type flags
  const std::uint8_t flags3 = r.Byte();
  r.Skip(4 + 4);  // time zone, LCID
  login.integrated_security = (flags2 & 0x80) != 0;
  login.change_password = (flags3 & 0x01) != 0;
  // Offset and length (in characters) of each text, from the start of LOGIN7.
  auto text = [&](bool password = false) {
    const std::uint16_t offset = r.U16();
    const std::uint16_t chars = r.U16();
    TdsReader field = TdsReader(payload).At(offset, static_cast<std::size_t>(chars) * 2);
    return password ? DecodePassword(field.Bytes(field.Remaining())) : field.Utf16(chars);
  };
  login.host_name = text();
  login.user_name = text();
  login.password = text(true);
  login.app_name = text();
  login.server_name = text();
  r.Skip(4);  // the feature extension's place, or unused
  login.library_name = text();
  login.language = text();
  login.database = text();
  return login;
}

}  // namespace embedded::sqlserver::tds
