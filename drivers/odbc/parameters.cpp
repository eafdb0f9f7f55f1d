#include "drivers/odbc/parameters.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <type_traits>

#include "drivers/odbc/utf16.h"

namespace odbc {
namespace {

static_assert(std::is_same_v<SQLLEN, long>, "ParameterColumn keeps its lengths as SQLLEN");

using Form = ParameterColumn::Form;
using Layout = ParameterColumn::Layout;

// SQL Server's decimals hold 38 digits. A decimal's text is at most those, a
// sign, a "0" before the point and the point; and the terminating zero.
constexpr int kMaxDecimalDigits = 38;
constexpr std::size_t kDecimalTextBytes = kMaxDecimalDigits + 4;
// The longest nvarchar(n) and varbinary(n); longer values go as LOBs.
constexpr std::size_t kMaxWideVarChar = 4000;
constexpr std::size_t kMaxVarBinary = 8000;

bool IsTextType(short t) {
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_WCHAR || t == SQL_WVARCHAR ||
         t == SQL_WLONGVARCHAR;
}
bool IsBinaryType(short t) { return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY; }
bool IsLongType(short t) { return t == SQL_LONGVARCHAR || t == SQL_WLONGVARCHAR || t == SQL_LONGVARBINARY; }
bool IsTimestampType(short t) { return t == SQL_TYPE_TIMESTAMP || t == SQL_TIMESTAMP; }
bool IsIntegerType(short t) { return t == SQL_TINYINT || t == SQL_SMALLINT || t == SQL_INTEGER || t == SQL_BIGINT; }
bool IsExactType(short t) { return t == SQL_DECIMAL || t == SQL_NUMERIC; }
bool IsFloatType(short t) { return t == SQL_REAL || t == SQL_FLOAT || t == SQL_DOUBLE; }

Form FormOf(const std::vector<const dac::Value*>& values) {
  unsigned kinds = 0;
  for (const dac::Value* v : values) {
    if (!v->IsNull()) kinds |= 1u << static_cast<unsigned>(v->Kind());
  }
  const auto bit = [](dac::ValueKind k) { return 1u << static_cast<unsigned>(k); };
  const unsigned integral = bit(dac::ValueKind::kInteger) | bit(dac::ValueKind::kBoolean);
  if (kinds == 0) return Form::kNull;
  if (kinds == bit(dac::ValueKind::kBoolean)) return Form::kBit;
  if ((kinds & ~integral) == 0) return Form::kBigint;
  // Integers beside decimals go as decimal text too: exact either way.
  if ((kinds & ~(integral | bit(dac::ValueKind::kDecimal))) == 0) return Form::kDecimalText;
  if (kinds == bit(dac::ValueKind::kDouble)) return Form::kDouble;
  if (kinds == bit(dac::ValueKind::kBytes)) return Form::kBinary;
  if (kinds == bit(dac::ValueKind::kDateTime)) return Form::kTimestamp;
  // Texts, and any mix the cases above do not cover, go as text: the server
  // converts it to the column's type or refuses the row with its own message.
  return Form::kWideText;
}

// The form a target column's values are most likely to come in: NULLs take
// it, so that the values of later batches find the layout in place.
Form TargetForm(const std::optional<ParameterType>& t) {
  if (!t) return Form::kNull;
  const short s = t->sql_type;
  if (s == SQL_BIT) return Form::kBit;
  if (IsIntegerType(s)) return Form::kBigint;
  if (IsExactType(s)) return Form::kDecimalText;
  if (IsFloatType(s)) return Form::kDouble;
  if (IsTextType(s)) return Form::kWideText;
  if (IsBinaryType(s)) return Form::kBinary;
  if (IsTimestampType(s)) return Form::kTimestamp;
  return Form::kNull;
}

// A form that carries the values of both forms, exactly.
Form Merged(Form bound, Form now) {
  if (now == Form::kNull || now == bound) return bound;
  const auto integral = [](Form f) { return f == Form::kBit || f == Form::kBigint; };
  const auto exact = [&](Form f) { return integral(f) || f == Form::kDecimalText; };
  if (integral(bound) && integral(now)) return Form::kBigint;
  if (exact(bound) && exact(now)) return Form::kDecimalText;
  return now;
}

// Room in steps of powers of two, so that a column of growing texts is laid
// out anew only a few times.
std::size_t Room(std::size_t n) { return std::bit_ceil(std::max<std::size_t>(n, 1)); }

// Fraction digits a date-time needs (0 to 9).
short FractionDigits(const dac::DateTime& d) {
  if (d.nanosecond <= 0) return 0;
  short digits = 9;
  for (int ns = d.nanosecond; ns % 10 == 0; ns /= 10) --digits;
  return digits;
}

int TruncatedNanoseconds(int ns, short digits) {
  int unit = 1;
  for (int i = digits; i < 9; ++i) unit *= 10;
  return ns - ns % unit;
}

std::string DecimalText(const dac::Value& v) {
  switch (v.Kind()) {
    case dac::ValueKind::kDecimal: return v.AsDecimal().ToString();
    case dac::ValueKind::kInteger: return std::to_string(v.AsInteger());
    case dac::ValueKind::kBoolean: return v.AsBoolean() ? "1" : "0";
    default: return v.ToText();
  }
}

int IntegerDigits(const dac::Value& v) {
  switch (v.Kind()) {
    case dac::ValueKind::kDecimal: return v.AsDecimal().IntegerDigits();
    case dac::ValueKind::kInteger: return dac::Decimal::FromInt(v.AsInteger()).IntegerDigits();
    default: return 1;
  }
}

std::u16string WideText(const dac::Value& v) {
  return ToUtf16(v.Kind() == dac::ValueKind::kText ? v.AsText() : v.ToText());
}

std::size_t WideLength(const dac::Value& v) {
  return v.Kind() == dac::ValueKind::kText ? Utf16Length(v.AsText()) : Utf16Length(v.ToText());
}

template <class T>
std::size_t PutScalar(unsigned char* out, const T& x) {
  std::memcpy(out, &x, sizeof x);
  return sizeof x;
}

template <class Sequence>
std::size_t PutBytes(unsigned char* out, const Sequence& s) {
  const std::size_t bytes = s.size() * sizeof(typename Sequence::value_type);
  if (bytes != 0) std::memcpy(out, s.data(), bytes);
  return bytes;
}

// What a column of texts or bytes declares: no narrower than the target
// column, so that a value too long for it reaches the server and is refused
// there, in its words, rather than cut short by the driver; a LOB past the
// longest bounded type.
void SizeVariable(Layout& l, const std::optional<ParameterType>& target, bool text, std::size_t widest) {
  const bool target_kind = target && (text ? IsTextType(target->sql_type) : IsBinaryType(target->sql_type));
  const bool target_long = target_kind && (IsLongType(target->sql_type) || target->column_size == 0);
  const std::size_t target_size = target_kind && !target_long ? target->column_size : 0;
  const std::size_t limit = text ? kMaxWideVarChar : kMaxVarBinary;
  const bool lob = target_long || std::max(target_size, widest) > limit;
  l.column_size = lob ? Room(widest) : std::min(std::max(target_size, Room(widest)), limit);
  l.sql_type = text ? (lob ? SQL_WLONGVARCHAR : SQL_WVARCHAR) : (lob ? SQL_LONGVARBINARY : SQL_VARBINARY);
  l.element_bytes = text ? (Room(widest) + 1) * sizeof(char16_t) : Room(widest);
}

}  // namespace

ParameterColumn::ParameterColumn(const std::optional<ParameterType>& target) : target_(target) {}

ParameterColumn::ParameterColumn(const dac::Value& value) { Fill({&value}); }

ParameterColumn::Layout ParameterColumn::Plan(const std::vector<const dac::Value*>& values) const {
  Form form = FormOf(values);
  if (form == Form::kNull && layout_) return *layout_;
  if (form == Form::kNull) form = TargetForm(target_);
  const Layout* bound = layout_ && layout_->form != Form::kNull ? &*layout_ : nullptr;
  if (bound) form = Merged(bound->form, form);

  Layout l;
  if (form == Form::kDecimalText) {
    int integer_digits = 0;
    int scale = target_ && IsExactType(target_->sql_type) ? target_->decimal_digits : 0;
    if (bound && bound->form == Form::kDecimalText) scale = std::max<int>(scale, bound->decimal_digits);
    for (const dac::Value* v : values) {
      if (v->IsNull()) continue;
      integer_digits = std::max(integer_digits, IntegerDigits(*v));
      if (v->Kind() == dac::ValueKind::kDecimal) scale = std::max(scale, v->AsDecimal().Scale());
    }
    if (integer_digits + scale <= kMaxDecimalDigits) {
      // Declared at full precision: the driver converts the text exactly and
      // the server converts the decimal to the column, refusing what overflows.
      l = {Form::kDecimalText, SQL_C_CHAR, SQL_DECIMAL, kMaxDecimalDigits, static_cast<short>(scale),
           kDecimalTextBytes};
    } else {
      // Past any decimal the server has: as text, for the server to convert or refuse.
      form = Form::kWideText;
    }
  }
  l.form = form;

  switch (form) {
    case Form::kNull:
      l.c_type = target_ && IsBinaryType(target_->sql_type) ? SQL_C_BINARY : SQL_C_CHAR;
      l.sql_type = target_ ? target_->sql_type : SQL_VARCHAR;
      l.column_size = target_ && target_->column_size ? target_->column_size : 1;
      l.decimal_digits = target_ ? target_->decimal_digits : 0;
      l.element_bytes = 1;
      break;
    case Form::kBit:
      l.c_type = SQL_C_BIT;
      l.sql_type = SQL_BIT;
      l.column_size = 1;
      l.element_bytes = 1;
      break;
    case Form::kBigint:
      l.c_type = SQL_C_SBIGINT;
      l.sql_type = SQL_BIGINT;
      l.column_size = 19;
      l.element_bytes = sizeof(std::int64_t);
      break;
    case Form::kDecimalText:
      break;
    case Form::kDouble:
      l.c_type = SQL_C_DOUBLE;
      l.sql_type = SQL_DOUBLE;
      l.column_size = 15;
      l.element_bytes = sizeof(double);
      break;
    case Form::kWideText: {
      std::size_t widest = 0;
      for (const dac::Value* v : values) {
        if (!v->IsNull()) widest = std::max(widest, WideLength(*v));
      }
      l.c_type = SQL_C_WCHAR;
      SizeVariable(l, target_, true, widest);
      break;
    }
    case Form::kBinary: {
      std::size_t widest = 0;
      for (const dac::Value* v : values) {
        if (!v->IsNull()) widest = std::max(widest, v->AsBytes().size());
      }
      l.c_type = SQL_C_BINARY;
      SizeVariable(l, target_, false, widest);
      break;
    }
    case Form::kTimestamp: {
      short digits = 0;
      if (target_ && IsTimestampType(target_->sql_type)) {
        // Drivers refuse a fraction finer than the column keeps (SQL Server's
        // "Datetime field overflow"); the server would drop those digits anyway.
        digits = std::clamp<short>(target_->decimal_digits, 0, 9);
      } else {
        if (bound && bound->form == Form::kTimestamp) digits = bound->decimal_digits;
        for (const dac::Value* v : values) {
          if (!v->IsNull()) digits = std::max(digits, FractionDigits(v->AsDateTime()));
        }
      }
      l.c_type = SQL_C_TYPE_TIMESTAMP;
      l.sql_type = SQL_TYPE_TIMESTAMP;
      l.column_size = digits ? 20u + static_cast<std::size_t>(digits) : 19u;
      l.decimal_digits = digits;
      l.element_bytes = sizeof(SQL_TIMESTAMP_STRUCT);
      break;
    }
  }

  if (bound && bound->form == l.form) {
    // Never narrower than before: what fitted the last batch fits this one.
    l.column_size = std::max(l.column_size, bound->column_size);
    l.element_bytes = std::max(l.element_bytes, bound->element_bytes);
    if (IsLongType(bound->sql_type)) l.sql_type = bound->sql_type;
  }
  return l;
}

std::size_t ParameterColumn::BytesFor(const std::vector<const dac::Value*>& values) const {
  const std::size_t rows = std::max<std::size_t>(values.size(), 1);
  return rows * (Plan(values).element_bytes + sizeof(long));
}

void ParameterColumn::Fill(const std::vector<const dac::Value*>& values) {
  const Layout l = Plan(values);
  const std::size_t rows = std::max<std::size_t>(values.size(), 1);
  if (!layout_ || l != *layout_ || rows > capacity_) {
    layout_ = l;
    capacity_ = rows;
    data_.assign(capacity_ * l.element_bytes, 0);
    lengths_.assign(capacity_, SQL_NULL_DATA);
    needs_bind_ = true;
  }
  const std::size_t element = layout_->element_bytes;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const dac::Value& v = *values[i];
    unsigned char* out = &data_[i * element];
    if (v.IsNull()) {
      lengths_[i] = SQL_NULL_DATA;
      continue;
    }
    std::size_t length = 0;
    switch (layout_->form) {
      case Form::kNull:
        break;
      case Form::kBit:
        *out = v.AsBoolean() ? 1 : 0;
        length = 1;
        break;
      case Form::kBigint:
        length = PutScalar(out, v.Kind() == dac::ValueKind::kBoolean ? std::int64_t{v.AsBoolean() ? 1 : 0}
                                                                     : v.AsInteger());
        break;
      case Form::kDecimalText:
        length = PutBytes(out, DecimalText(v));
        break;
      case Form::kDouble:
        length = PutScalar(out, v.AsDouble());
        break;
      case Form::kWideText:
        length = PutBytes(out, WideText(v));
        break;
      case Form::kBinary:
        length = PutBytes(out, v.AsBytes());
        break;
      case Form::kTimestamp: {
        const dac::DateTime& d = v.AsDateTime();
        SQL_TIMESTAMP_STRUCT ts{};
        ts.year = static_cast<SQLSMALLINT>(d.year);
        ts.month = static_cast<SQLUSMALLINT>(d.month);
        ts.day = static_cast<SQLUSMALLINT>(d.day);
        ts.hour = static_cast<SQLUSMALLINT>(d.hour);
        ts.minute = static_cast<SQLUSMALLINT>(d.minute);
        ts.second = static_cast<SQLUSMALLINT>(d.second);
        ts.fraction = static_cast<SQLUINTEGER>(TruncatedNanoseconds(d.nanosecond, layout_->decimal_digits));
        length = PutScalar(out, ts);
        break;
      }
    }
    lengths_[i] = static_cast<long>(length);
  }
}

void ParameterColumn::Bind(const Handle& statement, unsigned short number) {
  const Layout& l = *layout_;
  Check(SQLBindParameter(statement.Get(), number, SQL_PARAM_INPUT, l.c_type, l.sql_type, l.column_size,
                         l.decimal_digits, data_.data(), static_cast<SQLLEN>(l.element_bytes), lengths_.data()),
        statement);
  needs_bind_ = false;
}

std::vector<const dac::Value*> ColumnValues(const std::vector<dac::Row>& rows, std::size_t first, std::size_t count,
                                            std::size_t index) {
  std::vector<const dac::Value*> values;
  values.reserve(count);
  for (std::size_t r = first; r < first + count; ++r) values.push_back(&rows[r].at(index));
  return values;
}

std::vector<ParameterColumn> BindParameters(const Handle& statement, const std::vector<dac::Value>& params) {
  std::vector<ParameterColumn> columns;
  columns.reserve(params.size());
  for (const dac::Value& v : params) columns.emplace_back(v);
  for (std::size_t i = 0; i < columns.size(); ++i) columns[i].Bind(statement, static_cast<unsigned short>(i + 1));
  return columns;
}

}  // namespace odbc
