#include "examples/common/example_output.h"

#include <iostream>
#include <mutex>

namespace examples {

void Print(const std::string& line) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  std::cout << line << '\n';
}

std::string OneLine(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace examples
