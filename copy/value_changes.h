// The changed-value counts of one table's copy: per target field and field
// rule, how many values the rule changed, and per field how many assignments
// to the target field failed; each with the first such source value and the
// key of its row. The copy hands the counts to the run's record when the
// table ends; a check that only predicts the changes can count the same way.
//
// One object per table copy, used by one thread: no locks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/run_record.h"
#include "copy/field_rules.h"
#include "dac/driver.h"

namespace copy {

// A source value as a record shows it: NULL as "NULL", bytes in hex, and at
// most kExampleChars characters (then "...").
inline constexpr std::size_t kExampleChars = 100;
std::string ExampleText(const dac::Value& value);

class ValueChanges {
 public:
  // Starts the counts for target fields of these names, by field position.
  void SetColumns(std::vector<std::string> columns);

  // Counts one value of field `field` that `rule` changed (kNone counts
  // nothing). `row_key()` gives the key of the value's row in text form; it
  // is called only for the first value of a field and rule.
  template <class RowKey>
  void Count(int field, FieldRule rule, const dac::Value& source, RowKey&& row_key) {
    if (rule == FieldRule::kNone) return;
    Tally& t = tallies_[Slot(field, rule)];
    if (t.count++ == 0) Remember(t, source, row_key(), {});
  }

  // Counts one value of field `field` whose assignment failed with `message`.
  template <class RowKey>
  void CountFailure(int field, const dac::Value& source, std::string_view message, RowKey&& row_key) {
    Tally& t = tallies_[Slot(field, FieldRule::kNone)];
    if (t.count++ == 0) Remember(t, source, row_key(), message);
  }

  // One line per field and rule with a count, by field position, the rules in
  // their order and failed assignments last.
  std::vector<app::ChangedValues> Lines() const;

 private:
  struct Tally {
    std::int64_t count = 0;
    std::string example;
    std::string example_key;
    std::string message;
  };
  // kFieldRuleCount slots per field, indexed by rule; kNone's slot holds
  // the failed assignments.
  static std::size_t Slot(int field, FieldRule rule) {
    return static_cast<std::size_t>(field) * kFieldRuleCount + static_cast<std::size_t>(rule);
  }
  static void Remember(Tally& t, const dac::Value& source, std::string key, std::string_view message);

  std::vector<std::string> columns_;
  std::vector<Tally> tallies_;
};

}  // namespace copy
