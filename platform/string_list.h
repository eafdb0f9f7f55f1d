// A list of text lines, most of them name=value pairs, with a change notice:
// the options lists of the component library (a connection's specific options,
// its key procedures, a component's free-form tag lines).
// Names are matched without regard to case; the first line with a name wins.
// A line without '=' has that whole line as its name and an empty value.
// OnChange runs after every change, once per call (SetText and Assign count as
// one change); it is not run for a call that changes nothing.
// Owned by value; not for concurrent use from several threads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class StringList {
 public:
  std::size_t Count() const { return lines_.size(); }
  // The line at `index` (std::out_of_range when there is none).
  const std::string& Strings(std::size_t index) const;
  // The part before the first '=' of the line at `index`, and the part after it.
  std::string Names(std::size_t index) const;
  std::string ValueFromIndex(std::size_t index) const;

  // Appends a line; returns its index.
  std::size_t Add(std::string line);
  // Removes the line at `index` (std::out_of_range when there is none).
  void Delete(std::size_t index);
  void Clear();

  // The index of the first line named `name`, or -1.
  int IndexOfName(std::string_view name) const;
  // The value of the first line named `name`; empty when there is none.
  std::string Values(std::string_view name) const;
  // Replaces the value of the first line named `name`, or appends name=value
  // when there is none; an empty value deletes the line.
  void SetValue(std::string_view name, std::string_view value);

  // Every line followed by a line break ("\r\n", as the stored texts have it).
  std::string Text() const;
  // Replaces the lines by those of `text`, split at "\r\n", "\n" or "\r"; a
  // final line break does not make an empty last line.
  void SetText(std::string_view text);
  // Copies the lines of `other` (not its OnChange).
  void Assign(const StringList& other);

  std::function<void()> OnChange;

 private:
  void Changed() const;

  std::vector<std::string> lines_;
};

}  // namespace platform
