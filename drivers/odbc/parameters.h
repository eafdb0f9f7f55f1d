// Values bound to the "?" markers of a statement, laid out as ODBC's
// column-wise parameter binding wants them: for one marker, one buffer holding
// its value for each row of a batch and one length per row, so that a whole
// batch goes to the driver in a single SQLExecute (a parameter array).
//
// A marker's C and SQL types follow its values, so that the server, not the
// ODBC driver, converts them to the column and decides which row it refuses:
// integers as 64-bit integers (SQL_BIGINT), exact decimals as their text
// declared as decimals of full precision (never as doubles), date-times as
// timestamp structs with their fractions, texts as UTF-16 (SQL_WVARCHAR, or
// SQL_WLONGVARCHAR past 4000 characters), bytes as binary. The target column,
// when the caller knows it, gives the least size, scale and fraction digits,
// and the types of a column that holds only NULLs.
//
// A column made for an insert's parameter arrays keeps its layout from one
// batch to the next and only ever widens it (a longer text, a larger scale, an
// integer column meeting a fraction), so that the statement it is bound to
// keeps its preparation: drivers such as FreeTDS prepare again after every
// SQLBindParameter.
//
// Threads: a ParameterColumn belongs to the statement it is bound to.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "dac/value.h"
#include "drivers/odbc/odbc_call.h"

namespace odbc {

// A target column as the server describes it; sql_type is an SQL_... code.
struct ParameterType {
  short sql_type = 0;
  std::size_t column_size = 0;
  short decimal_digits = 0;
};

class ParameterColumn {
 public:
  // An empty column of an insert into a column of type `target`; Fill gives
  // it its values.
  explicit ParameterColumn(const std::optional<ParameterType>& target);
  // One value for a statement's single row of parameters.
  explicit ParameterColumn(const dac::Value& value);

  ParameterColumn(ParameterColumn&&) noexcept = default;
  ParameterColumn& operator=(ParameterColumn&&) noexcept = default;
  ParameterColumn(const ParameterColumn&) = delete;
  ParameterColumn& operator=(const ParameterColumn&) = delete;

  // Bytes Fill would hold for these values (buffers and lengths together).
  std::size_t BytesFor(const std::vector<const dac::Value*>& values) const;

  // Writes the values into the buffers, in place when the layout carries
  // them; otherwise widens the layout, and NeedsBind() says so.
  void Fill(const std::vector<const dac::Value*>& values);

  // True until the buffers as laid out now are bound.
  bool NeedsBind() const { return needs_bind_; }

  // Binds the buffers to marker `number` (from 1). They stay where they are
  // until the next Fill that widens the layout. Throws dac::DriverError.
  void Bind(const Handle& statement, unsigned short number);

  // Bytes this column holds, buffers and lengths together.
  std::size_t Bytes() const { return data_.size() + lengths_.size() * sizeof(long); }

  // The form the values travel in; public for the layout helpers of the .cpp.
  enum class Form { kNull, kBit, kBigint, kDecimalText, kDouble, kWideText, kBinary, kTimestamp };
  struct Layout {
    Form form = Form::kNull;
    short c_type = 0;
    short sql_type = 0;
    std::size_t column_size = 0;
    short decimal_digits = 0;
    std::size_t element_bytes = 1;
    bool operator==(const Layout&) const = default;
  };
  // The layout the last Fill left; nothing before the first.
  const std::optional<Layout>& CurrentLayout() const { return layout_; }

 private:
  Layout Plan(const std::vector<const dac::Value*>& values) const;

  std::optional<ParameterType> target_;
  std::optional<Layout> layout_;
  std::size_t capacity_ = 0;  // rows the buffers hold
  bool needs_bind_ = true;
  std::vector<unsigned char> data_;
  std::vector<long> lengths_;  // SQLLEN under unixODBC on 64-bit systems
};

// The values at position `index` of rows[first, first + count).
std::vector<const dac::Value*> ColumnValues(const std::vector<dac::Row>& rows, std::size_t first, std::size_t count,
                                            std::size_t index);

// Binds one row of parameters; the columns must outlive the execution.
std::vector<ParameterColumn> BindParameters(const Handle& statement, const std::vector<dac::Value>& params);

}  // namespace odbc
