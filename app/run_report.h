// The report of a run for a person: MgrQARNETH_<stamp>.html beside the run
// log, one self-contained page (inline style and SVG; nothing fetched, no
// script) with the run's settings, its steps, every table's copy and
// verification, a chart of the copy on its workers and the tables ranked by
// copy time. The run rewrites it at every step, so that it holds the run up
// to the step in progress.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/model/run_record.h"

namespace app {

struct RunReportInput {
  std::string title;  // the window caption
  std::filesystem::path run_log;
  std::filesystem::path changes_file;  // empty: none written
  std::chrono::system_clock::time_point start;
  std::optional<std::chrono::system_clock::time_point> finish;
  std::string state;  // "in progress", "finished", ...
  // Name and value of each setting, in order; no password among them.
  std::vector<std::pair<std::string, std::string>> settings;
  std::vector<StepRecord> steps;
  std::vector<TableCopy> tables;
  VerificationReport verification;
};

// The report's name for the run log `run_log`: ".html" in place of ".log".
std::filesystem::path RunReportFileName(const std::filesystem::path& run_log);

// The page. Every text from a server or a person is escaped, and password
// literals in messages are masked as in the run log.
std::string RunReportHtml(const RunReportInput& run);

}  // namespace app
