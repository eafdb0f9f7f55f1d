// Splitting a script into the batches that go to the server one at a time,
// by the rule of SQL Server's own tools: a line holding only "go" (any letter
// case, blanks around it) ends a batch. The "go" line belongs to no batch;
// batches holding nothing but blanks are left out. A batch keeps its lines as
// written, joined by CR LF.
//
// A "go" line inside a string ('...' with '' for a quote), a quoted name
// ("..." with ""), a bracketed name ([...] with ]]) or a comment (-- to the
// end of its line, /* ... */ nesting as T-SQL nests them) is text of the
// batch: a name or a literal pasted into a statement cannot end it and start
// another. Whatever is left open at the end of the script belongs to the last
// batch, which the server then refuses whole.
// Pure function, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dac {

std::vector<std::string> SplitScriptBatches(const std::vector<std::string>& lines);

// The same batches with the number (from 1) of the script line each starts
// at, for messages that point into the script.
struct ScriptBatch {
  std::string text;
  std::size_t first_line = 0;
};
std::vector<ScriptBatch> SplitScriptBatchesWithLines(const std::vector<std::string>& lines);

}  // namespace dac
