// Splits SQL text into tokens for the embedded servers' statement handling.
// Both dialects: "double quoted" names, [bracketed] names (SQL Server), 'texts'
// with '' inside, N'texts', numbers, "?" and ":name" parameters, operators.
// Comments (-- to line end, /* */) and blanks are skipped; every token keeps its
// place in the text so that callers can cut and rewrite the original.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace embedded {

enum class TokenKind {
  kWord,        // a bare name or keyword
  kQuotedName,  // "name" or [name]; `text` holds the name without quotes
  kString,      // 'text'; `text` holds the value with '' undone
  kNumber,
  kParameter,   // ? or :name
  kSymbol,      // ( ) , ; . = < > <= >= <> != + - * / % || and the like
  kEnd,
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;
  std::size_t begin = 0;  // offsets into the source text, end exclusive
  std::size_t end = 0;
  bool national = false;  // N'...'

  // A bare word equal to `keyword` without regard to ASCII case.
  bool Is(std::string_view keyword) const;
  bool IsSymbol(std::string_view symbol) const { return kind == TokenKind::kSymbol && text == symbol; }
};

// Text the lexer cannot read: a quote, a bracketed name or a comment left open.
// Each dialect answers it with its own server's error, chosen by what was left
// open and where it began.
class LexError : public std::runtime_error {
 public:
  enum class Unclosed { kText, kName, kComment };
  LexError(Unclosed what, std::size_t offset);
  Unclosed What() const { return what_; }
  // Offset of the opening quote, bracket or "/*" in the source text.
  std::size_t Offset() const { return offset_; }

 private:
  Unclosed what_;
  std::size_t offset_;
};

// Throws LexError.
std::vector<Token> Tokenize(std::string_view sql);

// 'text' with every ' doubled.
std::string QuoteSqlString(std::string_view text);

}  // namespace embedded
