// The changed-value record of a run as the operator gets it: a CSV file beside
// the run log (MgrQARNETH_<stamp>.changes.csv), one line per table, column and
// rule, and a summary of one line per table for standard error.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/model/run_record.h"

namespace app {

// The record's name for the run log `run_log`: its name with ".changes.csv"
// in place of ".log".
std::filesystem::path ChangedValuesFileName(const std::filesystem::path& run_log);

// The header line "table,column,rule,count,example,example_key,message", then
// one line per table, column and rule (tables by name, columns in table
// order); lines end in CR LF; fields quoted as RFC 4180 says where they hold
// a comma, a quote, a line break or a blank at either end.
std::string ChangedValuesCsv(std::vector<TableCopy> tables);

// "<table>: 3 values changed (money-above-max 1, null-text 2), 1 assignment failed",
// or "<table>: no value changed", one line per table, by name.
std::vector<std::string> ChangedValuesSummary(std::vector<TableCopy> tables);

}  // namespace app
