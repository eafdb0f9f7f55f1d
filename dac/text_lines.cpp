#include "dac/text_lines.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/text.h"

namespace dac {

TextLines& TextLines::operator=(const TextLines& other) {
  if (this != &other) {
    lines_ = other.lines_;
    Changed();
  }
  return *this;
}

TextLines& TextLines::operator=(std::string_view text) {
  SetText(text);
  return *this;
}

std::string TextLines::Text() const {
  std::string out;
  for (const auto& line : lines_) {
    out += line;
    out += "\r\n";
  }
  return out;
}

void TextLines::SetText(std::string_view text) {
  lines_ = platform::SplitLines(text);
  Changed();
}

void TextLines::Add(std::string line) {
  lines_.push_back(std::move(line));
  Changed();
}

void TextLines::Clear() {
  lines_.clear();
  Changed();
}

void TextLines::LoadFromFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file \"" + path.string() + "\"");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("Cannot read file \"" + path.string() + "\"");
  // A UTF-8 byte order mark is not part of the first statement.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  SetText(text);
}

void TextLines::Changed() {
  if (on_change_) on_change_();
}

}  // namespace dac
