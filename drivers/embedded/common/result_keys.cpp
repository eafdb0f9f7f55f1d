#include "drivers/embedded/common/result_keys.h"

#include "platform/text.h"

namespace embedded {

void MarkPrimaryKey(const std::vector<std::optional<ColumnOrigin>>& origins,
                    const std::function<std::vector<std::string>(const ColumnOrigin& table)>& primary_key,
                    std::vector<dac::Column>& columns) {
  const ColumnOrigin* table = nullptr;
  for (const auto& origin : origins) {
    if (!origin) continue;
    if (!table) {
      table = &*origin;
    } else if (origin->schema != table->schema || origin->table != table->table) {
      return;
    }
  }
  if (!table) return;
  const std::vector<std::string> key = primary_key(*table);
  if (key.empty()) return;
  std::vector<std::size_t> marked;
  for (const auto& name : key) {
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < origins.size() && i < columns.size(); ++i) {
      if (!origins[i] || !platform::SameText(origins[i]->column, name)) continue;
      if (at) return;  // the same key column twice: which one would a write use?
      at = i;
    }
    if (!at) return;
    marked.push_back(*at);
  }
  for (const std::size_t i : marked) columns[i].key = true;
}

}  // namespace embedded
