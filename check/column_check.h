// What a run would do to one source column's values, worked out without a
// target: the column's type as the type mapping gives it, the field rule that
// would change a value, and whether the target would refuse the value the
// copy sends. Pure: safe from any thread.
#pragma once

#include <optional>
#include <string>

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
  std::string rule;     // the field rule that changes the value; empty when none does
  std::string refusal;  // why the target would refuse what the copy sends; empty when it takes it
};

ValueOutcome ExamineValue(const ColumnPlan& plan, const dac::Value& value);

// The value as a report shows it: its text (a text in quotes), control
// characters written as \xNN, cut after `max_chars` characters.
std::string ShowValue(const dac::Value& value, std::size_t max_chars = 60);

}  // namespace check
