#include "drivers/odbc/parameters.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

namespace odbc {
namespace {

using Layout = ParameterColumn::Layout;

std::vector<const dac::Value*> Pointers(const std::vector<dac::Value>& values) {
  std::vector<const dac::Value*> out;
  for (const auto& v : values) out.push_back(&v);
  return out;
}

Layout LayoutOf(const std::optional<ParameterType>& target, const std::vector<dac::Value>& values) {
  ParameterColumn c(target);
  c.Fill(Pointers(values));
  return *c.CurrentLayout();
}

dac::Value Dec(const char* text) { return dac::Value(*dac::Decimal::Parse(text)); }

// The marker's types follow the values, not the target column, so that the
// server converts and refuses a value out of the column's range, in its own
// words and on the right row; the target gives the least size and scale.
TEST(ParameterColumn, TypesFollowTheValuesAndTheServerConverts) {
  const struct {
    const char* what;
    std::optional<ParameterType> target;
    std::vector<dac::Value> values;
    short c_type, sql_type;
    std::size_t column_size;
    short digits;
  } cases[] = {
      {"integers into a smallint", ParameterType{SQL_SMALLINT, 5, 0}, {dac::Value(std::int64_t{1}), dac::Value(std::int64_t{100000})},
       SQL_C_SBIGINT, SQL_BIGINT, 19, 0},
      {"decimals at full precision, the column's scale at least", ParameterType{SQL_DECIMAL, 5, 2},
       {Dec("1234.5"), Dec("-0.125")}, SQL_C_CHAR, SQL_DECIMAL, 38, 3},
      {"integers beside decimals", ParameterType{SQL_NUMERIC, 10, 0}, {dac::Value(std::int64_t{7}), Dec("2.50")},
       SQL_C_CHAR, SQL_DECIMAL, 38, 2},
      {"more digits than any decimal holds go as text", ParameterType{SQL_DECIMAL, 38, 0},
       {Dec("1e40")}, SQL_C_WCHAR, SQL_WVARCHAR, 64, 0},
      {"text into a varchar is wide, as long as the column", ParameterType{SQL_VARCHAR, 30, 0},
       {dac::Value(std::string("čćđ€"))}, SQL_C_WCHAR, SQL_WVARCHAR, 30, 0},
      {"text past nvarchar's longest is a LOB", ParameterType{SQL_VARCHAR, 8000, 0},
       {dac::Value(std::string("x"))}, SQL_C_WCHAR, SQL_WLONGVARCHAR, 1, 0},
      {"text into a text column is a LOB", ParameterType{SQL_LONGVARCHAR, 2147483647, 0},
       {dac::Value(std::string("abc"))}, SQL_C_WCHAR, SQL_WLONGVARCHAR, 4, 0},
      {"NULLs take the target's form", ParameterType{SQL_INTEGER, 10, 0}, {dac::Value()}, SQL_C_SBIGINT, SQL_BIGINT, 19, 0},
  };
  for (const auto& c : cases) {
    const Layout l = LayoutOf(c.target, c.values);
    EXPECT_EQ(l.c_type, c.c_type) << c.what;
    EXPECT_EQ(l.sql_type, c.sql_type) << c.what;
    EXPECT_EQ(l.column_size, c.column_size) << c.what;
    EXPECT_EQ(l.decimal_digits, c.digits) << c.what;
  }
}

// FreeTDS prepares again after every SQLBindParameter: the buffers of a
// table's insert are bound once and refilled in place while they carry the
// values.
TEST(ParameterColumn, KeepsItsBindingWhileTheBuffersCarryTheValues) {
  ParameterColumn text(ParameterType{SQL_VARCHAR, 40, 0});
  text.Fill(Pointers({dac::Value(std::string("first")), dac::Value(std::string("batch"))}));
  ASSERT_TRUE(text.NeedsBind());
  const Layout first = *text.CurrentLayout();
  // Binding needs a statement; what matters here is whether the layout moved.
  const auto refill = [&](const std::vector<dac::Value>& values) {
    text.Fill(Pointers(values));
    return *text.CurrentLayout() != first;
  };
  EXPECT_FALSE(refill({dac::Value(std::string("second")), dac::Value()})) << "as wide or narrower, NULLs among them";
  EXPECT_FALSE(refill({dac::Value()})) << "NULLs only, and fewer rows";
  EXPECT_TRUE(refill({dac::Value(std::string(100, 'x'))})) << "a value past the buffer widens it";
  EXPECT_GE(text.CurrentLayout()->column_size, 100u);

  ParameterColumn number(ParameterType{SQL_INTEGER, 10, 0});
  number.Fill(Pointers({dac::Value(std::int64_t{1})}));
  number.Fill(Pointers({dac::Value(true)}));
  EXPECT_EQ(number.CurrentLayout()->sql_type, SQL_BIGINT) << "a boolean rides as an integer";
  number.Fill(Pointers({Dec("1.5")}));
  EXPECT_EQ(number.CurrentLayout()->sql_type, SQL_DECIMAL) << "a fraction widens integers to decimals";
  number.Fill(Pointers({dac::Value(std::int64_t{2})}));
  EXPECT_EQ(number.CurrentLayout()->sql_type, SQL_DECIMAL) << "and decimals carry integers";
}

}  // namespace
}  // namespace odbc
