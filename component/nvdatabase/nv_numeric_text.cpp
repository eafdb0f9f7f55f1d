#include "component/nvdatabase/nv_numeric_text.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/locale_settings.h"

namespace nvdatabase {
namespace {

bool InNumberAlphabet(char c, const platform::LocaleSettings& locale) {
  return (c >= '0' && c <= '9') || c == '(' || c == ')' || c == '+' || c == '-' || c == 'E' ||
         c == locale.thousand_separator || c == locale.decimal_separator;
}

// Where the character that starts before `end` begins: UTF-8 continuation
// bytes belong to the character before them, which is trimmed whole.
std::size_t CharacterStart(std::string_view text, std::size_t end) {
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

std::size_t CharacterEnd(std::string_view text, std::size_t start) {
  std::size_t i = start + 1;
  while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  return i;
}

std::string_view TrimBlanks(std::string_view text) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string TrimToNumber(std::string_view text) {
  if (text.empty()) return {};
  const auto locale = platform::UserLocale();
  const std::size_t last = CharacterStart(text, text.size());
  std::size_t front = 0;
  while (front < last && !InNumberAlphabet(text[front], locale)) front = CharacterEnd(text, front);
  std::size_t back = text.size();  // one past the kept part
  for (;;) {
    const std::size_t start = CharacterStart(text, back);
    if (start <= front || InNumberAlphabet(text[start], locale)) break;
    back = start;
  }
  return std::string(text.substr(front, back - front));
}

std::string NegativeOf(std::string_view text) {
  std::string r = TrimToNumber(text);
  if (!r.empty() && r.front() != '-') r.insert(r.begin(), '-');
  return r;
}

std::string NormalizeNumericText(std::string_view text, bool integer_only) {
  const auto locale = platform::UserLocale();
  const char t = locale.thousand_separator;
  const char d = locale.decimal_separator;
  const bool mixed = text.find(t) != std::string_view::npos && text.find(d) != std::string_view::npos;

  std::string r(TrimBlanks(text));
  bool seen_separator = integer_only;
  for (std::size_t i = r.size(); i-- > 0;) {
    if (r[i] != t && r[i] != d) continue;
    if (seen_separator) {
      r.erase(i, 1);
    } else if (mixed) {
      r[i] = d;
    } else if (r[i] == t) {
      r.erase(i, 1);
    }
    seen_separator = true;
  }
  if (r.empty()) return r;

  r = TrimToNumber(r);
  const char first = r.front();
  const char last = r.back();
  if (last == '+') {
    r.pop_back();
  } else if (last == '-') {
    r = NegativeOf(std::string_view(r).substr(0, r.size() - 1));
  } else if (first == '-') {
    r = NegativeOf(std::string_view(r).substr(1));
  } else if (first == '(' && last == ')') {
    r = NegativeOf(r.size() >= 2 ? std::string_view(r).substr(1, r.size() - 2) : std::string_view());
  }
  return r;
}

}  // namespace nvdatabase
