#include "dac/password_literals.h"

#include <cctype>

namespace dac {
namespace {

constexpr std::string_view kKeyword = "password";
constexpr std::string_view kMask = "*****";

bool KeywordAt(std::string_view s, std::size_t i) {
  if (s.size() - i < kKeyword.size()) return false;
  for (std::size_t k = 0; k < kKeyword.size(); ++k) {
    if (std::tolower(static_cast<unsigned char>(s[i + k])) != kKeyword[k]) return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t SkipBlanks(std::string_view s, std::size_t i) {
  while (i < s.size() && IsBlank(s[i])) ++i;
  return i;
}

// The end of the quoted literal whose opening quote is at `open`: the index of
// its closing quote, or the end of the text when it is not closed.
std::size_t LiteralEnd(std::string_view s, std::size_t open) {
  for (std::size_t i = open + 1; i < s.size(); ++i) {
    if (s[i] != '\'') continue;
    if (i + 1 < s.size() && s[i + 1] == '\'') {
      ++i;
      continue;
    }
    return i;
  }
  return s.size();
}

}  // namespace

std::string MaskPasswordLiterals(std::string_view text) {
  std::string out;
  std::size_t copied = 0;  // text before this index is in `out`
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!KeywordAt(text, i)) continue;
    std::size_t v = SkipBlanks(text, i + kKeyword.size());
    if (v >= text.size() || text[v] != '=') continue;
    v = SkipBlanks(text, v + 1);
    if (v < text.size() && (text[v] == 'N' || text[v] == 'n') && v + 1 < text.size() && text[v + 1] == '\'') ++v;
    std::size_t begin = 0, end = 0;  // the characters replaced by the mask
    if (v < text.size() && text[v] == '\'') {
      begin = v + 1;
      end = LiteralEnd(text, v);
    } else if (v + 1 < text.size() && text[v] == '0' && (text[v + 1] == 'x' || text[v + 1] == 'X')) {
      begin = v + 2;
      end = begin;
      while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
    } else {
      continue;
    }
    out.append(text, copied, begin - copied).append(kMask);
    copied = end;
    i = end == text.size() ? end : end - 1;
  }
  if (copied == 0) return std::string(text);
  return out.append(text, copied, std::string_view::npos);
}

}  // namespace dac
