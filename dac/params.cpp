#include "dac/params.h"

#include "dac/field.h"
#include "platform/text.h"

namespace dac {

Param* Params::FindParam(std::string_view name) {
  for (auto& p : items_) {
    if (platform::SameText(p.name, name)) return &p;
  }
  return nullptr;
}

const Param* Params::FindParam(std::string_view name) const { return const_cast<Params*>(this)->FindParam(name); }

Param& Params::ParamByName(std::string_view name) {
  if (Param* p = FindParam(name)) return *p;
  throw DatabaseError("Parameter '" + std::string(name) + "' not found");
}

Param& Params::Add(std::string name, Value value) {
  if (Param* p = FindParam(name)) return *p;
  Param& added = items_.emplace_back();
  added.name = std::move(name);
  added.value = std::move(value);
  return added;
}

void Params::Rebuild(const std::vector<std::string>& names) {
  Params rebuilt;
  for (const auto& name : names) {
    if (rebuilt.FindParam(name)) continue;
    const Param* old = FindParam(name);
    Param& kept = rebuilt.items_.emplace_back(old ? *old : Param());
    kept.name = name;
  }
  items_ = std::move(rebuilt.items_);
}

}  // namespace dac
