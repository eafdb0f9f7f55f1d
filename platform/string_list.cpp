#include "platform/string_list.h"

#include <stdexcept>

#include "platform/text.h"

namespace platform {

namespace {

std::string_view NameOf(std::string_view line) {
  return line.substr(0, line.find('='));
}

}  // namespace

const std::string& StringList::Strings(std::size_t index) const {
  if (index >= lines_.size()) throw std::out_of_range("StringList: index out of range");
  return lines_[index];
}

std::string StringList::Names(std::size_t index) const {
  return std::string(NameOf(Strings(index)));
}

std::string StringList::ValueFromIndex(std::size_t index) const {
  const std::string& line = Strings(index);
  std::size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

std::size_t StringList::Add(std::string line) {
  lines_.push_back(std::move(line));
  Changed();
  return lines_.size() - 1;
}

void StringList::Delete(std::size_t index) {
  if (index >= lines_.size()) throw std::out_of_range("StringList: index out of range");
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
  Changed();
}

void StringList::Clear() {
  if (lines_.empty()) return;
  lines_.clear();
  Changed();
}

int StringList::IndexOfName(std::string_view name) const {
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (SameText(NameOf(lines_[i]), name)) return static_cast<int>(i);
  return -1;
}

std::string StringList::Values(std::string_view name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(static_cast<std::size_t>(i));
}

void StringList::SetValue(std::string_view name, std::string_view value) {
  int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(static_cast<std::size_t>(i));
    return;
  }
  std::string line = std::string(name) + "=" + std::string(value);
  if (i < 0) {
    Add(std::move(line));
  } else if (lines_[static_cast<std::size_t>(i)] != line) {
    lines_[static_cast<std::size_t>(i)] = std::move(line);
    Changed();
  }
}

std::string StringList::Text() const {
  std::string text;
  for (const auto& line : lines_) text += line + "\r\n";
  return text;
}

void StringList::SetText(std::string_view text) {
  std::vector<std::string> lines = SplitLines(text);
  if (lines == lines_) return;
  lines_ = std::move(lines);
  Changed();
}

void StringList::Assign(const StringList& other) {
  if (&other == this || other.lines_ == lines_) return;
  lines_ = other.lines_;
  Changed();
}

void StringList::Changed() const {
  if (OnChange) OnChange();
}

}  // namespace platform
