/*
 * Implements Oracle's SQL functions as SQLite application-defined functions. Each function body is
 * a lambda stored with the session context in a heap Registered record, which SQLite keeps as the
 * function's user data. Dispatch unpacks the arguments for every call, runs the body and turns any
 * exception into a SQLite error carrying Oracle's text. The helpers read sqlite3_value arguments
 * as texts, decimals or whole numbers and write results back, turning empty text into NULL as
 * Oracle does. Text positions and lengths count UTF-8 code points through CharOffsets, not bytes.
 */
#include "drivers/embedded/oracle/oracle_functions.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "drivers/embedded/oracle/oracle_datetime.h"
#include "drivers/embedded/oracle/oracle_error.h"
#include "drivers/embedded/oracle/oracle_types.h"
#include "platform/text.h"

namespace embedded::oracle {
namespace {

using Args = std::vector<sqlite3_value*>;

bool IsNull(sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_NULL; }

// Floats go through ShortestDoubleText rather than SQLite's own float-to-text conversion.
// sqlite3_value_text must be called before sqlite3_value_bytes so that the byte count is that of
// the converted UTF-8 text; a NULL value gives an empty string.
std::string Text(sqlite3_value* v) {
  if (sqlite3_value_type(v) == SQLITE_FLOAT) return ShortestDoubleText(sqlite3_value_double(v));
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_value_bytes(v))) : std::string();
}

// Maps the value's storage class onto a dac::Value, and NULL or any other class onto an empty
// Value. Text goes through Text, so it is copied with its exact byte length.
dac::Value Arg(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      return dac::Value(static_cast<std::int64_t>(sqlite3_value_int64(v)));
    case SQLITE_FLOAT:
      return dac::Value(sqlite3_value_double(v));
    case SQLITE_TEXT:
      return dac::Value(Text(v));
    case SQLITE_BLOB: {
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_value_blob(v));
      return dac::Value(dac::Bytes(p, p + sqlite3_value_bytes(v)));
    }
    default:
      return dac::Value();
  }
}

// Reads any argument as an exact decimal through StoredNumber; a value that does not convert fails
// the function call with ORA-01722.
dac::Decimal NumberArg(sqlite3_value* v) {
  auto d = StoredNumber(Arg(v));
  if (!d) throw OracleError(1722, "invalid number");
  return *d;
}

// Whole-number argument for positions, lengths and places: rounded to an integer, then bounded to
// plus or minus one billion so the cast to int cannot overflow. Outside that range, or when
// ToInt64 gives nothing, ORA-01722 is raised.
int IntArg(sqlite3_value* v) {
  const dac::Decimal d = NumberArg(v);
  const auto whole = d.Rounded(0).ToInt64();
  if (!whole || *whole > 1000000000 || *whole < -1000000000) throw OracleError(1722, "invalid number");
  return static_cast<int>(*whole);
}

// Writes a dac::Value as the function's result. Blobs and texts are copied by SQLite
// (SQLITE_TRANSIENT), so the local buffers may go away on return.
void Result(sqlite3_context* ctx, const dac::Value& v) {
  switch (v.Kind()) {
    case dac::ValueKind::kNull:
      sqlite3_result_null(ctx);
      break;
    case dac::ValueKind::kBoolean:
      sqlite3_result_int(ctx, v.AsBoolean() ? 1 : 0);
      break;
    case dac::ValueKind::kInteger:
      sqlite3_result_int64(ctx, v.AsInteger());
      break;
    case dac::ValueKind::kDouble:
      sqlite3_result_double(ctx, v.AsDouble());
      break;
    case dac::ValueKind::kDecimal:
      // Decimals are turned into their storage form first and then written by a second pass
      // through this switch.
      Result(ctx, NumberStorage(v.AsDecimal()));
      break;
    case dac::ValueKind::kBytes:
      sqlite3_result_blob64(ctx, v.AsBytes().data(), v.AsBytes().size(), SQLITE_TRANSIENT);
      break;
    case dac::ValueKind::kText:
    case dac::ValueKind::kDateTime: {
      const std::string text = v.ToText();
      if (text.empty()) {
        sqlite3_result_null(ctx);  // Oracle has no empty text: '' is NULL
      } else {
        sqlite3_result_text64(ctx, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      }
      break;
    }
  }
}

// Byte offsets of the code points of a UTF-8 text, plus its size at the end.
std::vector<std::size_t> CharOffsets(const std::string& s) {
  // A byte starts a code point unless its top two bits are 10, the continuation pattern. For "aé"
  // (1 + 2 bytes) the result is {0, 1, 3}: the character count is size() - 1 and chars[k] is where
  // character k begins.
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) out.push_back(i);
  }
  out.push_back(s.size());
  return out;
}

// Pads or cuts s to `length` characters. Longer text is cut on the right: Pad("abcdef", 3, ...)
// gives "abc". Otherwise the pad characters repeat in turn: Pad("ab", 5, "xy", true) builds the
// 3-character fill "xyx" and returns "xyxab". An empty pad leaves s unchanged.
std::string Pad(const std::string& s, int length, const std::string& pad, bool left) {
  const auto chars = CharOffsets(s);
  const int have = static_cast<int>(chars.size()) - 1;
  if (have >= length) return s.substr(0, chars[static_cast<std::size_t>(length)]);
  const auto pad_chars = CharOffsets(pad);
  const int pad_len = static_cast<int>(pad_chars.size()) - 1;
  if (pad_len == 0) return s;
  std::string fill;
  for (int k = 0; k < length - have; ++k) {
    const auto c = static_cast<std::size_t>(k % pad_len);
    fill += pad.substr(pad_chars[c], pad_chars[c + 1] - pad_chars[c]);
  }
  return left ? fill + s : s + fill;
}

// Drops digits beyond `scale` without rounding by editing the decimal's text: 3.789 at scale 1
// becomes "3.7", and at scale 0 "3". A value with no point, or with no more than `scale` decimals,
// comes back unchanged. Callers pass scale >= 0.
dac::Decimal Truncated(const dac::Decimal& d, int scale) {
  std::string text = d.ToString();
  const auto dot = text.find('.');
  if (dot == std::string::npos || d.Scale() <= scale) return d;
  text.erase(scale <= 0 ? dot : dot + 1 + static_cast<std::size_t>(scale));
  return *dac::Decimal::Parse(text);
}

// Oracle writes numbers without a zero before the point: TO_CHAR(0.5) is ".5".
std::string OracleNumberText(const dac::Decimal& d) {
  // "0.5" becomes ".5" and "-0.5" becomes "-.5"; every other number keeps the text of
  // Decimal::ToString.
  std::string text = d.ToString();
  if (text.rfind("0.", 0) == 0) text.erase(0, 1);
  if (text.rfind("-0.", 0) == 0) text.erase(1, 1);
  return text;
}

// Parameter names are matched case-insensitively. OS_USER comes from the USER environment variable
// and is empty when that is unset, which Result then turns into NULL. Any name not listed raises
// ORA-02003.
std::string UserenvParameter(const OracleSessionContext& c, const std::string& name) {
  const std::string p = platform::UpperAscii(name);
  if (p == "CURRENT_SCHEMA") return c.current_schema;
  if (p == "SESSION_USER" || p == "CURRENT_USER" || p == "AUTHENTICATED_IDENTITY") return c.session_user;
  if (p == "DB_NAME" || p == "INSTANCE_NAME" || p == "DB_UNIQUE_NAME" || p == "SERVICE_NAME") return "EMBEDDED";
  if (p == "LANGUAGE") return "AMERICAN_AMERICA.AL32UTF8";
  if (p == "LANG") return "US";
  if (p == "NLS_DATE_FORMAT") return std::string(kDefaultDateFormat);
  if (p == "SERVER_HOST" || p == "HOST") return "localhost";
  if (p == "OS_USER") {
    const char* user = std::getenv("USER");
    return user ? user : "";
  }
  throw OracleError(2003, "invalid USERENV parameter");
}

// Current local wall-clock time. The fraction is cut to whole microseconds, so 123456789 ns
// becomes 123456000. SYSDATE passes false and gets no fraction.
dac::DateTime LocalNow(bool fraction) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  dac::DateTime d;
  d.year = tm.tm_year + 1900;
  d.month = tm.tm_mon + 1;
  d.day = tm.tm_mday;
  d.hour = tm.tm_hour;
  d.minute = tm.tm_min;
  d.second = tm.tm_sec;
  d.nanosecond = fraction ? static_cast<int>(ts.tv_nsec / 1000 * 1000) : 0;
  return d;
}

// Three-way comparison used by DECODE, GREATEST and LEAST. When either side is an integer or float
// and both convert to decimals, they compare as numbers, so 10 is above 9. Otherwise both compare
// as text byte by byte, where '10' sorts before '9'.
int CompareValues(sqlite3_value* a, sqlite3_value* b) {
  const int ta = sqlite3_value_type(a), tb = sqlite3_value_type(b);
  const bool na = ta == SQLITE_INTEGER || ta == SQLITE_FLOAT, nb = tb == SQLITE_INTEGER || tb == SQLITE_FLOAT;
  if (na || nb) {
    const auto da = StoredNumber(Arg(a)), db = StoredNumber(Arg(b));
    if (da && db) return dac::Decimal::Compare(*da, *db);
  }
  const std::string sa = Text(a), sb = Text(b);
  return sa < sb ? -1 : (sa == sb ? 0 : 1);
}

using Body = std::function<void(sqlite3_context*, const Args&, const OracleSessionContext&)>;

// Per-function data handed to SQLite. The context pointer is dereferenced on every call, so it
// must stay valid as long as the function can run.
struct Registered {
  Body body;
  const OracleSessionContext* context;
};

// Common entry point for every registered function. Exceptions must not cross SQLite's C frames,
// so each one is caught here and reported through sqlite3_result_error. A DriverError gives its
// ServerMessage, so the statement fails with the ORA text.
void Dispatch(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const auto* r = static_cast<const Registered*>(sqlite3_user_data(ctx));
  try {
    r->body(ctx, Args(argv, argv + argc), *r->context);
  } catch (const dac::DriverError& e) {
    sqlite3_result_error(ctx, e.ServerMessage().c_str(), -1);
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

void Define(SqliteDb& db, const OracleSessionContext* context, const char* name, int arity, bool deterministic,
            Body body) {
  auto owned = std::make_unique<Registered>(Registered{std::move(body), context});
  // INNOCUOUS lets the function run where SQLite restricts functions used by schema objects such
  // as views and triggers. DETERMINISTIC tells the planner that the same arguments give the same
  // result within a statement, so it is set only for functions that read neither the clock nor the
  // session.
  const int flags = SQLITE_UTF8 | SQLITE_INNOCUOUS | (deterministic ? SQLITE_DETERMINISTIC : 0);
  // SQLite owns the function's data from here on and hands it back to the
  // destructor callback when the handle closes (or at once when the call fails).
  const int rc =
      sqlite3_create_function_v2(db.Handle(), name, arity, flags, owned.release(), Dispatch, nullptr, nullptr,
                                 [](void* p) { std::unique_ptr<Registered> adopt(static_cast<Registered*>(p)); });
  if (rc != SQLITE_OK) throw SqliteError(sqlite3_errmsg(db.Handle()), rc);
}

void ResultText(sqlite3_context* ctx, const std::string& s) { Result(ctx, dac::Value(s)); }

// Shared by TO_DATE and TO_TIMESTAMP. With a non-null format the text is parsed by that Oracle
// format; otherwise ParseDateText is used. TO_DATE drops the fraction. The result goes out as the
// DateTime's text.
void DateFunction(sqlite3_context* ctx, const Args& a, bool timestamp) {
  if (IsNull(a[0])) return sqlite3_result_null(ctx);
  dac::DateTime d =
      a.size() >= 2 && !IsNull(a[1]) ? ParseOracleDateTime(Text(a[0]), Text(a[1])) : ParseDateText(Text(a[0]));
  if (!timestamp) d.nanosecond = 0;
  ResultText(ctx, d.ToString());
}

}  // namespace

void RegisterOracleFunctions(SqliteDb& db, const OracleSessionContext* context) {
  // Each function is registered per name and argument count, which is how SQLite keys functions.
  // An arity of -1 accepts any count, and the body then checks it. Registering SUBSTR, INSTR,
  // ROUND and TRUNC under these names and counts takes the place of SQLite's built-ins of the same
  // names and counts.
  const auto def = [&](const char* name, int arity, bool deterministic, Body body) {
    Define(db, context, name, arity, deterministic, std::move(body));
  };

  def("NVL", 2, true,
      [](sqlite3_context* ctx, const Args& a, auto&) { sqlite3_result_value(ctx, IsNull(a[0]) ? a[1] : a[0]); });
  def("NVL2", 3, true,
      [](sqlite3_context* ctx, const Args& a, auto&) { sqlite3_result_value(ctx, IsNull(a[0]) ? a[2] : a[1]); });
  // Arguments are (expr, search1, result1, search2, result2, ..., [default]). For DECODE(x, 1,
  // 'a', 'z') the loop checks the pair at k = 1 and stops at k = 3; since 3 < 4, the trailing 'z'
  // is the default. With an odd argument count every argument after expr is in a pair, so no match
  // gives NULL.
  def("DECODE", -1, true, [](sqlite3_context* ctx, const Args& a, auto&) {
    if (a.size() < 3) throw OracleError(938, "not enough arguments for function");
    std::size_t k = 1;
    for (; k + 1 < a.size(); k += 2) {
      // DECODE, unlike "=", takes two NULLs as equal.
      const bool match = IsNull(a[0]) ? IsNull(a[k]) : (!IsNull(a[k]) && CompareValues(a[0], a[k]) == 0);
      if (match) return sqlite3_result_value(ctx, a[k + 1]);
    }
    if (k < a.size()) return sqlite3_result_value(ctx, a[k]);
    sqlite3_result_null(ctx);
  });
  for (int arity : {2, 3}) {
    // A namespace other than USERENV gives NULL. This is not marked deterministic because it reads
    // the session context at call time.
    def("SYS_CONTEXT", arity, false, [](sqlite3_context* ctx, const Args& a, const OracleSessionContext& c) {
      if (platform::UpperAscii(Text(a[0])) != "USERENV") return sqlite3_result_null(ctx);
      ResultText(ctx, UserenvParameter(c, Text(a[1])));
    });
  }
  // The clock functions are registered as not deterministic, so SQLite does not treat repeated
  // calls as constant.
  def("SYSDATE", 0, false,
      [](sqlite3_context* ctx, const Args&, auto&) { ResultText(ctx, LocalNow(false).ToString()); });
  def("SYSTIMESTAMP", 0, false,
      [](sqlite3_context* ctx, const Args&, auto&) { ResultText(ctx, LocalNow(true).ToString()); });
  def("TO_DATE", -1, true, [](sqlite3_context* ctx, const Args& a, auto&) { DateFunction(ctx, a, false); });
  def("TO_TIMESTAMP", -1, true, [](sqlite3_context* ctx, const Args& a, auto&) { DateFunction(ctx, a, true); });
  def("TO_CHAR", -1, true, [](sqlite3_context* ctx, const Args& a, auto&) {
    // Numbers are written in Oracle's style, and any format argument is ignored for them. A blob
    // is converted the way a CLOB column would store it.
    if (a.empty() || IsNull(a[0])) return sqlite3_result_null(ctx);
    switch (sqlite3_value_type(a[0])) {
      case SQLITE_INTEGER:
      case SQLITE_FLOAT:
        return ResultText(ctx, OracleNumberText(NumberArg(a[0])));
      case SQLITE_BLOB: {
        Result(ctx, ToStored(OracleType::Of(OracleTypeKind::kClob), Arg(a[0]), {}));
        return;
      }
      default:
        break;
    }
    // Text that parses as a date and comes with a format is formatted by that format. Any other
    // text, or a date with no format, comes back unchanged.
    const std::string text = Text(a[0]);
    if (a.size() >= 2 && !IsNull(a[1])) {
      if (auto d = dac::DateTime::Parse(text)) return ResultText(ctx, FormatOracleDateTime(*d, Text(a[1])));
    }
    ResultText(ctx, text);
  });
  def("TO_NUMBER", -1, true, [](sqlite3_context* ctx, const Args& a, auto&) {
    if (a.empty() || IsNull(a[0])) return sqlite3_result_null(ctx);
    Result(ctx, NumberArg(a[0]));
  });
  // HEXTORAW converts its argument the way a BLOB column would store it.
  def("HEXTORAW", 1, true, [](sqlite3_context* ctx, const Args& a, auto&) {
    Result(ctx, ToStored(OracleType::Of(OracleTypeKind::kBlob), Arg(a[0]), {}));
  });
  def("RAWTOHEX", 1, true, [](sqlite3_context* ctx, const Args& a, auto&) {
    // Text is first turned into its bytes, so the CLOB conversion sees bytes whether the argument
    // was text or a blob.
    const dac::Value v = Arg(a[0]);
    const dac::Value bytes =
        v.Kind() == dac::ValueKind::kText ? dac::Value(dac::Bytes(v.AsText().begin(), v.AsText().end())) : v;
    Result(ctx, ToStored(OracleType::Of(OracleTypeKind::kClob), bytes, {}));
  });
  // EMPTY_CLOB writes an empty text directly, bypassing Result, which would otherwise turn '' into
  // NULL.
  def("EMPTY_BLOB", 0, true, [](sqlite3_context* ctx, const Args&, auto&) { sqlite3_result_zeroblob(ctx, 0); });
  def("EMPTY_CLOB", 0, true,
      [](sqlite3_context* ctx, const Args&, auto&) { sqlite3_result_text(ctx, "", 0, SQLITE_STATIC); });
  for (const bool left : {true, false}) {
    def(left ? "LPAD" : "RPAD", -1, true, [left](sqlite3_context* ctx, const Args& a, auto&) {
      // LPAD and RPAD accept two or three arguments. Any NULL argument, or a length below 1, gives
      // NULL.
      if (a.size() < 2 || a.size() > 3) throw OracleError(909, "invalid number of arguments");
      if (IsNull(a[0]) || IsNull(a[1]) || (a.size() == 3 && IsNull(a[2]))) return sqlite3_result_null(ctx);
      const int length = IntArg(a[1]);
      if (length < 1) return sqlite3_result_null(ctx);
      ResultText(ctx, Pad(Text(a[0]), length, a.size() == 3 ? Text(a[2]) : " ", left));
    });
  }
  def("CONCAT", 2, true, [](sqlite3_context* ctx, const Args& a, auto&) {
    // A NULL side counts as empty text. When both sides are NULL, the empty result becomes NULL
    // through Result.
    ResultText(ctx, (IsNull(a[0]) ? "" : Text(a[0])) + (IsNull(a[1]) ? "" : Text(a[1])));
  });
  for (const bool greatest : {true, false}) {
    def(greatest ? "GREATEST" : "LEAST", -1, true, [greatest](sqlite3_context* ctx, const Args& a, auto&) {
      if (a.empty()) throw OracleError(938, "not enough arguments for function");
      // Any NULL argument makes the result NULL. Comparisons are strict, so on a tie the earlier
      // argument wins. The chosen argument is returned with its own type.
      sqlite3_value* best = a[0];
      for (sqlite3_value* v : a) {
        if (IsNull(v)) return sqlite3_result_null(ctx);
        const int c = CompareValues(v, best);
        if (greatest ? c > 0 : c < 0) best = v;
      }
      sqlite3_result_value(ctx, best);
    });
  }
  for (int arity : {2, 3}) {
    def("SUBSTR", arity, true, [](sqlite3_context* ctx, const Args& a, auto&) {
      for (auto* v : a) {
        if (IsNull(v)) return sqlite3_result_null(ctx);
      }
      const std::string s = Text(a[0]);
      const auto chars = CharOffsets(s);
      const int n = static_cast<int>(chars.size()) - 1;
      int start = IntArg(a[1]);
      if (start == 0) start = 1;  // Oracle reads position 0 as 1
      // A negative start counts from the end. For "ABCDE", start -2 becomes 5 - 2 + 1 = 4; with
      // length 2, end = min(5, 5) = 5, giving "DE". A start past either end, or a length below 1,
      // gives NULL.
      if (start < 0) start = n + start + 1;
      if (start < 1 || start > n) return sqlite3_result_null(ctx);
      int length = a.size() == 3 ? IntArg(a[2]) : n;
      if (length < 1) return sqlite3_result_null(ctx);
      // end is the number of characters kept from the left, clipped to the text, so SUBSTR('ABC',
      // 2, 10) returns 'BC'.
      const int end = std::min(n, start - 1 + length);
      ResultText(ctx, s.substr(chars[static_cast<std::size_t>(start - 1)],
                               chars[static_cast<std::size_t>(end)] - chars[static_cast<std::size_t>(start - 1)]));
    });
  }
  for (int arity : {2, 3, 4}) {
    def("INSTR", arity, true, [](sqlite3_context* ctx, const Args& a, auto&) {
      for (auto* v : a) {
        if (IsNull(v)) return sqlite3_result_null(ctx);
      }
      const std::string s = Text(a[0]), sub = Text(a[1]);
      const int position = a.size() >= 3 ? IntArg(a[2]) : 1;
      const int occurrence = a.size() >= 4 ? IntArg(a[3]) : 1;
      // A position of 0, or an occurrence below 1, gives 0. A negative position searches backwards
      // from that many characters before the end: for s = "ABAB", sub = "AB" and position -1, the
      // search starts at k = 3, which fails, then matches at k = 2 and returns 3.
      if (position == 0 || occurrence < 1) return sqlite3_result_int(ctx, 0);
      const auto chars = CharOffsets(s);
      const int n = static_cast<int>(chars.size()) - 1;
      int found = 0;
      // Compares sub's bytes at the start of character k. Near the end, compare clips to the text,
      // so a partial tail such as "B" against "AB" fails instead of reading past the string.
      auto matches_at = [&](int k) { return s.compare(chars[static_cast<std::size_t>(k)], sub.size(), sub) == 0; };
      if (position > 0) {
        for (int k = position - 1; k < n; ++k) {
          if (matches_at(k) && ++found == occurrence) return sqlite3_result_int(ctx, k + 1);
        }
      } else {
        for (int k = n + position; k >= 0; --k) {
          if (matches_at(k) && ++found == occurrence) return sqlite3_result_int(ctx, k + 1);
        }
      }
      sqlite3_result_int(ctx, 0);
    });
  }
  for (int arity : {1, 2}) {
    def("ROUND", arity, true, [](sqlite3_context* ctx, const Args& a, auto&) {
      if (IsNull(a[0]) || (a.size() == 2 && IsNull(a[1]))) return sqlite3_result_null(ctx);
      const int places = a.size() == 2 ? IntArg(a[1]) : 0;
      const dac::Decimal d = NumberArg(a[0]);
      if (places >= 0) return Result(ctx, d.Rounded(places));
      // Negative places round to tens, hundreds and so on through a double. ROUND(1234, -2) is
      // round(12.34) * 100 = 1200, returned as a float, not a decimal.
      const double scale = std::pow(10.0, -places);
      Result(ctx, dac::Value(std::round(std::stod(d.ToString()) / scale) * scale));
    });
    def("TRUNC", arity, true, [](sqlite3_context* ctx, const Args& a, auto&) {
      if (IsNull(a[0])) return sqlite3_result_null(ctx);
      // Text that parses as a date is truncated to a unit. MI keeps hour and minute; HH and HH24
      // keep the hour; the month units also set day 1; the year units set day and month to 1. Any
      // other unit, including the default DD, clears the whole time of day. Any other value falls
      // through to number truncation.
      if (sqlite3_value_type(a[0]) == SQLITE_TEXT) {
        if (auto d = dac::DateTime::Parse(Text(a[0]))) {
          const std::string unit = a.size() == 2 ? platform::UpperAscii(Text(a[1])) : "DD";
          d->nanosecond = 0;
          d->second = 0;
          if (unit != "MI") d->minute = 0;
          if (unit != "MI" && unit != "HH" && unit != "HH24") d->hour = 0;
          if (unit == "MM" || unit == "MON" || unit == "MONTH") d->day = 1;
          if (unit == "YYYY" || unit == "YEAR" || unit == "YY" || unit == "Y" || unit == "RRRR") d->day = d->month = 1;
          return ResultText(ctx, d->ToString());
        }
      }
      // Unlike ROUND, a NULL second argument here means 0 places instead of a NULL result.
      const int places = a.size() == 2 && !IsNull(a[1]) ? IntArg(a[1]) : 0;
      const dac::Decimal d = NumberArg(a[0]);
      if (places >= 0) return Result(ctx, Truncated(d, places));
      const double scale = std::pow(10.0, -places);
      Result(ctx, dac::Value(std::trunc(std::stod(d.ToString()) / scale) * scale));
    });
  }
  def("MOD", 2, true, [](sqlite3_context* ctx, const Args& a, auto&) {
    if (IsNull(a[0]) || IsNull(a[1])) return sqlite3_result_null(ctx);
    const dac::Decimal m = NumberArg(a[0]), n = NumberArg(a[1]);
    // A zero divisor returns the dividend. Integral operands use C++ %, whose result takes the
    // dividend's sign, so MOD(-7, 3) is -1. Other operands fall back to fmod on doubles, which is
    // also signed like the dividend.
    if (n.IsZero()) return Result(ctx, m);
    const auto mi = m.ToInt64(), ni = n.ToInt64();
    if (mi && ni) return Result(ctx, dac::Value(*mi % *ni));
    Result(ctx, dac::Value(std::fmod(std::stod(m.ToString()), std::stod(n.ToString()))));
  });
}

}  // namespace embedded::oracle
