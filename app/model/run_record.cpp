/*
 * Keeps a run's tables, steps and verification report under one mutex. Each getter returns a copy,
 * so a caller reads a snapshot while workers keep adding.
 */
#include "app/model/run_record.h"

#include <utility>

namespace app {

void RunRecord::Clear() {
  std::lock_guard lock(mutex_);
  tables_.clear();
  steps_.clear();
  verification_ = {};
}

void RunRecord::AddTable(TableCopy table) {
  std::lock_guard lock(mutex_);
  tables_.push_back(std::move(table));
}

std::vector<TableCopy> RunRecord::Tables() const {
  std::lock_guard lock(mutex_);
  return tables_;
}

void RunRecord::StepStarted(std::string name, std::chrono::system_clock::time_point at) {
  std::lock_guard lock(mutex_);
  // Start and finish are both `at` until StepEnded sets the finish.
  steps_.push_back({std::move(name), at, at, StepOutcome::kRunning, {}});
}

void RunRecord::StepEnded(StepOutcome outcome, std::string detail, std::chrono::system_clock::time_point at) {
  std::lock_guard lock(mutex_);
  // Ending a step when none was started does nothing.
  if (steps_.empty()) return;
  // Only the last step is ended, so steps are not nested.
  StepRecord& step = steps_.back();
  step.finish = at;
  step.outcome = outcome;
  step.detail = std::move(detail);
}

std::vector<StepRecord> RunRecord::Steps() const {
  std::lock_guard lock(mutex_);
  return steps_;
}

void RunRecord::SetVerification(VerificationReport report) {
  std::lock_guard lock(mutex_);
  verification_ = std::move(report);
}

VerificationReport RunRecord::Verification() const {
  std::lock_guard lock(mutex_);
  return verification_;
}

}  // namespace app
