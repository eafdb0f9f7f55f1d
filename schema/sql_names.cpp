#include "schema/sql_names.h"

#include <stdexcept>

namespace schema {
namespace {

std::string Doubled(std::string_view s, char quote) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    out += c;
    if (c == quote) out += quote;
  }
  return out;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsPlainIdentifier(std::string_view name) {
  if (name.empty() || !IsAsciiLetter(name[0])) return false;
  for (char c : name) {
    if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '$' && c != '#') return false;
  }
  return true;
}

}  // namespace

std::string EscapeBracketed(std::string_view name) { return Doubled(name, ']'); }
std::string EscapeQuoted(std::string_view text) { return Doubled(text, '\''); }

TableNameInStatements QuoteTableName(std::string_view name) {
  if (IsPlainIdentifier(name)) return {std::string(name), std::string(name)};
  if (name.find('"') != std::string_view::npos) {
    throw std::runtime_error("the name of table " + std::string(name) + " holds a '\"', which Oracle cannot quote");
  }
  return {"\"" + std::string(name) + "\"", "[" + EscapeBracketed(name) + "]"};
}

}  // namespace schema
