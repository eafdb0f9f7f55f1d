// Prints the table Log of the library's diagnostic log, for the examples: the
// rows the log's one-second timer wrote, once their count has stayed put for
// longer than one flush interval (at most 15 seconds of waiting).
#pragma once

#include <functional>
#include <string>

namespace examples {

// Each row as one line (values joined by " | ", line breaks shown as "\n")
// through `print`, after a heading line. Returns the number of rows, or -1
// when the log cannot be opened.
int PrintLogTable(const std::string& file, const std::function<void(const std::string&)>& print);

}  // namespace examples
