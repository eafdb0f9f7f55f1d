#include "copy/field_rules.h"

#include <gtest/gtest.h>

namespace copy {
namespace {

using dac::DateTime;
using dac::Decimal;
using dac::FieldType;
using dac::Value;

Value D(const char* s) { return *Decimal::Parse(s); }
Value T(const char* s) { return *DateTime::Parse(s); }

TEST(DotTrailingBlanks, Cases) {
  EXPECT_EQ(DotTrailingBlanks("ab  "), "ab..");
  EXPECT_EQ(DotTrailingBlanks("   "), " ..");
  EXPECT_EQ(DotTrailingBlanks("a b"), "a b");
  EXPECT_EQ(DotTrailingBlanks(" "), " ");
  EXPECT_EQ(DotTrailingBlanks(""), "");
}

TEST(ApplyFieldRules, Table) {
  const std::string s30 = std::string(29, 'x') + " ";
  const std::string s31 = std::string(30, 'x') + " ";
  struct Case {
    const char* name;
    FieldType type;
    Value in;
    Value out;
    FieldRule rule;  // which rule decides: kNone exactly when the value passes unchanged
  };
  using R = FieldRule;
  const Case cases[] = {
      {"money at the top", FieldType::ftCurrency, D("922337203685477"), D("922337203685477"), R::kNone},
      {"money above", FieldType::ftCurrency, D("922337203685477.0001"), D("922337203685477"), R::kMoneyAboveMax},
      {"money far above", FieldType::ftCurrency, D("1E20"), D("922337203685477"), R::kMoneyAboveMax},
      {"money at the bottom", FieldType::ftCurrency, D("-922337203685477"), D("-922337203685477"), R::kNone},
      {"money below", FieldType::ftCurrency, D("-922337203685477.5"), D("-922337203685477"), R::kMoneyBelowMin},
      {"money as integer", FieldType::ftCurrency, Value(std::int64_t{1000000000000000}), D("922337203685477"),
       R::kMoneyAboveMax},
      {"money exact", FieldType::ftCurrency, D("12.3456"), D("12.3456"), R::kNone},
      {"money NULL", FieldType::ftCurrency, Value(), Value(), R::kNone},
      {"tinyint negative", FieldType::ftWord, D("-1"), Value(std::int64_t{0}), R::kTinyintNegative},
      {"tinyint negative fraction", FieldType::ftWord, D("-0.5"), Value(std::int64_t{0}), R::kTinyintNegative},
      {"tinyint zero", FieldType::ftWord, D("0"), D("0"), R::kNone},
      {"tinyint above 255 passes", FieldType::ftWord, D("300"), D("300"), R::kNone},
      {"tinyint NULL", FieldType::ftWord, Value(), Value(), R::kNone},
      {"date before", FieldType::ftDateTime, T("1850-03-01"), T("1900-01-01"), R::kDateBefore1900},
      {"date at the start", FieldType::ftDateTime, T("1900-01-01"), T("1900-01-01"), R::kNone},
      {"date just before", FieldType::ftDateTime, T("1899-12-31 23:59:59"), T("1900-01-01"), R::kDateBefore1900},
      {"date at the end", FieldType::ftDateTime, T("2079-06-05"), T("2079-06-05"), R::kNone},
      {"date after the end", FieldType::ftDateTime, T("2079-06-05 10:00:00"), T("2079-06-05"), R::kDateAfter2079},
      {"date far after", FieldType::ftDateTime, T("2100-01-01"), T("2079-06-05"), R::kDateAfter2079},
      {"date the day before", FieldType::ftDateTime, T("2079-06-04 23:00:00"), T("2079-06-04 23:00:00"), R::kNone},
      {"date NULL", FieldType::ftDateTime, Value(), Value(), R::kNone},
      {"varchar NULL", FieldType::ftString, Value(), Value(""), R::kNullText},
      {"varchar one blank", FieldType::ftString, Value(" "), Value(" "), R::kNone},
      {"varchar one letter", FieldType::ftString, Value("a"), Value("a"), R::kNone},
      {"varchar two", FieldType::ftString, Value("a "), Value("a."), R::kTrailingBlanks},
      {"varchar 30", FieldType::ftString, Value(s30), Value(std::string(29, 'x') + "."), R::kTrailingBlanks},
      {"varchar 31", FieldType::ftString, Value(s31), Value(s31), R::kNone},
      {"varchar 30 characters of two bytes", FieldType::ftString, Value("čččččččččččččččččččččččččččč "),
       Value("čččččččččččččččččččččččččččč."), R::kTrailingBlanks},
      {"varchar inner blank", FieldType::ftString, Value("a b"), Value("a b"), R::kNone},
      {"int NULL stays", FieldType::ftInteger, Value(), Value(), R::kNone},
      {"memo blanks stay", FieldType::ftMemo, Value("a "), Value("a "), R::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ApplyFieldRules(c.type, c.in), c.out) << c.name << ": " << ApplyFieldRules(c.type, c.in).ToText();
    EXPECT_EQ(WhichFieldRule(c.type, c.in), c.rule) << c.name;
  }
}

}  // namespace
}  // namespace copy
