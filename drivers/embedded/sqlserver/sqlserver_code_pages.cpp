#include "drivers/embedded/sqlserver/sqlserver_code_pages.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/text.h"

namespace embedded::sqlserver {
namespace {

using HighHalf = std::array<char16_t, 128>;  // bytes 0x80 to 0xFF; below 0x80 the code pages are ASCII

constexpr HighHalf kCp1250 = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164,
    0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122, 0x0161, 0x203A,
    0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9,
    0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139,
    0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1,
    0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD,
    0x0163, 0x02D9,
};

constexpr HighHalf kCp1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D,
    0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A,
    0x0153, 0x009D, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9,
    0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5,
    0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3,
    0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x00E0, 0x00E1,
    0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD,
    0x00FE, 0x00FF,
};

const HighHalf& TableOf(int code_page) { return code_page == 1250 ? kCp1250 : kCp1252; }

struct Locale {
  const char* prefix;  // the collation name up to its comparison suffix
  std::uint32_t lcid;
  int code_page;
};

constexpr Locale kLocales[] = {
    {"Slovenian", 0x0424, 1250}, {"Croatian", 0x041A, 1250}, {"Czech", 0x0405, 1250},
    {"Polish", 0x0415, 1250},    {"Hungarian", 0x040E, 1250}, {"Romanian", 0x0418, 1250},
    {"Slovak", 0x041B, 1250},    {"Latin1_General", 0x0409, 1252},
};

std::optional<std::uint8_t> FlagsOf(std::string_view suffix) {
  // "_CI_AS", "_CS_AI", with "_KS" and "_WS" after them, or "_BIN" / "_BIN2".
  if (platform::SameText(suffix, "_BIN")) return 0x10;
  if (platform::SameText(suffix, "_BIN2")) return 0x20;
  if (suffix.size() < 6) return std::nullopt;
  std::uint8_t flags = 0;
  const std::string upper = platform::UpperAscii(suffix);
  if (upper.compare(0, 4, "_CI_") == 0) {
    flags |= 0x01;
  } else if (upper.compare(0, 4, "_CS_") != 0) {
    return std::nullopt;
  }
  if (upper.compare(4, 2, "AI") == 0) {
    flags |= 0x02;
  } else if (upper.compare(4, 2, "AS") != 0) {
    return std::nullopt;
  }
  std::string_view rest = std::string_view(upper).substr(6);
  bool kana_sensitive = false, width_sensitive = false;
  if (rest.starts_with("_KS")) kana_sensitive = true, rest.remove_prefix(3);
  if (rest.starts_with("_WS")) width_sensitive = true, rest.remove_prefix(3);
  if (!rest.empty()) return std::nullopt;
  if (!kana_sensitive) flags |= 0x04;
  if (!width_sensitive) flags |= 0x08;
  return flags;
}

// Appends the code point at text[i] and returns its length; invalid UTF-8
// counts as one byte standing for U+FFFD.
std::size_t NextCodePoint(std::string_view text, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  auto cont = [&](std::size_t k) { return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80; };
  auto at = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[i + k]) & 0x3F); };
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  if (b0 >= 0xC2 && b0 < 0xE0 && cont(1)) {
    cp = (static_cast<char32_t>(b0 & 0x1F) << 6) | at(1);
    return 2;
  }
  if (b0 >= 0xE0 && b0 < 0xF0 && cont(1) && cont(2)) {
    cp = (static_cast<char32_t>(b0 & 0x0F) << 12) | (at(1) << 6) | at(2);
    return 3;
  }
  if (b0 >= 0xF0 && b0 < 0xF5 && cont(1) && cont(2) && cont(3)) {
    cp = (static_cast<char32_t>(b0 & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
    return 4;
  }
  cp = 0xFFFD;
  return 1;
}

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::optional<char> ByteFor(char32_t cp, const HighHalf& table) {
  if (cp < 0x80) return static_cast<char>(cp);
  for (std::size_t k = 0; k < table.size(); ++k) {
    if (table[k] == cp) return static_cast<char>(0x80 + k);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Collation> Collation::Find(std::string_view name) {
  Collation c;
  std::string_view rest = name;
  std::string prefix_name;  // as the server spells it
  if (rest.size() >= 22 && platform::SameText(rest.substr(0, 22), "SQL_Latin1_General_CP1")) {
    rest.remove_prefix(22);
    prefix_name = "SQL_Latin1_General_CP1";
    c.lcid = 0x0409;
    c.code_page = 1252;
    // The SQL_ collations carry a sort id of their own.
    if (platform::SameText(rest, "_CI_AS")) {
      c.sort_id = 52;
    } else if (platform::SameText(rest, "_CS_AS")) {
      c.sort_id = 51;
    } else if (platform::SameText(rest, "_CI_AI")) {
      c.sort_id = 54;
    } else {
      return std::nullopt;
    }
  } else {
    const Locale* found = nullptr;
    for (const Locale& l : kLocales) {
      const std::string_view prefix(l.prefix);
      if (rest.size() > prefix.size() && platform::SameText(rest.substr(0, prefix.size()), prefix) &&
          rest[prefix.size()] == '_') {
        found = &l;
        break;
      }
    }
    if (!found) return std::nullopt;
    rest.remove_prefix(std::string_view(found->prefix).size());
    prefix_name = found->prefix;
    c.lcid = found->lcid;
    c.code_page = found->code_page;
  }
  const auto flags = FlagsOf(rest);
  if (!flags) return std::nullopt;
  c.flags = *flags;
  c.name = prefix_name + platform::UpperAscii(rest);
  return c;
}

bool FitsCodePage(std::string_view text, int code_page) {
  // Every code page holds ASCII, and most texts a copy inserts are ASCII:
  // they need no decoding. Eight bytes are tested at a time, as long notes
  // make up much of what a copy writes.
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::size_t i = 0;
  for (std::uint64_t word = 0; i + sizeof word <= text.size(); i += sizeof word) {
    std::memcpy(&word, text.data() + i, sizeof word);
    if (word & kHighBits) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  if (i == text.size()) return true;
  const HighHalf& table = TableOf(code_page);
  while (i < text.size()) {
    char32_t cp = 0;
    i += NextCodePoint(text, i, cp);
    if (!ByteFor(cp, table)) return false;
  }
  return true;
}

std::string ToCodePage(std::string_view text, int code_page) {
  const HighHalf& table = TableOf(code_page);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    i += NextCodePoint(text, i, cp);
    out += ByteFor(cp, table).value_or('?');
  }
  return out;
}

std::string FromCodePage(std::string_view bytes, int code_page) {
  const HighHalf& table = TableOf(code_page);
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    AppendUtf8(b < 0x80 ? char32_t{b} : char32_t{table[b - 0x80]}, out);
  }
  return out;
}

std::string ThroughCodePage(std::string_view text, int code_page) {
  // ASCII (the common case) passes unchanged.
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(text);
  return FromCodePage(ToCodePage(text, code_page), code_page);
}

}  // namespace embedded::sqlserver
