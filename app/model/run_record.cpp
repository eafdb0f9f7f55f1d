#include "app/model/run_record.h"

#include <utility>

namespace app {

void RunRecord::Clear() {
  std::lock_guard lock(mutex_);
  tables_.clear();
}

void RunRecord::AddTable(TableCopy table) {
  std::lock_guard lock(mutex_);
  tables_.push_back(std::move(table));
}

std::vector<TableCopy> RunRecord::Tables() const {
  std::lock_guard lock(mutex_);
  return tables_;
}

}  // namespace app
