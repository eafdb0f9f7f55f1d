#include "drivers/odbc/utf16.h"

#include <cstdint>
#include <cstring>

namespace odbc {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Writes the UTF-8 form of `c` at `out`, returning the end.
char* PutUtf8(char* out, char32_t c) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Decodes one code point at s[i], advancing i; invalid or overlong sequences
// give the replacement character and consume one byte.
char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra = 0;
  char32_t c = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, c = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  if (i + extra >= s.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<std::uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += extra + 1;
  return c;
}

}  // namespace

std::u16string ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t c = DecodeUtf8(utf8, i);
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::size_t Utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) units += DecodeUtf8(utf8, i) >= 0x10000 ? 2 : 1;
  return units;
}

namespace {

// The UTF-8 form of `count` units, unit(i) giving each: measured first, so
// that the text is made once at its size (short ones then need no heap).
template <class UnitAt>
std::string Utf8OfUnits(std::size_t count, UnitAt unit) {
  const auto is_high = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
  const auto is_low = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char16_t u = unit(i);
    if (u < 0x80) {
      bytes += 1;
    } else if (u < 0x800) {
      bytes += 2;
    } else if (is_high(u) && i + 1 < count && is_low(unit(i + 1))) {
      bytes += 4;
      ++i;
    } else {
      bytes += 3;  // the replacement character of a lone surrogate too
    }
  }
  std::string out(bytes, '\0');
  char* end = out.data();
  for (std::size_t i = 0; i < count; ++i) {
    const char16_t u = unit(i);
    if (u < 0x80) {
      *end++ = static_cast<char>(u);
    } else if (is_high(u) && i + 1 < count && is_low(unit(i + 1))) {
      end = PutUtf8(end, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(unit(i + 1)) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      end = PutUtf8(end, kReplacement);
    } else {
      end = PutUtf8(end, u);
    }
  }
  return out;
}

}  // namespace

std::string ToUtf8(std::u16string_view utf16) {
  return Utf8OfUnits(utf16.size(), [utf16](std::size_t i) { return utf16[i]; });
}

std::string ToUtf8(const unsigned char* bytes, std::size_t units) {
  return Utf8OfUnits(units, [bytes](std::size_t i) {
    char16_t u;
    std::memcpy(&u, bytes + i * sizeof u, sizeof u);
    return u;
  });
}

}  // namespace odbc
