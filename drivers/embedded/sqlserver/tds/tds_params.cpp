#include "drivers/embedded/sqlserver/tds/tds_params.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "drivers/embedded/sqlserver/sqlserver_code_pages.h"
#include "drivers/embedded/sqlserver/tds/tds_protocol.h"
#include "drivers/embedded/sqlserver/tds/tds_types.h"

namespace embedded::sqlserver::tds {
namespace {

using u128 = unsigned __int128;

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

}  // namespace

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
      t.plp = t.max_length == kPlpMaxLength;
      return t;
    case kBigVarBinary:
    case kBigBinary:
      t.max_length = r.U16();
      t.plp = t.max_length == kPlpMaxLength;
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
