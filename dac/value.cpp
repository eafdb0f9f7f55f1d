#include "dac/value.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <string_view>
#include <utility>

namespace dac {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Builds the canonical text from sign, integer digits and fraction digits.
std::string Canonical(bool negative, std::string_view int_digits, std::string_view frac_digits) {
  const std::size_t nz = int_digits.find_first_not_of('0');
  int_digits = nz == std::string_view::npos ? std::string_view("0") : int_digits.substr(nz);
  const bool zero = int_digits == "0" && frac_digits.find_first_not_of('0') == std::string_view::npos;
  std::string out;
  out.reserve(int_digits.size() + frac_digits.size() + 2);
  if (negative && !zero) out += '-';
  out += int_digits;
  if (!frac_digits.empty()) {
    out += '.';
    out += frac_digits;
  }
  return out;
}

std::size_t DigitsFrom(std::string_view s, std::size_t i) {
  while (i < s.size() && IsDigit(s[i])) ++i;
  return i;
}

}  // namespace

std::optional<Decimal> Decimal::Parse(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // The digits are read as spans of `s`; a string is built once, at the end.
  std::size_t end = DigitsFrom(s, i);
  const std::string_view int_span = s.substr(i, end - i);
  i = end;
  std::string_view frac_span;
  if (i < s.size() && s[i] == '.') {
    end = DigitsFrom(s, ++i);
    frac_span = s.substr(i, end - i);
    i = end;
  }
  if (int_span.empty() && frac_span.empty()) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    int exp = 0;
    const auto [p, ec] = std::from_chars(s.data() + i + (i < s.size() && s[i] == '+'), s.data() + s.size(), exp);
    if (ec != std::errc() || p != s.data() + s.size() || exp > 4000 || exp < -4000) return std::nullopt;
    // Move the point by the exponent.
    std::string all = std::string(int_span) + std::string(frac_span);
    long point = static_cast<long>(int_span.size()) + exp;
    if (point < 0) {
      all.insert(0, static_cast<std::size_t>(-point), '0');
      point = 0;
    }
    if (point > static_cast<long>(all.size())) all.append(static_cast<std::size_t>(point) - all.size(), '0');
    const std::string int_digits = all.substr(0, static_cast<std::size_t>(point));
    std::string frac_digits = all.substr(static_cast<std::size_t>(point));
    // An exponent says nothing about the scale: drop the zeros it made up.
    while (!frac_digits.empty() && frac_digits.back() == '0') frac_digits.pop_back();
    return Decimal(Canonical(negative, int_digits, frac_digits));
  }
  if (i != s.size()) return std::nullopt;
  return Decimal(Canonical(negative, int_span, frac_span));
}

Decimal Decimal::FromInt(std::int64_t v) { return Decimal(std::to_string(v)); }

Decimal Decimal::FromScaled(std::int64_t unscaled, int scale) {
  if (scale <= 0) return FromInt(unscaled);
  // The magnitude as unsigned, so that the lowest int64 has one too.
  const std::uint64_t magnitude = unscaled < 0 ? 0 - static_cast<std::uint64_t>(unscaled) : unscaled;
  char digits[24];
  const auto n = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
  const auto fraction = static_cast<std::size_t>(scale);
  // Written in its canonical form at once: the stand-ins read every stored
  // number with a fraction this way.
  std::string text;
  text.reserve(std::max(n, fraction + 1) + 2);
  if (unscaled < 0) text += '-';
  if (n <= fraction) {
    text += "0.";
    text.append(fraction - n, '0');
    text.append(digits, n);
  } else {
    text.append(digits, n - fraction);
    text += '.';
    text.append(digits + n - fraction, fraction);
  }
  return Decimal(std::move(text));
}

bool Decimal::IsZero() const { return text_.find_first_not_of("-0.") == std::string::npos; }

int Decimal::Scale() const {
  const auto dot = text_.find('.');
  return dot == std::string::npos ? 0 : static_cast<int>(text_.size() - dot - 1);
}

int Decimal::IntegerDigits() const {
  const std::size_t start = IsNegative() ? 1 : 0;
  const auto dot = text_.find('.');
  const std::size_t end = dot == std::string::npos ? text_.size() : dot;
  if (end - start == 1 && text_[start] == '0') return 0;
  return static_cast<int>(end - start);
}

std::optional<std::int64_t> Decimal::ToInt64() const {
  const auto dot = text_.find('.');
  if (dot != std::string::npos && text_.find_first_not_of('0', dot + 1) != std::string::npos) return std::nullopt;
  std::int64_t v = 0;
  const auto end = text_.data() + (dot == std::string::npos ? text_.size() : dot);
  const auto [p, ec] = std::from_chars(text_.data(), end, v);
  if (ec != std::errc() || p != end) return std::nullopt;
  return v;
}

Decimal Decimal::Rounded(int scale) const {
  if (scale < 0) scale = 0;
  if (Scale() <= scale) return *this;
  const bool negative = IsNegative();
  const auto dot = text_.find('.');
  std::string int_digits = text_.substr(negative ? 1 : 0, dot - (negative ? 1 : 0));
  std::string frac = text_.substr(dot + 1);
  const bool round_up = frac[static_cast<std::size_t>(scale)] >= '5';
  std::string digits = int_digits + frac.substr(0, static_cast<std::size_t>(scale));
  if (round_up) {
    int k = static_cast<int>(digits.size()) - 1;
    while (k >= 0 && digits[static_cast<std::size_t>(k)] == '9') digits[static_cast<std::size_t>(k--)] = '0';
    if (k < 0) {
      digits.insert(0, "1");
    } else {
      ++digits[static_cast<std::size_t>(k)];
    }
  }
  const std::size_t int_len = digits.size() - static_cast<std::size_t>(scale);
  return Decimal(Canonical(negative, digits.substr(0, int_len), digits.substr(int_len)));
}

int Decimal::Compare(const Decimal& a, const Decimal& b) {
  const bool an = a.IsNegative() && !a.IsZero();
  const bool bn = b.IsNegative() && !b.IsZero();
  if (an != bn) return an ? -1 : 1;
  // Read in place: the field rules compare every money value with a limit.
  const auto magnitude = [](const Decimal& d) {
    std::string_view t = d.text_;
    if (d.IsNegative()) t.remove_prefix(1);
    const auto dot = t.find('.');
    if (dot == std::string_view::npos) return std::make_pair(t, std::string_view());
    return std::make_pair(t.substr(0, dot), t.substr(dot + 1));
  };
  const auto [ai, af] = magnitude(a);
  const auto [bi, bf] = magnitude(b);
  int c = 0;
  if (ai.size() != bi.size()) {
    // Canonical integer digits have no leading zeros: more of them is larger.
    c = ai.size() < bi.size() ? -1 : 1;
  } else if (const int k = ai.compare(bi); k != 0) {
    c = k < 0 ? -1 : 1;
  } else {
    // The shorter fraction reads as padded with zeros.
    for (std::size_t i = 0; c == 0 && i < std::max(af.size(), bf.size()); ++i) {
      const char x = i < af.size() ? af[i] : '0';
      const char y = i < bf.size() ? bf[i] : '0';
      if (x != y) c = x < y ? -1 : 1;
    }
  }
  return an ? -c : c;
}

std::size_t DateTime::WriteText(char (&out)[kTextCapacity]) const {
  const auto within = [](int v, int most) { return v >= 0 && v <= most; };
  if (!within(year, 9999) || !within(month, 99) || !within(day, 99) || !within(hour, 99) || !within(minute, 99) ||
      !within(second, 99) || !within(nanosecond, 999999999)) {
    // Fields no real date has: printf's widths, which grow to fit.
    int n = std::snprintf(out, kTextCapacity, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    if (nanosecond != 0) {
      n += std::snprintf(out + n, kTextCapacity - static_cast<std::size_t>(n), ".%09d", nanosecond);
      while (out[n - 1] == '0') --n;
    }
    return static_cast<std::size_t>(n);
  }
  // Without printf: this runs for every date-time value a copy writes.
  const auto put = [&](std::size_t at, int value, int width) {
    for (int k = width - 1; k >= 0; --k) {
      out[at + static_cast<std::size_t>(k)] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
  };
  put(0, year, 4);
  out[4] = '-';
  put(5, month, 2);
  out[7] = '-';
  put(8, day, 2);
  out[10] = ' ';
  put(11, hour, 2);
  out[13] = ':';
  put(14, minute, 2);
  out[16] = ':';
  put(17, second, 2);
  std::size_t n = 19;
  if (nanosecond != 0) {
    out[19] = '.';
    put(20, nanosecond, 9);
    n = 29;
    while (out[n - 1] == '0') --n;
  }
  return n;
}

std::string DateTime::ToString() const {
  char text[kTextCapacity];
  return std::string(text, WriteText(text));
}

bool DateTime::IsValid() const {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= days && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
         nanosecond >= 0 && nanosecond < 1000000000;
}

std::optional<DateTime> DateTime::Parse(std::string_view s) {
  auto number = [&](std::size_t pos, std::size_t len, int& out) {
    if (pos + len > s.size()) return false;
    out = 0;
    for (std::size_t k = pos; k < pos + len; ++k) {
      if (!IsDigit(s[k])) return false;
      out = out * 10 + (s[k] - '0');
    }
    return true;
  };
  DateTime d;
  if (!number(0, 4, d.year) || s.size() < 10 || s[4] != '-' || !number(5, 2, d.month) || s[7] != '-' ||
      !number(8, 2, d.day)) {
    return std::nullopt;
  }
  if (s.size() > 10) {
    if ((s[10] != ' ' && s[10] != 'T') || !number(11, 2, d.hour) || s.size() < 19 || s[13] != ':' ||
        !number(14, 2, d.minute) || s[16] != ':' || !number(17, 2, d.second)) {
      return std::nullopt;
    }
    if (s.size() > 19) {
      if (s[19] != '.' || s.size() == 20 || s.size() > 29) return std::nullopt;
      if (!number(20, s.size() - 20, d.nanosecond)) return std::nullopt;
      for (std::size_t k = s.size(); k < 29; ++k) d.nanosecond *= 10;
    }
  }
  if (!d.IsValid()) return std::nullopt;
  return d;
}

std::string Value::ToText() const {
  switch (Kind()) {
    case ValueKind::kNull:
      return {};
    case ValueKind::kBoolean:
      return AsBoolean() ? "1" : "0";
    case ValueKind::kInteger:
      return std::to_string(AsInteger());
    case ValueKind::kDecimal:
      return AsDecimal().ToString();
    case ValueKind::kDouble: {
      char buf[64];
      const auto [p, ec] = std::to_chars(buf, buf + sizeof buf, AsDouble());
      return std::string(buf, ec == std::errc() ? p : buf);
    }
    case ValueKind::kText:
      return AsText();
    case ValueKind::kBytes:
      return std::string(AsBytes().begin(), AsBytes().end());
    case ValueKind::kDateTime:
      return AsDateTime().ToString();
  }
  return {};
}

std::size_t HeldBytes(const Value& v) {
  switch (v.Kind()) {
    case ValueKind::kText:
      return sizeof(Value) + v.AsText().size();
    case ValueKind::kBytes:
      return sizeof(Value) + v.AsBytes().size();
    case ValueKind::kDecimal:
      return sizeof(Value) + v.AsDecimal().ToString().size();
    default:
      return sizeof(Value);
  }
}

std::size_t HeldBytes(const Row& row) {
  std::size_t bytes = 0;
  for (const Value& v : row) bytes += HeldBytes(v);
  return bytes;
}

}  // namespace dac
