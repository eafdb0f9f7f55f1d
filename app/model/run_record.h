// What one run did, kept for the operator beside the run log: its steps, the
// copy of each table with the values the copy changed on purpose or failed to
// assign, and the verification's report. The copy adds one table at a time;
// the run driver records the steps and writes the record's files.
//
// Thread-safe: copy workers add their tables while the window's thread reads.
// A table's counts are gathered by its own worker and added once, when its
// copy ends, so that no value of the copy waits for a lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace app {

// The values of one column that one field rule changed, or whose assignment
// to the target field failed.
struct ChangedValues {
  std::string column;
  std::string rule;  // the field rule's name, or kAssignmentFailed
  std::int64_t count = 0;
  std::string example;      // the first such source value, in text form
  std::string example_key;  // the key of that value's row ("ANQID=17"); empty when the table has none
  std::string message;      // failed assignments: the first error

  static constexpr const char* kAssignmentFailed = "assignment-failed";
};

// The copy of one table.
struct TableCopy {
  std::string table;
  int worker_slot = 0;
  std::chrono::system_clock::time_point start;
  std::chrono::system_clock::time_point finish;
  std::int64_t source_rows = 0;   // the source query's row count
  std::int64_t rows_read = 0;     // source rows read, also those that did not arrive
  std::int64_t rows_dropped = 0;  // rows the target's cache refused to take
  int columns = 0;                // fields of the target table
  bool copied = true;             // false: a register table without acUserDef, left alone
  std::string error;              // the error that ended the copy; empty when none did
  std::vector<ChangedValues> changes;
};

enum class StepOutcome {
  kRunning,    // started, not yet ended (or the program stopped in it)
  kDone,       // returned
  kNotTicked,  // returned without doing anything: its box was clear
  kStopped,    // returned without completing, which ends the run
  kFailed,     // an error left it and ended the run
};

struct StepRecord {
  std::string name;
  std::chrono::system_clock::time_point start;
  std::chrono::system_clock::time_point finish;
  StepOutcome outcome = StepOutcome::kRunning;
  std::string detail;  // the error of a failed step; entries it added to the run log
};

// The verification's report as its query returned it, values in text form.
struct VerificationReport {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};

class RunRecord {
 public:
  // Forgets the previous run.
  void Clear();
  void AddTable(TableCopy table);
  // The tables in the order their copies ended.
  std::vector<TableCopy> Tables() const;

  // Window's thread only.
  void StepStarted(std::string name, std::chrono::system_clock::time_point at);
  // Ends the step started last.
  void StepEnded(StepOutcome outcome, std::string detail, std::chrono::system_clock::time_point at);
  std::vector<StepRecord> Steps() const;
  void SetVerification(VerificationReport report);
  VerificationReport Verification() const;

 private:
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::vector<TableCopy> tables_;
  std::vector<StepRecord> steps_;
  VerificationReport verification_;
};

}  // namespace app
