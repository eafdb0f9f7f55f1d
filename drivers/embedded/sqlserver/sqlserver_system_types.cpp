#include "drivers/embedded/sqlserver/sqlserver_system_types.h"

namespace embedded::sqlserver {
namespace {

// Bytes of a decimal of `precision` digits.
int DecimalBytes(int precision) {
  if (precision <= 9) return 5;
  if (precision <= 19) return 9;
  if (precision <= 28) return 13;
  return 17;
}

int Sized(const SqlType& t, int bytes_per_unit) {
  return t.length == SqlType::kMax ? -1 : t.length * bytes_per_unit;
}

}  // namespace

SystemTypeInfo SystemTypeOf(const SqlType& t) {
  switch (t.base) {
    case BaseType::kBit: return {104, 1, 1, 0};
    case BaseType::kTinyint: return {48, 1, 3, 0};
    case BaseType::kSmallint: return {52, 2, 5, 0};
    case BaseType::kInt: return {56, 4, 10, 0};
    case BaseType::kBigint: return {127, 8, 19, 0};
    case BaseType::kFloat: return {62, 8, 53, 0};
    case BaseType::kReal: return {59, 4, 24, 0};
    case BaseType::kMoney: return {60, 8, 19, 4};
    case BaseType::kSmallmoney: return {122, 4, 10, 4};
    case BaseType::kDecimal: return {106, DecimalBytes(t.precision), t.precision, t.scale};
    case BaseType::kNumeric: return {108, DecimalBytes(t.precision), t.precision, t.scale};
    case BaseType::kChar: return {175, Sized(t, 1), 0, 0};
    case BaseType::kVarchar: return {167, Sized(t, 1), 0, 0};
    case BaseType::kText: return {35, 16, 0, 0};
    case BaseType::kNchar: return {239, Sized(t, 2), 0, 0};
    case BaseType::kNvarchar: return {231, Sized(t, 2), 0, 0};
    case BaseType::kNtext: return {99, 16, 0, 0};
    case BaseType::kBinary: return {173, Sized(t, 1), 0, 0};
    case BaseType::kVarbinary: return {165, Sized(t, 1), 0, 0};
    case BaseType::kImage: return {34, 16, 0, 0};
    case BaseType::kDatetime: return {61, 8, 23, 3};
    case BaseType::kSmalldatetime: return {58, 4, 16, 0};
    case BaseType::kDate: return {40, 3, 10, 0};
    case BaseType::kTime: return {41, t.scale <= 2 ? 3 : t.scale <= 4 ? 4 : 5, t.scale == 0 ? 8 : 9 + t.scale, t.scale};
    case BaseType::kDatetime2:
      return {42, t.scale <= 2 ? 6 : t.scale <= 4 ? 7 : 8, t.scale == 0 ? 19 : 20 + t.scale, t.scale};
    case BaseType::kUniqueidentifier: return {36, 16, 0, 0};
  }
  return {};
}

}  // namespace embedded::sqlserver
