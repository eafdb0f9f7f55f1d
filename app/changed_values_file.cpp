/*
 * Turns the table copies of a run into two views of the values the copy changed: a CSV text and
 * one summary line per table. Both take the tables by value and sort that copy by case-folded
 * name, and within a table the changes keep the order of its vector. ChangedValuesFileName derives
 * the CSV's path from the run log's.
 */
#include "app/changed_values_file.h"

#include <algorithm>

#include "platform/text.h"

namespace app {
namespace {

void SortByName(std::vector<TableCopy>& tables) {
  // stable_sort keeps tables whose names fold alike in the order they were recorded.
  std::stable_sort(tables.begin(), tables.end(), [](const TableCopy& a, const TableCopy& b) {
    return platform::CaseFold(a.table) < platform::CaseFold(b.table);
  });
}

void AppendField(std::string& line, const std::string& field) {
  // An empty field is written as nothing. Example: `say "hi"` has a quote, so it becomes `"say
  // ""hi"""`.
  const bool quote = field.find_first_of(",\"\r\n") != std::string::npos ||
                     (!field.empty() && (field.front() == ' ' || field.back() == ' '));
  if (!quote) {
    line += field;
    return;
  }
  line += '"';
  for (const char c : field) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

std::string Plural(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::filesystem::path ChangedValuesFileName(const std::filesystem::path& run_log) {
  std::filesystem::path name = run_log;
  // stem() drops only the last extension: "run.log" becomes "run.changes.csv", and "a.b.log"
  // becomes "a.b.changes.csv".
  name.replace_filename(run_log.stem().string() + ".changes.csv");
  return name;
}

std::string ChangedValuesCsv(std::vector<TableCopy> tables) {
  SortByName(tables);
  std::string csv = "table,column,rule,count,example,example_key,message\r\n";
  for (const TableCopy& t : tables) {
    for (const ChangedValues& c : t.changes) {
      std::string line;
      // The first three fields are each followed by a comma and the last three are each preceded
      // by one, so the count between them is never quoted.
      for (const std::string* field : {&t.table, &c.column, &c.rule}) {
        AppendField(line, *field);
        line += ',';
      }
      line += std::to_string(c.count);
      for (const std::string* field : {&c.example, &c.example_key, &c.message}) {
        line += ',';
        AppendField(line, *field);
      }
      csv += line + "\r\n";
    }
  }
  return csv;
}

std::vector<std::string> ChangedValuesSummary(std::vector<TableCopy> tables) {
  SortByName(tables);
  std::vector<std::string> lines;
  for (const TableCopy& t : tables) {
    std::int64_t changed = 0;
    std::int64_t failed = 0;
    std::string rules;
    for (const ChangedValues& c : t.changes) {
      // Failed assignments are counted apart and stay out of the rule list.
      if (c.rule == ChangedValues::kAssignmentFailed) {
        failed += c.count;
        continue;
      }
      changed += c.count;
      if (!rules.empty()) rules += ", ";
      rules += c.column + " " + c.rule + " " + std::to_string(c.count);
    }
    std::string line = platform::ShowControls(t.table) + ": ";
    // Example: column A with null-text 2 and column B with money-above-max 1 give "T: 3 values
    // changed (A null-text 2, B money-above-max 1)".
    line += changed == 0 ? "no value changed" : Plural(changed, "value changed", "values changed") + " (" + rules + ")";
    if (failed > 0) line += ", " + Plural(failed, "assignment failed", "assignments failed");
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace app
