/*
 * Splits an Oracle-dialect script into statements the way SQL*Plus does, and runs them.
 * OracleScriptReader::Next reads the stream line by line through a small state machine (code,
 * quoted text, quoted name, block comment). In code, a statement ends at a ";" unless its text so
 * far opens a PL/SQL-like block; it also ends at a line holding only "/". Whatever follows a ";"
 * on the same line is kept in pending_, and the next call reads that before it takes a new line
 * from the stream. RunOracleScript passes each statement to the connection, skipping COMMITs, and
 * runs the script in one transaction unless the caller already has one open.
 */
#include "drivers/embedded/oracle/oracle_script.h"

#include <cctype>
#include <optional>
#include <vector>

#include "dac/transaction.h"
#include "platform/text.h"

namespace embedded::oracle {
namespace {

// The first words of a statement, upper case, comments skipped.
std::vector<std::string> LeadingWords(std::string_view s, std::size_t count) {
  // Whitespace and both kinds of comment are skipped, and the scan stops at the first character
  // that cannot start a word. So "CREATE OR REPLACE PACKAGE" gives four words, while "(SELECT"
  // gives none.
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < s.size() && words.size() < count) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (s.compare(i, 2, "--") == 0) {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (s.compare(i, 2, "/*") == 0) {
      const std::size_t close = s.find("*/", i + 2);
      i = close == std::string_view::npos ? s.size() : close + 2;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t k = i;
      while (k < s.size() && (std::isalnum(static_cast<unsigned char>(s[k])) || s[k] == '_' || s[k] == '$')) ++k;
      words.push_back(platform::UpperAscii(s.substr(i, k - i)));
      i = k;
    } else {
      // A quote, a digit or punctuation ends the scan, so no word after it is counted.
      break;
    }
  }
  return words;
}

// Blocks that SQL*Plus ends only at a "/" line, because ";" is part of them.
bool IsBlock(std::string_view text) {
  const auto w = LeadingWords(text, 5);
  if (w.empty()) return false;
  if (w[0] == "BEGIN" || w[0] == "DECLARE") return true;
  if (w[0] != "CREATE") return false;
  // k steps past the optional OR REPLACE and then EDITIONABLE or NONEDITIONABLE. For "CREATE OR
  // REPLACE EDITIONABLE PACKAGE", k goes 1, 3, 4 and lands on PACKAGE. That is the longest prefix,
  // which is why IsBlock asks for five words.
  std::size_t k = 1;
  if (k + 1 < w.size() && w[k] == "OR" && w[k + 1] == "REPLACE") k += 2;
  if (k < w.size() && (w[k] == "EDITIONABLE" || w[k] == "NONEDITIONABLE")) ++k;
  if (k >= w.size()) return false;
  const std::string& what = w[k];
  return what == "PROCEDURE" || what == "FUNCTION" || what == "PACKAGE" || what == "TRIGGER" || what == "TYPE";
}

bool IsSqlPlusCommand(std::string_view line) {
  // Only the first word decides. Next asks this only at the start of a statement, so "SET" on the
  // second line of an UPDATE stays statement text.
  const auto w = LeadingWords(line, 1);
  if (w.empty()) return false;
  static const char* const kCommands[] = {"SET",    "PROMPT", "REM",   "REMARK", "SPOOL",    "WHENEVER",
                                          "EXIT",   "QUIT",   "SHOW",  "DEFINE", "UNDEFINE", "COLUMN",
                                          "TTITLE", "BTITLE", "BREAK", "CLEAR",  "PAUSE",    "ACCEPT"};
  for (const char* c : kCommands) {
    if (w[0] == c) return true;
  }
  return false;
}

}  // namespace

bool OracleScriptReader::Next(ScriptStatement& statement) {
  std::string text;
  bool content = false;
  int start_line = 0;
  // The state carries across the lines of one call, so a quote or comment that spans lines stays
  // open. Each call starts again in code.
  enum class In { kCode, kText, kName, kComment } in = In::kCode;

  // Appends the line to text character by character while tracking quotes and comments. A ";" that
  // ends the statement is left out of text.
  auto feed = [&](const std::string& line, int number) -> std::optional<std::size_t> {
    // Returns the offset after a ";" that ended the statement, if one did.
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      switch (in) {
        case In::kComment:
          text += c;
          if (c == '*' && i + 1 < line.size() && line[i + 1] == '/') {
            text += '/';
            ++i;
            in = In::kCode;
          }
          continue;
        case In::kText:
          text += c;
          if (c == '\'') in = In::kCode;  // '' reads as two texts, which is the same for splitting
          continue;
        case In::kName:
          text += c;
          if (c == '"') in = In::kCode;
          continue;
        case In::kCode:
          break;
      }
      // A "--" comment takes the rest of the line as it stands, so a ";" inside it never ends the
      // statement.
      if (c == '-' && i + 1 < line.size() && line[i + 1] == '-') {
        text.append(line, i, std::string::npos);
        break;
      }
      if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
        text += "/*";
        ++i;
        in = In::kComment;
        continue;
      }
      // IsBlock reads text again from its start on every ";". Once the first words name a block,
      // every ";" stays in the text and only a "/" line ends it. A ";" met before any content does
      // not end anything: it becomes the statement's first character.
      if (c == ';' && content && !IsBlock(text)) return i + 1;
      if (!std::isspace(static_cast<unsigned char>(c)) && !content) {
        content = true;
        start_line = number;
      }
      if (c == '\'') in = In::kText;
      if (c == '"') in = In::kName;
      text += c;
    }
    // getline drops the newline, so it is put back. This keeps the script's line layout and ends
    // any "--" comment at the line's end.
    text += '\n';
    return std::nullopt;
  };

  for (;;) {
    std::string line;
    int number = 0;
    // The rest of a line after a ";" starts the next statement, keeping that line's number. It is
    // fed as it stands, without the SQL*Plus-command and "/" checks that apply only to whole
    // lines.
    if (!pending_.empty()) {
      line = std::move(pending_);
      pending_.clear();
      number = pending_line_;
    } else {
      if (!std::getline(in_, line)) break;
      // Drops a trailing carriage return so that "/" lines and commands are recognised the same
      // way in CRLF scripts.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      number = ++line_;
      // A SQL*Plus command is skipped only where a statement would start, and outside quotes and
      // comments.
      if (in == In::kCode && !content) {
        if (IsSqlPlusCommand(line)) continue;
      }
      // Inside a quote or comment, a "/" line is ordinary text.
      if (in == In::kCode && platform::Trim(line) == "/") {
        if (!content) continue;  // after a ";": SQL*Plus would run the statement again
        statement = {std::move(text), start_line};
        return true;
      }
    }
    if (auto end = feed(line, number)) {
      // The rest is kept only when it is not blank, so "SELECT 1 FROM dual;  " leaves nothing
      // pending.
      const std::string rest = line.substr(*end);
      if (!platform::Trim(rest).empty()) {
        pending_ = rest;
        pending_line_ = number;
      }
      statement = {std::move(text), start_line};
      return true;
    }
  }
  // At the end of the stream, unterminated content is returned as a final statement. Trailing
  // comments or whitespace alone never set content, so they yield no statement.
  if (!content) return false;
  statement = {std::move(text), start_line};
  return true;
}

OracleScriptError::OracleScriptError(const std::string& source, int line, const dac::DriverError& cause)
    : std::runtime_error(source + ":" + std::to_string(line) + ": " + cause.ServerMessage()),
      line_(line),
      cause_(cause) {}

std::size_t RunOracleScript(dac::Connection& connection, std::istream& script, const std::string& source) {
  // A caller's transaction is the caller's to end; otherwise the script has
  // one of its own, rolled back whatever error leaves it.
  std::optional<dac::Transaction> own;
  // own stays empty when the caller already has a transaction open, so neither the commit below
  // nor the unwinding of an error ends that transaction.
  if (!connection.InTransaction()) own.emplace(connection);
  OracleScriptReader reader(script);
  ScriptStatement statement;
  std::size_t count = 0;
  while (reader.Next(statement)) {
    const auto words = LeadingWords(statement.text, 1);
    // A COMMIT statement is neither run nor counted.
    if (!words.empty() && words[0] == "COMMIT") continue;
    try {
      connection.Execute(statement.text);
    } catch (const dac::DriverError& e) {
      // Only a DriverError is wrapped. The line reported is the statement's first line, not the
      // line where the error arose.
      throw OracleScriptError(source, statement.line, e);
    }
    ++count;
  }
  // The commit is reached only after every statement has run.
  if (own) own->Commit();
  return count;
}

}  // namespace embedded::oracle
