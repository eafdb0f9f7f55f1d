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

constexpr std::uint16_t kPlpMarker = 0xFFFF;  // the maximum length of a (max) type
constexpr std::uint64_t kPlpNull = 0xFFFFFFFFFFFFFFFFULL;
constexpr std::uint32_t kPlpChunk = 8000;
// The first day of the datetime types, in days since 0001-01-01.
const std::int64_t kDay1900 = DaysFromCivil(1900, 1, 1);

bool IsMax(const SqlType& t) { return t.length == SqlType::kMax; }

// Bytes of a decimal's magnitude: 5, 9, 13 or 17 with the sign byte.
std::uint8_t DecimalSize(int precision) {
  if (precision <= 9) return 5;
  if (precision <= 19) return 9;
  if (precision <= 28) return 13;
  return 17;
}

int TimeBytes(int scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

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

dac::Decimal DecimalFromUnscaled(u128 n, int scale, bool negative) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  } while (n != 0);
  if (scale > 0) {
    if (digits.size() <= static_cast<std::size_t>(scale)) digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<std::size_t>(scale), ".");
  }
  return *dac::Decimal::Parse((negative ? "-" : "") + digits);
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

std::string GuidText(std::string_view b) {
  static const char* const kHex = "0123456789ABCDEF";
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string out;
  for (int k = 0; k < 16; ++k) {
    if (k == 4 || k == 6 || k == 8 || k == 10) out += '-';
    const auto c = static_cast<std::uint8_t>(b[static_cast<std::size_t>(kOrder[k])]);
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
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

std::int64_t DaysFromCivil(int year, int month, int day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Days since 1970-01-01, moved to 0001-01-01.
  return era * 146097 + doe - 719468 + 719162;
}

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
      w.U16(IsMax(t) ? kPlpMarker : static_cast<std::uint16_t>(t.length));
      w.Bytes(coll);
      return;
    case BaseType::kNchar:
    case BaseType::kNvarchar:
      w.Byte(t.base == BaseType::kNchar ? kNChar : kNVarChar);
      w.U16(IsMax(t) ? kPlpMarker : static_cast<std::uint16_t>(t.length * 2));
      w.Bytes(coll);
      return;
    case BaseType::kBinary:
    case BaseType::kVarbinary:
      w.Byte(t.base == BaseType::kBinary ? kBigBinary : kBigVarBinary);
      w.U16(IsMax(t) ? kPlpMarker : static_cast<std::uint16_t>(t.length));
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

ParamType ReadParamType(TdsReader& r) {
  ParamType t;
  t.code = r.Byte();
  switch (t.code) {
    case kNullType:
    case kInt1:
    case kBit:
    case kInt2:
    case kInt4:
    case kInt8:
    case kDateTime4:
    case kFloat4:
    case kMoney:
    case kDateTime:
    case kFloat8:
    case kMoney4:
    case kDateN:
      return t;
    case kIntN:
    case kBitN:
    case kFloatN:
    case kMoneyN:
    case kDateTimeN:
    case kGuid:
      t.max_length = r.Byte();
      return t;
    case kDecimalN:
    case kNumericN:
    case kDecimal:
    case kNumeric:
      t.max_length = r.Byte();
      t.precision = r.Byte();
      t.scale = r.Byte();
      if (t.precision > 38 || t.scale > t.precision || t.max_length > 17) {
        throw TdsUnsupported("A decimal parameter with precision " + std::to_string(t.precision) + " and scale " +
                             std::to_string(t.scale));
      }
      return t;
    case kTimeN:
    case kDateTime2N:
    case kDateTimeOffsetN:
      t.scale = r.Byte();
      if (t.scale > 7) throw TdsUnsupported("A time parameter with scale " + std::to_string(t.scale));
      return t;
    case kBigVarChar:
    case kBigChar:
    case kNVarChar:
    case kNChar:
      t.max_length = r.U16();
      t.code_page = CodePageOfCollationBytes(r.Bytes(5));
      t.plp = t.max_length == kPlpMarker;
      return t;
    case kBigVarBinary:
    case kBigBinary:
      t.max_length = r.U16();
      t.plp = t.max_length == kPlpMarker;
      return t;
    case kText:
    case kNText:
      t.max_length = r.U32();
      t.code_page = CodePageOfCollationBytes(r.Bytes(5));
      return t;
    case kImage:
      t.max_length = r.U32();
      return t;
    default: {
      static const char* const kHex = "0123456789ABCDEF";
      throw TdsUnsupported(std::string("The parameter data type 0x") + kHex[t.code >> 4] + kHex[t.code & 15] +
                           " is not supported by this server.");
    }
  }
}

SqlType TypeOfParam(const ParamType& t) {
  auto parse = [](const std::string& declared) { return *SqlType::Parse(declared); };
  auto sized = [&](const char* name, std::uint32_t length) {
    if (t.plp) return parse(std::string(name) + "(max)");
    return parse(std::string(name) + "(" + std::to_string(std::clamp<std::uint32_t>(length, 1, 8000)) + ")");
  };
  const std::uint32_t n = t.max_length;
  switch (t.code) {
    case kInt1: return parse("tinyint");
    case kInt2: return parse("smallint");
    case kInt4: return parse("int");
    case kInt8: return parse("bigint");
    case kIntN: return parse(n == 1 ? "tinyint" : n == 2 ? "smallint" : n == 8 ? "bigint" : "int");
    case kBit:
    case kBitN: return parse("bit");
    case kFloat4: return parse("real");
    case kFloat8: return parse("float");
    case kFloatN: return parse(n == 4 ? "real" : "float");
    case kMoney4: return parse("smallmoney");
    case kMoney: return parse("money");
    case kMoneyN: return parse(n == 4 ? "smallmoney" : "money");
    case kDecimal:
    case kDecimalN:
    case kNumeric:
    case kNumericN:
      return parse("decimal(" + std::to_string(std::max<int>(t.precision, 1)) + ", " + std::to_string(t.scale) + ")");
    case kDateTime4: return parse("smalldatetime");
    case kDateTime: return parse("datetime");
    case kDateTimeN: return parse(n == 4 ? "smalldatetime" : "datetime");
    case kDateN: return parse("date");
    case kTimeN: return parse("time(" + std::to_string(t.scale) + ")");
    case kDateTime2N:
    case kDateTimeOffsetN: return parse("datetime2(" + std::to_string(t.scale) + ")");
    case kGuid: return parse("uniqueidentifier");
    case kBigVarChar: return sized("varchar", n);
    case kBigChar: return sized("char", n);
    case kNVarChar: return t.plp ? parse("nvarchar(max)") : sized("nvarchar", std::min<std::uint32_t>(n / 2, 4000));
    case kNChar: return sized("nchar", std::min<std::uint32_t>(n / 2, 4000));
    case kBigVarBinary: return sized("varbinary", n);
    case kBigBinary: return sized("binary", n);
    case kText: return parse("text");
    case kNText: return parse("ntext");
    case kImage: return parse("image");
    default: return parse("nvarchar(4000)");
  }
}

namespace {

std::int64_t SignedOf(std::string_view b) {
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < b.size(); ++k) v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(b[k])) << (8 * k);
  // Sign-extend from the value's width.
  if (b.size() < 8 && (v >> (8 * b.size() - 1)) != 0) v |= ~0ULL << (8 * b.size());
  return static_cast<std::int64_t>(v);
}

std::uint64_t UnsignedOf(std::string_view b) {
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < b.size(); ++k) v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(b[k])) << (8 * k);
  return v;
}

dac::DateTime DateTimeFrom(std::int64_t days, std::int64_t nanos) {
  dac::DateTime d;
  CivilFromDays(days, d.year, d.month, d.day);
  d.hour = static_cast<int>(nanos / 3'600'000'000'000LL);
  d.minute = static_cast<int>(nanos / 60'000'000'000LL % 60);
  d.second = static_cast<int>(nanos / 1'000'000'000LL % 60);
  d.nanosecond = static_cast<int>(nanos % 1'000'000'000LL);
  return d;
}

dac::Value FixedValue(std::uint8_t code, std::string_view b) {
  switch (code) {
    case kInt1: return dac::Value(static_cast<std::int64_t>(static_cast<std::uint8_t>(b[0])));
    case kBit:
    case kBitN: return dac::Value(b[0] != 0);
    case kInt2:
    case kInt4:
    case kInt8: return dac::Value(SignedOf(b));
    case kFloat4: {
      float f = 0;
      const auto bits = static_cast<std::uint32_t>(UnsignedOf(b));
      std::memcpy(&f, &bits, 4);
      return dac::Value(static_cast<double>(f));
    }
    case kFloat8: {
      double d = 0;
      const std::uint64_t bits = UnsignedOf(b);
      std::memcpy(&d, &bits, 8);
      return dac::Value(d);
    }
    case kMoney4: return dac::Value(dac::Decimal::FromScaled(SignedOf(b), 4));
    case kMoney: {
      const std::uint64_t high = UnsignedOf(b.substr(0, 4)), low = UnsignedOf(b.substr(4, 4));
      return dac::Value(dac::Decimal::FromScaled(static_cast<std::int64_t>(high << 32 | low), 4));
    }
    case kDateTime4:
      return dac::Value(DateTimeFrom(kDay1900 + static_cast<std::int64_t>(UnsignedOf(b.substr(0, 2))),
                                     static_cast<std::int64_t>(UnsignedOf(b.substr(2, 2))) * 60'000'000'000LL));
    case kDateTime: {
      const std::int64_t days = SignedOf(b.substr(0, 4));
      const auto ticks = static_cast<std::int64_t>(UnsignedOf(b.substr(4, 4)));
      // Ticks of 1/300 second, to the millisecond as the server shows them.
      const std::int64_t millis = (ticks * 10 + 1) / 3;
      return dac::Value(DateTimeFrom(kDay1900 + days, millis * 1'000'000));
    }
    default: return dac::Value();
  }
}

std::size_t FixedSize(std::uint8_t code) {
  switch (code) {
    case kInt1:
    case kBit: return 1;
    case kInt2: return 2;
    case kInt4:
    case kDateTime4:
    case kFloat4:
    case kMoney4: return 4;
    default: return 8;
  }
}

// The fixed type a nullable variant stands for at a given length.
std::uint8_t FixedCodeOf(std::uint8_t code, std::size_t len) {
  switch (code) {
    case kIntN: return len == 1 ? kInt1 : len == 2 ? kInt2 : len == 4 ? kInt4 : kInt8;
    case kFloatN: return len == 4 ? kFloat4 : kFloat8;
    case kMoneyN: return len == 4 ? kMoney4 : kMoney;
    case kDateTimeN: return len == 4 ? kDateTime4 : kDateTime;
    default: return code;
  }
}

std::string ReadPlp(TdsReader& r, bool& null) {
  const std::uint64_t total = r.U64();
  null = total == kPlpNull;
  std::string out;
  if (null) return out;
  // The declared total is only a hint (it may be "unknown"); the chunks count.
  for (;;) {
    const std::uint32_t n = r.U32();
    if (n == 0) break;
    out.append(r.Bytes(n));
  }
  return out;
}

dac::Value TextValue(const ParamType& t, std::string_view bytes) {
  const bool wide = t.code == kNVarChar || t.code == kNChar || t.code == kNText;
  if (wide) return dac::Value(FromUtf16(bytes));
  const bool binary = t.code == kBigVarBinary || t.code == kBigBinary || t.code == kImage;
  if (binary) return dac::Value(dac::Bytes(bytes.begin(), bytes.end()));
  return dac::Value(FromCodePage(bytes, t.code_page));
}

}  // namespace

dac::Value ReadParamValue(TdsReader& r, const ParamType& t) {
  switch (t.code) {
    case kNullType: return dac::Value();
    case kInt1:
    case kBit:
    case kInt2:
    case kInt4:
    case kInt8:
    case kDateTime4:
    case kFloat4:
    case kMoney:
    case kDateTime:
    case kFloat8:
    case kMoney4: return FixedValue(t.code, r.Bytes(FixedSize(t.code)));
    case kIntN:
    case kBitN:
    case kFloatN:
    case kMoneyN:
    case kDateTimeN: {
      const std::size_t len = r.Byte();
      if (len == 0) return dac::Value();
      const bool valid = t.code == kBitN ? len == 1
                         : t.code == kIntN ? (len == 1 || len == 2 || len == 4 || len == 8)
                                           : (len == 4 || len == 8);
      if (!valid) throw TdsProtocolError("A parameter value has a length its type does not allow");
      return FixedValue(FixedCodeOf(t.code, len), r.Bytes(len));
    }
    case kGuid: {
      const std::size_t len = r.Byte();
      if (len == 0) return dac::Value();
      if (len != 16) throw TdsProtocolError("A uniqueidentifier value is not 16 bytes long");
      return dac::Value(GuidText(r.Bytes(16)));
    }
    case kDecimalN:
    case kNumericN:
    case kDecimal:
    case kNumeric: {
      const std::size_t len = r.Byte();
      if (len == 0) return dac::Value();
      if (len > 17) throw TdsProtocolError("A decimal value is longer than 17 bytes");
      const bool negative = r.Byte() == 0;
      const auto b = r.Bytes(len - 1);
      u128 n = 0;
      for (std::size_t k = b.size(); k-- > 0;) n = n << 8 | static_cast<std::uint8_t>(b[k]);
      return dac::Value(DecimalFromUnscaled(n, t.scale, negative && n != 0));
    }
    case kDateN:
    case kTimeN:
    case kDateTime2N:
    case kDateTimeOffsetN: {
      const std::size_t len = r.Byte();
      if (len == 0) return dac::Value();
      const std::size_t time_bytes = t.code == kDateN ? 0 : static_cast<std::size_t>(TimeBytes(t.scale));
      const std::size_t date_bytes = t.code == kTimeN ? 0 : 3;
      const std::size_t offset_bytes = t.code == kDateTimeOffsetN ? 2 : 0;
      if (len != time_bytes + date_bytes + offset_bytes) throw TdsProtocolError("A date or time value has a wrong length");
      std::int64_t nanos = static_cast<std::int64_t>(UnsignedOf(r.Bytes(time_bytes)));
      for (int k = t.scale; k < 9; ++k) nanos *= 10;
      if (nanos >= 86400LL * 1'000'000'000LL) throw TdsProtocolError("A time value lies past midnight");
      std::int64_t days = date_bytes ? static_cast<std::int64_t>(UnsignedOf(r.Bytes(3))) : 0;
      if (offset_bytes) {
        // The value is in UTC; the client's local time is what it means.
        const std::int64_t shifted = days * 86400LL * 1'000'000'000LL + nanos + SignedOf(r.Bytes(2)) * 60'000'000'000LL;
        days = shifted / (86400LL * 1'000'000'000LL);
        nanos = shifted % (86400LL * 1'000'000'000LL);
        if (nanos < 0) nanos += 86400LL * 1'000'000'000LL, --days;
      }
      if (t.code == kTimeN) days = kDay1900;
      return dac::Value(DateTimeFrom(days, nanos));
    }
    case kBigVarChar:
    case kBigChar:
    case kNVarChar:
    case kNChar:
    case kBigVarBinary:
    case kBigBinary: {
      if (t.plp) {
        bool null = false;
        const std::string data = ReadPlp(r, null);
        return null ? dac::Value() : TextValue(t, data);
      }
      const std::uint16_t len = r.U16();
      if (len == 0xFFFF) return dac::Value();
      return TextValue(t, r.Bytes(len));
    }
    case kText:
    case kNText:
    case kImage: {
      const std::uint32_t len = r.U32();
      if (len == 0xFFFFFFFF) return dac::Value();
      return TextValue(t, r.Bytes(len));
    }
    default: throw TdsUnsupported("The parameter data type is not supported by this server.");
  }
}

}  // namespace embedded::sqlserver::tds
