#include "drivers/embedded/sqlserver/tds/tds_types.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "drivers/embedded/sqlserver/tds/tds_protocol.h"

namespace embedded::sqlserver::tds {
namespace {

using u128 = unsigned __int128;

constexpr std::uint32_t kPlpChunk = 8000;

bool IsMax(const SqlType& t) { return t.length == SqlType::kMax; }

// Bytes of a decimal's magnitude: 5, 9, 13 or 17 with the sign byte.
std::uint8_t DecimalSize(int precision) {
  if (precision <= 9) return 5;
  if (precision <= 19) return 9;
  if (precision <= 28) return 13;
  return 17;
}

std::optional<dac::Decimal> AsDecimal(const dac::Value& v) {
  switch (v.Kind()) {
    case dac::ValueKind::kDecimal: return v.AsDecimal();
    case dac::ValueKind::kInteger: return dac::Decimal::FromInt(v.AsInteger());
    case dac::ValueKind::kBoolean: return dac::Decimal::FromInt(v.AsBoolean() ? 1 : 0);
    case dac::ValueKind::kDouble: {
      char buf[64];
      const auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v.AsDouble());
      return ec == std::errc() ? dac::Decimal::Parse(std::string_view(buf, static_cast<std::size_t>(p - buf)))
                               : std::nullopt;
    }
    case dac::ValueKind::kText: return dac::Decimal::Parse(v.AsText());
    default: return std::nullopt;
  }
}

std::optional<std::int64_t> AsInteger(const dac::Value& v) {
  switch (v.Kind()) {
    case dac::ValueKind::kInteger: return v.AsInteger();
    case dac::ValueKind::kBoolean: return v.AsBoolean() ? 1 : 0;
    case dac::ValueKind::kDouble: return static_cast<std::int64_t>(v.AsDouble());
    default: {
      const auto d = AsDecimal(v);
      if (!d) return std::nullopt;
      return d->Rounded(0).ToInt64();
    }
  }
}

double AsDouble(const dac::Value& v) {
  switch (v.Kind()) {
    case dac::ValueKind::kDouble: return v.AsDouble();
    case dac::ValueKind::kInteger: return static_cast<double>(v.AsInteger());
    case dac::ValueKind::kBoolean: return v.AsBoolean() ? 1 : 0;
    default: return std::strtod(v.ToText().c_str(), nullptr);
  }
}

// A decimal scaled to `scale` as its unscaled magnitude and sign.
u128 Unscaled(const dac::Decimal& d, int scale, bool& negative) {
  const std::string text = d.Rounded(scale).ToString();
  negative = !text.empty() && text[0] == '-';
  u128 n = 0;
  int fraction = -1;
  for (const char c : text) {
    if (c == '.') {
      fraction = 0;
    } else if (c >= '0' && c <= '9') {
      n = n * 10 + static_cast<unsigned>(c - '0');
      if (fraction >= 0) ++fraction;
    }
  }
  for (int k = std::max(fraction, 0); k < scale; ++k) n *= 10;
  return n;
}


std::optional<dac::DateTime> AsDateTime(const dac::Value& v) {
  if (v.Kind() == dac::ValueKind::kDateTime) return v.AsDateTime();
  if (v.Kind() == dac::ValueKind::kText) return ParseDateTimeText(v.AsText());
  return std::nullopt;
}

std::int64_t NanosOfDay(const dac::DateTime& d) {
  return ((d.hour * 60LL + d.minute) * 60 + d.second) * 1'000'000'000LL + d.nanosecond;
}

void WriteUnsigned(TdsWriter& w, std::uint64_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) w.Byte(static_cast<std::uint8_t>(v >> (8 * k)));
}

std::string TextOf(const dac::Value& v) { return v.Kind() == dac::ValueKind::kText ? v.AsText() : v.ToText(); }

std::string BytesOf(const dac::Value& v) {
  if (v.Kind() == dac::ValueKind::kBytes) return std::string(v.AsBytes().begin(), v.AsBytes().end());
  return TextOf(v);
}

// A GUID's text as the server's 16 bytes: the first three groups little-endian.
std::optional<std::string> GuidBytes(const std::string& text) {
  std::string hex;
  for (const char c : text) {
    if (c == '-' || c == '{' || c == '}') continue;
    hex += c;
  }
  if (hex.size() != 32) return std::nullopt;
  std::string b(16, '\0');
  for (std::size_t k = 0; k < 16; ++k) {
    unsigned v = 0;
    const auto [p, ec] = std::from_chars(hex.data() + 2 * k, hex.data() + 2 * k + 2, v, 16);
    if (ec != std::errc() || p != hex.data() + 2 * k + 2) return std::nullopt;
    b[k] = static_cast<char>(v);
  }
  std::swap(b[0], b[3]);
  std::swap(b[1], b[2]);
  std::swap(b[4], b[5]);
  std::swap(b[6], b[7]);
  return b;
}


void WritePlp(TdsWriter& w, std::string_view data) {
  w.U64(data.size());
  for (std::size_t at = 0; at < data.size(); at += kPlpChunk) {
    const auto n = std::min<std::size_t>(kPlpChunk, data.size() - at);
    w.U32(static_cast<std::uint32_t>(n));
    w.Bytes(data.substr(at, n));
  }
  w.U32(0);
}

// text, ntext and image values carry a text pointer and a timestamp first.
void WriteLongValue(TdsWriter& w, std::string_view data) {
  w.Byte(16);
  w.Bytes(std::string_view("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\1", 16));
  w.Bytes(std::string_view("\0\0\0\0\0\0\0\1", 8));
  w.U32(static_cast<std::uint32_t>(data.size()));
  w.Bytes(data);
}

// The bytes of a string value in its column's wire form.
std::string WireText(const SqlType& t, const dac::Value& v, const Collation& collation) {
  switch (t.base) {
    case BaseType::kNchar:
    case BaseType::kNvarchar:
    case BaseType::kNtext:
    case BaseType::kUniqueidentifier: return ToUtf16(TextOf(v));
    case BaseType::kBinary:
    case BaseType::kVarbinary:
    case BaseType::kImage: return BytesOf(v);
    default: return ToCodePage(TextOf(v), collation.code_page);
  }
}

}  // namespace

void CivilFromDays(std::int64_t days, int& year, int& month, int& day) {
  const std::int64_t z = days - 719162 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

std::string CollationBytes(const Collation& c) {
  TdsWriter w;
  w.U32((c.lcid & 0xFFFFF) | static_cast<std::uint32_t>(c.flags) << 20 | static_cast<std::uint32_t>(c.version & 0xF) << 28);
  w.Byte(c.sort_id);
  return w.Take();
}

int CodePageOfCollationBytes(std::string_view five_bytes) {
  if (five_bytes.size() != 5) return 1252;
  TdsReader r(five_bytes);
  const std::uint32_t lcid = r.U32() & 0xFFFFF;
  const std::uint8_t sort_id = r.Byte();
  if (sort_id != 0) return 1252;  // the SQL_ collations this endpoint knows are all Latin-1
  for (const char* name : {"Slovenian_CI_AS", "Croatian_CI_AS", "Czech_CI_AS", "Polish_CI_AS", "Hungarian_CI_AS",
                           "Romanian_CI_AS", "Slovak_CI_AS"}) {
    if (Collation::Find(name)->lcid == lcid) return 1250;
  }
  return 1252;
}

int TimeBytes(int scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

SqlType ResultType(const std::string& declared_type) {
  if (auto t = SqlType::Parse(declared_type)) return *t;
  return *SqlType::Parse("nvarchar(4000)");
}

SqlType FittingType(const std::vector<dac::Row>& rows, std::size_t column, int code_page, bool complete) {
  bool any = false, integer = false, floating = false, exact = false, date = false, text = false, bytes = false;
  bool wide = false, big = false;
  std::size_t chars = 1, units = 1, octets = 1;
  int scale = 0, digits = 1;
  for (const auto& row : rows) {
    const dac::Value& v = row[column];
    switch (v.Kind()) {
      case dac::ValueKind::kNull: continue;
      case dac::ValueKind::kBoolean:
      case dac::ValueKind::kInteger: {
        integer = true;
        const std::int64_t n = v.Kind() == dac::ValueKind::kInteger ? v.AsInteger() : 0;
        big = big || n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max();
        digits = std::max(digits, dac::Decimal::FromInt(n).IntegerDigits());
        break;
      }
      case dac::ValueKind::kDouble: floating = true; break;
      case dac::ValueKind::kDecimal:
        exact = true;
        scale = std::max(scale, v.AsDecimal().Scale());
        digits = std::max(digits, v.AsDecimal().IntegerDigits());
        break;
      case dac::ValueKind::kDateTime: date = true; break;
      case dac::ValueKind::kBytes:
        bytes = true;
        octets = std::max(octets, v.AsBytes().size());
        break;
      case dac::ValueKind::kText:
        text = true;
        wide = wide || !FitsCodePage(v.AsText(), code_page);
        chars = std::max(chars, v.AsText().size());  // bytes of UTF-8: at least the characters
        units = std::max(units, ToUtf16(v.AsText()).size() / 2);
        break;
    }
    any = true;
  }
  auto parse = [](const std::string& declared) { return *SqlType::Parse(declared); };
  auto sized = [&](const char* name, std::size_t n, std::size_t limit) {
    if (!complete || n > limit) return parse(std::string(name) + "(max)");
    return parse(std::string(name) + "(" + std::to_string(n) + ")");
  };
  const int kinds = integer + floating + exact + date + text + bytes;
  if (!any) return parse("int");  // a server types a bare NULL as int
  if (kinds == 1 && integer) return parse(big || !complete ? "bigint" : "int");
  if (!text && !bytes && !date && floating) return parse("float");
  if (!text && !bytes && !date && exact && digits + scale <= 38) {
    return parse("decimal(38, " + std::to_string(std::min(scale, 38 - digits)) + ")");
  }
  if (kinds == 1 && date) return parse("datetime2(7)");
  if (kinds == 1 && bytes) return sized("varbinary", octets, 8000);
  if (kinds == 1 && text && !wide) return sized("varchar", chars, 8000);
  // Texts the code page lacks, or values of several kinds, go as their text.
  if (kinds == 1 && text) return sized("nvarchar", units, 4000);
  return parse("nvarchar(max)");
}

void WriteTypeInfo(TdsWriter& w, const SqlType& t, const Collation& collation, bool in_colmetadata) {
  const std::string coll = CollationBytes(collation);
  auto table_name = [&] {
    if (in_colmetadata) w.Byte(0);  // no parts: the endpoint does not name a result's tables
  };
  switch (t.base) {
    case BaseType::kBit: w.Byte(kBitN), w.Byte(1); return;
    case BaseType::kTinyint: w.Byte(kIntN), w.Byte(1); return;
    case BaseType::kSmallint: w.Byte(kIntN), w.Byte(2); return;
    case BaseType::kInt: w.Byte(kIntN), w.Byte(4); return;
    case BaseType::kBigint: w.Byte(kIntN), w.Byte(8); return;
    case BaseType::kFloat: w.Byte(kFloatN), w.Byte(8); return;
    case BaseType::kReal: w.Byte(kFloatN), w.Byte(4); return;
    case BaseType::kMoney: w.Byte(kMoneyN), w.Byte(8); return;
    case BaseType::kSmallmoney: w.Byte(kMoneyN), w.Byte(4); return;
    case BaseType::kDecimal:
    case BaseType::kNumeric:
      w.Byte(t.base == BaseType::kDecimal ? kDecimalN : kNumericN);
      w.Byte(DecimalSize(t.precision));
      w.Byte(static_cast<std::uint8_t>(t.precision));
      w.Byte(static_cast<std::uint8_t>(t.scale));
      return;
    case BaseType::kDatetime: w.Byte(kDateTimeN), w.Byte(8); return;
    case BaseType::kSmalldatetime: w.Byte(kDateTimeN), w.Byte(4); return;
    case BaseType::kDate: w.Byte(kDateN); return;
    case BaseType::kTime: w.Byte(kTimeN), w.Byte(static_cast<std::uint8_t>(t.scale)); return;
    case BaseType::kDatetime2: w.Byte(kDateTime2N), w.Byte(static_cast<std::uint8_t>(t.scale)); return;
    case BaseType::kUniqueidentifier: w.Byte(kGuid), w.Byte(16); return;
    case BaseType::kChar:
    case BaseType::kVarchar:
      w.Byte(t.base == BaseType::kChar ? kBigChar : kBigVarChar);
      w.U16(IsMax(t) ? kPlpMaxLength : static_cast<std::uint16_t>(t.length));
      w.Bytes(coll);
      return;
    case BaseType::kNchar:
    case BaseType::kNvarchar:
      w.Byte(t.base == BaseType::kNchar ? kNChar : kNVarChar);
      w.U16(IsMax(t) ? kPlpMaxLength : static_cast<std::uint16_t>(t.length * 2));
      w.Bytes(coll);
      return;
    case BaseType::kBinary:
    case BaseType::kVarbinary:
      w.Byte(t.base == BaseType::kBinary ? kBigBinary : kBigVarBinary);
      w.U16(IsMax(t) ? kPlpMaxLength : static_cast<std::uint16_t>(t.length));
      return;
    case BaseType::kText:
      w.Byte(kText), w.U32(0x7FFFFFFF), w.Bytes(coll);
      table_name();
      return;
    case BaseType::kNtext:
      w.Byte(kNText), w.U32(0x7FFFFFFE), w.Bytes(coll);
      table_name();
      return;
    case BaseType::kImage:
      w.Byte(kImage), w.U32(0x7FFFFFFF);
      table_name();
      return;
  }
}

void WriteValue(TdsWriter& w, const SqlType& t, const dac::Value& v, const Collation& collation) {
  const bool null = v.IsNull();
  switch (t.base) {
    case BaseType::kBit:
    case BaseType::kTinyint:
    case BaseType::kSmallint:
    case BaseType::kInt:
    case BaseType::kBigint: {
      const int size = t.base == BaseType::kBit || t.base == BaseType::kTinyint ? 1
                       : t.base == BaseType::kSmallint                          ? 2
                       : t.base == BaseType::kInt                               ? 4
                                                                                : 8;
      const auto n = null ? std::nullopt : AsInteger(v);
      if (!n) return w.Byte(0);
      w.Byte(static_cast<std::uint8_t>(size));
      WriteUnsigned(w, static_cast<std::uint64_t>(t.base == BaseType::kBit ? (*n != 0) : *n), size);
      return;
    }
    case BaseType::kFloat:
    case BaseType::kReal: {
      if (null) return w.Byte(0);
      const double d = AsDouble(v);
      if (t.base == BaseType::kReal) {
        const auto f = static_cast<float>(d);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, 4);
        w.Byte(4), w.U32(bits);
      } else {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &d, 8);
        w.Byte(8), w.U64(bits);
      }
      return;
    }
    case BaseType::kMoney:
    case BaseType::kSmallmoney: {
      const auto d = null ? std::nullopt : AsDecimal(v);
      if (!d) return w.Byte(0);
      bool negative = false;
      const u128 magnitude = Unscaled(*d, 4, negative);
      const auto n = static_cast<std::int64_t>(negative ? -static_cast<__int128>(magnitude) : static_cast<__int128>(magnitude));
      if (t.base == BaseType::kSmallmoney) {
        w.Byte(4), w.I32(static_cast<std::int32_t>(n));
      } else {
        w.Byte(8), w.U32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(n) >> 32)),
            w.U32(static_cast<std::uint32_t>(n));
      }
      return;
    }
    case BaseType::kDecimal:
    case BaseType::kNumeric: {
      const auto d = null ? std::nullopt : AsDecimal(v);
      if (!d) return w.Byte(0);
      bool negative = false;
      u128 magnitude = Unscaled(*d, t.scale, negative);
      const std::uint8_t size = DecimalSize(t.precision);
      w.Byte(size);
      w.Byte(negative ? 0 : 1);
      for (int k = 1; k < size; ++k) {
        w.Byte(static_cast<std::uint8_t>(magnitude & 0xFF));
        magnitude >>= 8;
      }
      return;
    }
    case BaseType::kDatetime:
    case BaseType::kSmalldatetime:
    case BaseType::kDate:
    case BaseType::kTime:
    case BaseType::kDatetime2: {
      const auto d = null ? std::nullopt : AsDateTime(v);
      if (!d) return w.Byte(0);
      std::int64_t days = DaysFromCivil(d->year, d->month, d->day);
      const std::int64_t nanos = NanosOfDay(*d);
      if (t.base == BaseType::kDatetime) {
        // 1/300 of a second, rounded as the server rounds to .000, .003, .007.
        std::int64_t ticks = (nanos * 3 + 5'000'000) / 10'000'000;
        if (ticks >= 86400LL * 300) ticks -= 86400LL * 300, ++days;
        w.Byte(8), w.I32(static_cast<std::int32_t>(days - kDay1900)), w.U32(static_cast<std::uint32_t>(ticks));
      } else if (t.base == BaseType::kSmalldatetime) {
        std::int64_t minutes = (nanos + 30'000'000'000LL) / 60'000'000'000LL;
        if (minutes >= 1440) minutes -= 1440, ++days;
        w.Byte(4), w.U16(static_cast<std::uint16_t>(days - kDay1900)), w.U16(static_cast<std::uint16_t>(minutes));
      } else {
        std::int64_t units = nanos;
        for (int k = t.scale; k < 9; ++k) units /= 10;
        const int time_bytes = TimeBytes(t.scale);
        const int size = t.base == BaseType::kDate ? 3 : t.base == BaseType::kTime ? time_bytes : time_bytes + 3;
        w.Byte(static_cast<std::uint8_t>(size));
        if (t.base != BaseType::kDate) WriteUnsigned(w, static_cast<std::uint64_t>(units), time_bytes);
        if (t.base != BaseType::kTime) WriteUnsigned(w, static_cast<std::uint64_t>(days), 3);
      }
      return;
    }
    case BaseType::kUniqueidentifier: {
      const auto g = null ? std::nullopt : GuidBytes(TextOf(v));
      if (!g) return w.Byte(0);
      w.Byte(16), w.Bytes(*g);
      return;
    }
    case BaseType::kText:
    case BaseType::kNtext:
    case BaseType::kImage:
      if (null) return w.Byte(0);
      WriteLongValue(w, WireText(t, v, collation));
      return;
    default:
      break;
  }
  // char, varchar, nchar, nvarchar, binary, varbinary
  if (IsMax(t)) {
    if (null) return w.U64(kPlpNull);
    WritePlp(w, WireText(t, v, collation));
    return;
  }
  if (null) return w.U16(0xFFFF);
  std::string data = WireText(t, v, collation);
  const std::size_t max = (t.base == BaseType::kNchar || t.base == BaseType::kNvarchar) ? t.length * 2u : t.length * 1u;
  // A value never exceeds its column on a server; one that would (an
  // expression typed by its first row) is cut rather than break the stream.
  if (data.size() > max) data.resize(max);
  w.U16(static_cast<std::uint16_t>(data.size()));
  w.Bytes(data);
}

}  // namespace embedded::sqlserver::tds
