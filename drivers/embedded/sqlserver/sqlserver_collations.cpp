#include "drivers/embedded/sqlserver/sqlserver_collations.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dac/value.h"
#include "drivers/embedded/sqlserver/sqlserver_types.h"
#include "platform/text.h"

namespace embedded::sqlserver {
namespace {

// SQLite hands over texts with their lengths, not terminated.
int CompareBytes(int n1, const void* a, int n2, const void* b) {
  const int c = std::memcmp(a, b, static_cast<std::size_t>(std::min(n1, n2)));
  return c != 0 ? c : (n1 < n2 ? -1 : n1 > n2 ? 1 : 0);
}

int CompareCaseInsensitive(void*, int n1, const void* a, int n2, const void* b) {
  std::string_view x(static_cast<const char*>(a), static_cast<std::size_t>(n1));
  std::string_view y(static_cast<const char*>(b), static_cast<std::size_t>(n2));
  while (!x.empty() && x.back() == ' ') x.remove_suffix(1);
  while (!y.empty() && y.back() == ' ') y.remove_suffix(1);
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto cx = static_cast<unsigned char>(x[i]);
    auto cy = static_cast<unsigned char>(y[i]);
    if (cx >= 0x80 || cy >= 0x80) {
      const std::string fx = platform::CaseFold(x), fy = platform::CaseFold(y);
      return fx.compare(fy) < 0 ? -1 : fx == fy ? 0 : 1;
    }
    if (cx >= 'A' && cx <= 'Z') cx += 32;
    if (cy >= 'A' && cy <= 'Z') cy += 32;
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
}

int CompareDecimals(void*, int n1, const void* a, int n2, const void* b) {
  const auto x = dac::Decimal::Parse(platform::Trim({static_cast<const char*>(a), static_cast<std::size_t>(n1)}));
  const auto y = dac::Decimal::Parse(platform::Trim({static_cast<const char*>(b), static_cast<std::size_t>(n2)}));
  if (x && y) return dac::Decimal::Compare(*x, *y);
  if (x || y) return x ? -1 : 1;  // numbers before anything else
  return CompareBytes(n1, a, n2, b);
}

int CompareDateTimes(void*, int n1, const void* a, int n2, const void* b) {
  const auto x = ParseDateTimeText({static_cast<const char*>(a), static_cast<std::size_t>(n1)});
  const auto y = ParseDateTimeText({static_cast<const char*>(b), static_cast<std::size_t>(n2)});
  if (x && y) return *x < *y ? -1 : *y < *x ? 1 : 0;
  if (x || y) return x ? -1 : 1;
  return CompareBytes(n1, a, n2, b);
}

}  // namespace

void RegisterSqlServerCollations(sqlite3* db) {
  struct Entry {
    const char* name;
    int (*compare)(void*, int, const void*, int, const void*);
  };
  for (const Entry& e : {Entry{kTextCollation, CompareCaseInsensitive}, Entry{kDecimalCollation, CompareDecimals},
                         Entry{kDateTimeCollation, CompareDateTimes}}) {
    if (sqlite3_create_collation_v2(db, e.name, SQLITE_UTF8, nullptr, e.compare, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("Cannot register the collation ") + e.name + ": " + sqlite3_errmsg(db));
    }
  }
}

}  // namespace embedded::sqlserver
