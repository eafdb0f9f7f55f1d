#include "check/column_check.h"

#include <gtest/gtest.h>

namespace check {
namespace {

schema::ColumnRow Column(const char* type, int length, int precision, int scale) {
  schema::ColumnRow row;
  row.table_name = "T";
  row.column_name = "C";
  row.data_type = type;
  row.char_length = length;
  row.data_precision = precision;
  row.data_scale = scale;
  row.nullable = "Y";
  return row;
}

dac::Value Number(const char* text) { return *dac::Decimal::Parse(text); }
dac::Value Date(const char* text) { return *dac::DateTime::Parse(text); }

TEST(ColumnCheck, WhatARunDoesToAValue) {
  struct Case {
    schema::ColumnRow column;
    dac::Value value;
    const char* rule;  // the rule's name; "none" when no rule applies
    const char* refusal;
  };
  const Case cases[] = {
      {Column("NUMBER", 0, 19, 4), Number("922337203685477.5"), "money-above-max", ""},
      {Column("NUMBER", 0, 19, 4), Number("922337203685477"), "none", ""},
      {Column("NUMBER", 0, 19, 4), Number("-922337203685478"), "money-below-min", ""},
      {Column("NUMBER", 0, 3, 0), Number("-5"), "tinyint-negative", ""},
      {Column("NUMBER", 0, 3, 0), Number("256"), "none", "number beyond tinyint (0 to 255)"},
      {Column("NUMBER", 0, 5, 0), Number("-32769"), "none", "number beyond smallint (-32768 to 32767)"},
      {Column("NUMBER", 0, 10, 0), Number("2147483647"), "none", ""},
      {Column("NUMBER", 0, 10, 0), Number("2147483648"), "none", "number beyond int (-2147483648 to 2147483647)"},
      {Column("NUMBER", 0, 38, 0), Number("9223372036854775808"), "none",
       "number beyond bigint (-9223372036854775808 to 9223372036854775807)"},
      {Column("NUMBER", 0, 10, 2), Number("123456789.1"), "none", "number beyond decimal(10, 2)"},
      // Rounded to the scale first, as the server stores it.
      {Column("NUMBER", 0, 10, 2), Number("99999999.994"), "none", ""},
      {Column("NUMBER", 0, 10, 2), Number("99999999.995"), "none", "number beyond decimal(10, 2)"},
      {Column("DATE", 0, 0, 0), Date("1850-03-01"), "date-before-1900", ""},
      {Column("DATE", 0, 0, 0), Date("2079-06-05 10:00:00"), "date-after-2079", ""},
      {Column("DATE", 0, 0, 0), Date("2079-06-04 23:00:00"), "none", ""},
      {Column("VARCHAR2", 20, 0, 0), dac::Value(), "null-text", ""},
      {Column("VARCHAR2", 20, 0, 0), dac::Value("ab "), "trailing-blanks", ""},
      {Column("VARCHAR2", 20, 0, 0), dac::Value(" "), "none", ""},
      {Column("VARCHAR2", 3, 0, 0), dac::Value("čžš"), "none", ""},
      {Column("VARCHAR2", 3, 0, 0), dac::Value("abcd"), "none", "text longer than varchar(3)"},
      {Column("CHAR", 2, 0, 0), dac::Value("abc "), "trailing-blanks", "text longer than char(2)"},
      {Column("NUMBER", 0, 0, 0), Number("1e100"), "none", ""},
      {Column("NUMBER", 0, 0, 0), dac::Value(), "none", ""},
  };
  for (const auto& c : cases) {
    const ColumnPlan plan = PlanColumn(c.column);
    SCOPED_TRACE(plan.target_type + " " + ShowValue(c.value));
    const ValueOutcome outcome = ExamineValue(plan, c.value);
    EXPECT_EQ(copy::FieldRuleName(outcome.rule), c.rule);
    EXPECT_EQ(outcome.refusal, c.refusal);
  }
}

TEST(ColumnCheck, TheTargetTypeIsTheMappingsWithoutItsClauses) {
  EXPECT_EQ(PlanColumn(Column("NVARCHAR2", 10, 0, 0)).target_type, "");
  schema::ColumnRow row = Column("NUMBER", 0, 10, 2);
  row.nullable = "N";
  EXPECT_EQ(PlanColumn(row).target_type, "decimal(10, 2)");
  row = Column("NUMBER", 0, 10, 0);
  row.table_name = "tVX_SysUpgradeTimeLog";
  row.column_name = "anSeq";
  row.nullable = "N";
  EXPECT_EQ(PlanColumn(row).target_type, "int");
}

TEST(ColumnCheck, ValuesShowAsTheRunsRecordShowsThemWithControlsEscaped) {
  EXPECT_EQ(ShowValue(dac::Value("a\nb ")), "a\\x0Ab ");
  EXPECT_EQ(ShowValue(dac::Value()), "NULL");
  EXPECT_EQ(ShowValue(Number("-12.5")), "-12.5");
  EXPECT_EQ(RuleText("money-above-max"), "money-above-max: money above 922337203685477 becomes 922337203685477");
}

}  // namespace
}  // namespace check
