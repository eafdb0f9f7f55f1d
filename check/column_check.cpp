#include "check/column_check.h"

#include <cstdint>

#include "copy/field_rules.h"
#include "copy/value_changes.h"
#include "platform/text.h"
#include "schema/map_column_type.h"

namespace check {
namespace {

using dac::Decimal;
using dac::FieldType;

// The integer types the type mapping gives, with the ranges the target keeps.
struct IntegerRange {
  const char* type;
  const char* min;
  const char* max;
};
constexpr IntegerRange kIntegerRanges[] = {
    {"tinyint", "0", "255"},
    {"smallint", "-32768", "32767"},
    {"int", "-2147483648", "2147483647"},
    {"bigint", "-9223372036854775808", "9223372036854775807"},
};

// The definition without the clauses the mapping appends ("decimal(10, 2)" holds a blank of its own).
std::string BaseType(const std::string& definition) {
  for (const char* clause : {" identity(1,1) not null", " not null"}) {
    if (definition.ends_with(clause)) return definition.substr(0, definition.size() - std::string(clause).size());
  }
  return definition;
}

// The number in the type's parentheses: "varchar(20)" gives 20; "decimal(10, 2)" gives 10, then 2.
int Argument(const std::string& type, int index) {
  std::size_t at = type.find('(');
  for (int i = 0; i < index && at != std::string::npos; ++i) at = type.find(',', at + 1);
  if (at == std::string::npos) return 0;
  int n = 0;
  for (std::size_t i = at + 1; i < type.size(); ++i) {
    if (type[i] == ' ') continue;
    if (type[i] < '0' || type[i] > '9') break;
    n = n * 10 + (type[i] - '0');
  }
  return n;
}

std::optional<Decimal> AsDecimal(const dac::Value& v) {
  switch (v.Kind()) {
    case dac::ValueKind::kInteger:
      return Decimal::FromInt(v.AsInteger());
    case dac::ValueKind::kDecimal:
      return v.AsDecimal();
    case dac::ValueKind::kDouble:
    case dac::ValueKind::kText:
      return Decimal::Parse(v.ToText());
    default:
      return std::nullopt;
  }
}

std::string Refusal(const ColumnPlan& plan, const dac::Value& sent) {
  if (sent.IsNull()) return {};
  switch (plan.limit) {
    case ColumnPlan::Limit::kNone:
      return {};
    case ColumnPlan::Limit::kText:
      return platform::CharLength(sent.ToText()) > plan.length ? "text longer than " + plan.target_type : "";
    case ColumnPlan::Limit::kInteger: {
      const auto d = AsDecimal(sent);
      if (d && (*d < plan.min || plan.max < *d)) {
        return "number beyond " + plan.target_type + " (" + plan.min.ToString() + " to " + plan.max.ToString() + ")";
      }
      return {};
    }
    case ColumnPlan::Limit::kDecimal: {
      const auto d = AsDecimal(sent);
      if (d && d->Rounded(plan.scale).IntegerDigits() > plan.precision - plan.scale) {
        return "number beyond " + plan.target_type;
      }
      return {};
    }
  }
  return {};
}

}  // namespace

ColumnPlan PlanColumn(const schema::ColumnRow& row) {
  ColumnPlan plan;
  plan.name = row.column_name;
  plan.data_type = row.data_type;
  plan.target_type = BaseType(schema::MapColumnType(row));
  const std::string base = plan.target_type.substr(0, plan.target_type.find('('));
  if (base == "money") plan.field_type = FieldType::ftCurrency;
  if (base == "tinyint") plan.field_type = FieldType::ftWord;
  if (base == "datetime") plan.field_type = FieldType::ftDateTime;
  if (base == "char" || base == "varchar") {
    plan.field_type = FieldType::ftString;
    plan.limit = ColumnPlan::Limit::kText;
    plan.length = static_cast<std::size_t>(Argument(plan.target_type, 0));
  }
  for (const auto& r : kIntegerRanges) {
    if (base != r.type) continue;
    plan.limit = ColumnPlan::Limit::kInteger;
    plan.min = *Decimal::Parse(r.min);
    plan.max = *Decimal::Parse(r.max);
  }
  if (base == "decimal") {
    plan.limit = ColumnPlan::Limit::kDecimal;
    plan.precision = Argument(plan.target_type, 0);
    plan.scale = Argument(plan.target_type, 1);
  }
  return plan;
}

ValueOutcome ExamineValue(const ColumnPlan& plan, const dac::Value& value) {
  ValueOutcome out;
  out.rule = copy::WhichFieldRule(plan.field_type, value);
  // The value itself when no rule applies: a LOB is not copied to find that out.
  out.refusal =
      out.rule == copy::FieldRule::kNone ? Refusal(plan, value) : Refusal(plan, copy::RuledValue(out.rule, value));
  return out;
}

std::string RuleText(std::string_view rule_name) {
  struct Known {
    copy::FieldRule rule;
    const char* does;
  };
  static constexpr Known kKnown[] = {
      {copy::FieldRule::kMoneyAboveMax, "money above 922337203685477 becomes 922337203685477"},
      {copy::FieldRule::kMoneyBelowMin, "money below -922337203685477 becomes -922337203685477"},
      {copy::FieldRule::kTinyintNegative, "a negative tinyint becomes 0"},
      {copy::FieldRule::kDateBefore1900, "a date before 1900-01-01 becomes 1900-01-01"},
      {copy::FieldRule::kDateAfter2079, "a date after 2079-06-05 becomes 2079-06-05 00:00"},
      {copy::FieldRule::kNullText, "NULL text becomes an empty text"},
      {copy::FieldRule::kTrailingBlanks, "trailing blanks become full stops"},
  };
  for (const auto& k : kKnown) {
    if (copy::FieldRuleName(k.rule) == rule_name) return std::string(rule_name) + ": " + k.does;
  }
  return std::string(rule_name);
}

std::string ShowValue(const dac::Value& value) { return platform::ShowControls(copy::ExampleText(value)); }

}  // namespace check
