// What a run would do to one source column's values, worked out without a
// target: the column's type as the type mapping gives it, the field rule that
// would change a value, and whether the target would refuse the value the
// copy sends. Pure: safe from any thread.
#pragma once

#include <optional>
#include <string>

#include "copy/field_rules.h"
#include "dac/driver.h"
#include "schema/column_row.h"

namespace check {

// The target's column for one source column.
struct ColumnPlan {
  std::string name;
  std::string data_type;    // the Oracle type as the catalogue gives it
  std::string target_type;  // without the identity and not-null clauses; empty: the column is left out
  dac::FieldType field_type = dac::FieldType::ftUnknown;  // as the target's dataset would report it
  // What the target's type holds: a text's characters, an integer's range or
  // a decimal's precision and scale.
  enum class Limit { kNone, kText, kInteger, kDecimal } limit = Limit::kNone;
  std::size_t length = 0;
  dac::Decimal min, max;
  int precision = 0, scale = 0;
};

ColumnPlan PlanColumn(const schema::ColumnRow& row);

// What becomes of one source value of a planned (not left-out) column.
struct ValueOutcome {
  copy::FieldRule rule = copy::FieldRule::kNone;  // the field rule that changes the value
  std::string refusal;  // why the target would refuse what the copy sends; empty when it takes it
};

ValueOutcome ExamineValue(const ColumnPlan& plan, const dac::Value& value);

// A rule as the report names it: the name the run's record of changed values
// gives it, and what it does ("money-above-max: above 922337203685477 becomes
// 922337203685477").
std::string RuleText(std::string_view rule_name);

// A value as the report shows it: as the run's record of changed values
// shows it, with control characters written as \xNN.
std::string ShowValue(const dac::Value& value);

}  // namespace check
