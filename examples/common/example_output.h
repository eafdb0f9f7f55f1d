// What the examples print: whole lines, one thread at a time (the library
// reports some things from threads of its own), and logged texts on one line.
#pragma once

#include <string>
#include <string_view>

namespace examples {

// `line` and a line break on standard output.
void Print(const std::string& line);

// Line breaks shown as the two characters a reader expects; carriage returns dropped.
std::string OneLine(std::string_view text);

}  // namespace examples
