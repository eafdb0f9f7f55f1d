#include "copy/value_changes.h"

#include <utility>

namespace copy {
namespace {

constexpr std::size_t kExampleBytes = kExampleChars / 2;

// At most `chars` code points of UTF-8 `text`, never cutting one in two.
std::string Shortened(const std::string& text, std::size_t chars) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // a continuation byte
    if (seen++ == chars) return text.substr(0, i) + "...";
  }
  return text;
}

}  // namespace

std::string ExampleText(const dac::Value& value) {
  switch (value.Kind()) {
    case dac::ValueKind::kNull:
      return "NULL";
    case dac::ValueKind::kBytes: {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const dac::Bytes& bytes = value.AsBytes();
      std::string out = "0x";
      for (std::size_t i = 0; i < bytes.size() && i < kExampleBytes; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
      }
      if (bytes.size() > kExampleBytes) out += "...";
      return out;
    }
    case dac::ValueKind::kText:
      return Shortened(value.AsText(), kExampleChars);
    default:
      return value.ToText();
  }
}

void ValueChanges::SetColumns(std::vector<std::string> columns) {
  columns_ = std::move(columns);
  tallies_.assign(columns_.size() * kFieldRuleCount, Tally{});
}

void ValueChanges::Remember(Tally& t, const dac::Value& source, std::string key, std::string_view message) {
  t.example = ExampleText(source);
  t.example_key = std::move(key);
  t.message = message;
}

std::vector<app::ChangedValues> ValueChanges::Lines() const {
  std::vector<app::ChangedValues> lines;
  for (std::size_t field = 0; field < columns_.size(); ++field) {
    const auto add = [&](FieldRule rule, std::string rule_name) {
      const Tally& t = tallies_[Slot(static_cast<int>(field), rule)];
      if (t.count == 0) return;
      lines.push_back({columns_[field], std::move(rule_name), t.count, t.example, t.example_key, t.message});
    };
    for (int r = 1; r < kFieldRuleCount; ++r) {
      const auto rule = static_cast<FieldRule>(r);
      add(rule, std::string(FieldRuleName(rule)));
    }
    add(FieldRule::kNone, app::ChangedValues::kAssignmentFailed);
  }
  return lines;
}

}  // namespace copy
