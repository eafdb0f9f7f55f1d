#include "dac/script_batches.h"

#include <string_view>

#include "platform/text.h"

namespace dac {
namespace {

bool IsBatchEnd(const std::string& line) { return platform::SameText(platform::Trim(line), "go"); }

// Where a script's text stands at a line break.
struct Context {
  enum Kind { kCode, kString, kQuotedName, kBracketName, kBlockComment } kind = kCode;
  int comment_depth = 0;  // of nested /* */ while in kBlockComment
};

// Carries `context` over one line of the script.
void ScanLine(std::string_view line, Context& context) {
  auto closing = [&](std::size_t& i, char close) {
    // A doubled closing character stands for itself and closes nothing.
    if (i + 1 < line.size() && line[i + 1] == close) {
      ++i;
      return false;
    }
    return true;
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    const char next = i + 1 < line.size() ? line[i + 1] : '\0';
    switch (context.kind) {
      case Context::kCode:
        if (c == '\'') {
          context.kind = Context::kString;
        } else if (c == '"') {
          context.kind = Context::kQuotedName;
        } else if (c == '[') {
          context.kind = Context::kBracketName;
        } else if (c == '-' && next == '-') {
          return;  // the rest of the line is a comment
        } else if (c == '/' && next == '*') {
          context.kind = Context::kBlockComment;
          context.comment_depth = 1;
          ++i;
        }
        break;
      case Context::kString:
        if (c == '\'' && closing(i, '\'')) context.kind = Context::kCode;
        break;
      case Context::kQuotedName:
        if (c == '"' && closing(i, '"')) context.kind = Context::kCode;
        break;
      case Context::kBracketName:
        if (c == ']' && closing(i, ']')) context.kind = Context::kCode;
        break;
      case Context::kBlockComment:
        if (c == '/' && next == '*') {
          ++context.comment_depth;
          ++i;
        } else if (c == '*' && next == '/') {
          ++i;
          if (--context.comment_depth == 0) context.kind = Context::kCode;
        }
        break;
    }
  }
}

}  // namespace

std::vector<ScriptBatch> SplitScriptBatchesWithLines(const std::vector<std::string>& lines) {
  std::vector<ScriptBatch> batches;
  ScriptBatch batch;
  bool has_lines = false;
  Context context;
  auto finish = [&] {
    if (has_lines && !platform::Trim(batch.text).empty()) batches.push_back(std::move(batch));
    batch = ScriptBatch{};
    has_lines = false;
  };
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (context.kind == Context::kCode && IsBatchEnd(line)) {
      finish();
      continue;
    }
    ScanLine(line, context);
    if (has_lines) {
      batch.text += "\r\n";
    } else {
      batch.first_line = n + 1;
    }
    batch.text += line;
    has_lines = true;
  }
  finish();
  return batches;
}

std::vector<std::string> SplitScriptBatches(const std::vector<std::string>& lines) {
  std::vector<std::string> texts;
  for (auto& batch : SplitScriptBatchesWithLines(lines)) texts.push_back(std::move(batch.text));
  return texts;
}

}  // namespace dac
