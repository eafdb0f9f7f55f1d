#include "dac/sql_text.h"

#include <cctype>
#include <initializer_list>

#include "platform/text.h"

namespace dac {
namespace {

bool IsNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '#' || c == '@' || c == '$' || u >= 0x80;
}

// Index just past a quoted part or comment that starts at i, or i when none does.
std::size_t SkipQuotedOrComment(std::string_view s, std::size_t i) {
  const char c = s[i];
  if (c == '\'' || c == '"' || c == '[') {
    const char close = c == '[' ? ']' : c;
    std::size_t j = i + 1;
    while (j < s.size()) {
      if (s[j] == close) {
        // A doubled closing character is part of the text, not its end.
        if (j + 1 < s.size() && s[j + 1] == close) {
          j += 2;
          continue;
        }
        return j + 1;
      }
      ++j;
    }
    return s.size();
  }
  if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
    const auto end = s.find('\n', i);
    return end == std::string_view::npos ? s.size() : end + 1;
  }
  if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
    const auto end = s.find("*/", i + 2);
    return end == std::string_view::npos ? s.size() : end + 2;
  }
  return i;
}

}  // namespace

MarkedStatement MarkParameters(std::string_view sql) {
  MarkedStatement out;
  std::size_t i = 0;
  while (i < sql.size()) {
    const std::size_t skipped = SkipQuotedOrComment(sql, i);
    if (skipped != i) {
      out.sql.append(sql.substr(i, skipped - i));
      i = skipped;
      continue;
    }
    if (sql[i] == ':') {
      if (i + 1 < sql.size() && (sql[i + 1] == ':' || sql[i + 1] == '=')) {
        out.sql.append(sql.substr(i, 2));
        i += 2;
        continue;
      }
      std::size_t j = i + 1;
      while (j < sql.size() && IsNameChar(sql[j])) ++j;
      if (j > i + 1) {
        out.names.emplace_back(sql.substr(i + 1, j - i - 1));
        out.sql += '?';
        i = j;
        continue;
      }
    }
    out.sql += sql[i];
    ++i;
  }
  return out;
}

std::string FromClauseTable(std::string_view sql) {
  std::size_t i = 0;
  while (i < sql.size()) {
    const std::size_t skipped = SkipQuotedOrComment(sql, i);
    if (skipped != i) {
      i = skipped;
      continue;
    }
    if (!IsNameChar(sql[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < sql.size() && IsNameChar(sql[j])) ++j;
    if (!platform::SameText(sql.substr(i, j - i), "from")) {
      i = j;
      continue;
    }
    while (j < sql.size() && std::isspace(static_cast<unsigned char>(sql[j]))) ++j;
    // The name runs over name characters, quoted parts and the dots between them.
    const std::size_t start = j;
    while (j < sql.size()) {
      const std::size_t q = SkipQuotedOrComment(sql, j);
      if (q != j && sql[j] != '-' && sql[j] != '/') {
        j = q;
      } else if (IsNameChar(sql[j]) || sql[j] == '.') {
        ++j;
      } else {
        break;
      }
    }
    return std::string(sql.substr(start, j - start));
  }
  return {};
}

namespace {

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Index of the next character that is not a blank or a comment.
std::size_t SkipBlanks(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    if (IsBlank(s[i])) {
      ++i;
    } else if ((s[i] == '-' || s[i] == '/') && SkipQuotedOrComment(s, i) != i) {
      i = SkipQuotedOrComment(s, i);
    } else {
      break;
    }
  }
  return i;
}

std::string Unquoted(std::string_view part) {
  const char close = part.front() == '[' ? ']' : part.front();
  std::string out;
  for (std::size_t i = 1; i + 1 < part.size(); ++i) {
    out += part[i];
    if (part[i] == close && i + 2 < part.size() && part[i + 1] == close) ++i;
  }
  return out;
}

bool IsOneOf(std::string_view word, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (platform::SameText(word, w)) return true;
  }
  return false;
}

}  // namespace

std::vector<NamePart> SingleTableOfSelect(std::string_view sql) {
  std::size_t i = SkipBlanks(sql, 0);
  const auto word_at = [&](std::size_t at) {
    std::size_t j = at;
    while (j < sql.size() && IsNameChar(sql[j])) ++j;
    return sql.substr(at, j - at);
  };
  if (!platform::SameText(word_at(i), "select")) return {};
  // The top-level FROM.
  int depth = 0;
  for (;;) {
    if (i >= sql.size()) return {};
    const std::size_t skipped = SkipQuotedOrComment(sql, i);
    if (skipped != i) {
      i = skipped;
    } else if (sql[i] == '(' || sql[i] == ')') {
      depth += sql[i] == '(' ? 1 : -1;
      ++i;
    } else if (IsNameChar(sql[i])) {
      const auto word = word_at(i);
      i += word.size();
      if (depth == 0 && platform::SameText(word, "from")) break;
    } else {
      ++i;
    }
  }
  std::vector<NamePart> parts;
  for (;;) {
    i = SkipBlanks(sql, i);
    if (i < sql.size() && (sql[i] == '[' || sql[i] == '"')) {
      const std::size_t end = SkipQuotedOrComment(sql, i);
      parts.push_back({Unquoted(sql.substr(i, end - i)), true});
      i = end;
    } else if (i < sql.size() && IsNameChar(sql[i])) {
      const auto word = word_at(i);
      parts.push_back({std::string(word), false});
      i += word.size();
    } else {
      return {};
    }
    i = SkipBlanks(sql, i);
    if (i < sql.size() && sql[i] == '.') {
      ++i;
      continue;
    }
    break;
  }
  if (i < sql.size() && sql[i] == '(') return {};  // a table-valued function
  // The rest: no second table, join or set operator at the top level.
  bool clause = false;  // past WHERE, GROUP BY, ORDER BY ...: commas are theirs
  while (i < sql.size()) {
    const std::size_t skipped = SkipQuotedOrComment(sql, i);
    if (skipped != i) {
      i = skipped;
    } else if (sql[i] == '(' || sql[i] == ')') {
      depth += sql[i] == '(' ? 1 : -1;
      ++i;
    } else if (IsNameChar(sql[i])) {
      const auto word = word_at(i);
      i += word.size();
      if (depth != 0) continue;
      if (IsOneOf(word, {"join", "apply", "union", "intersect", "except", "minus", "from", "pivot", "unpivot"})) {
        return {};
      }
      if (IsOneOf(word, {"where", "group", "order", "having", "option", "for", "window", "limit", "offset", "fetch",
                         "connect", "start"})) {
        clause = true;
      }
    } else {
      if (depth == 0 && sql[i] == ',' && !clause) return {};
      ++i;
    }
  }
  return parts;
}

std::string QuoteName(std::string_view name) {
  std::string out;
  std::size_t i = 0;
  while (true) {
    // One part: a quoted part as written, or a plain one up to the next dot.
    std::size_t end = i;
    if (end < name.size() && (name[end] == '[' || name[end] == '"')) {
      end = SkipQuotedOrComment(name, end);
      out.append(name.substr(i, end - i));
    } else {
      end = name.find('.', i);
      if (end == std::string_view::npos) end = name.size();
      out += '[';
      for (const char c : name.substr(i, end - i)) {
        out += c;
        if (c == ']') out += ']';
      }
      out += ']';
    }
    if (end >= name.size() || name[end] != '.') break;
    out += '.';
    i = end + 1;
  }
  return out;
}

}  // namespace dac
