#include "copy/field_rules.h"

#include <charconv>
#include <optional>

#include "platform/text.h"

namespace copy {
namespace {

// Whole-number clamps: the ERP keeps money within these, not within the money
// type's own limits with four decimals.
const dac::Decimal kMoneyMax = *dac::Decimal::Parse("922337203685477");
const dac::Decimal kMoneyMin = *dac::Decimal::Parse("-922337203685477");
// Day 2 and day 65536 of the date serial that starts at 1899-12-30.
constexpr dac::DateTime kDateMin{1900, 1, 1, 0, 0, 0, 0};
constexpr dac::DateTime kDateMax{2079, 6, 5, 0, 0, 0, 0};

constexpr std::size_t kDotMinChars = 2;
constexpr std::size_t kDotMaxChars = 30;

std::optional<dac::Decimal> AsDecimal(const dac::Value& v) {
  switch (v.Kind()) {
    case dac::ValueKind::kInteger:
      return dac::Decimal::FromInt(v.AsInteger());
    case dac::ValueKind::kDecimal:
      return v.AsDecimal();
    case dac::ValueKind::kDouble:
    case dac::ValueKind::kText:
      return dac::Decimal::Parse(v.ToText());
    default:
      return std::nullopt;
  }
}

// `judge` of `v` as an exact number, kNone when it is none; a Decimal is
// judged where it is, without a copy.
template <typename Judge>
FieldRule JudgeNumber(const dac::Value& v, Judge judge) {
  if (v.Kind() == dac::ValueKind::kDecimal) return judge(v.AsDecimal());
  if (const auto d = AsDecimal(v)) return judge(*d);
  return FieldRule::kNone;
}

std::optional<dac::DateTime> AsDateTime(const dac::Value& v) {
  if (v.Kind() == dac::ValueKind::kDateTime) return v.AsDateTime();
  if (v.Kind() == dac::ValueKind::kText) return dac::DateTime::Parse(v.AsText());
  return std::nullopt;
}

}  // namespace

std::string DotTrailingBlanks(std::string_view text) {
  std::string out(text);
  for (std::size_t i = out.size(); i > 1 && out[i - 1] == ' '; --i) out[i - 1] = '.';
  return out;
}

std::string_view FieldRuleName(FieldRule rule) {
  switch (rule) {
    case FieldRule::kNone:
      return "none";
    case FieldRule::kMoneyAboveMax:
      return "money-above-max";
    case FieldRule::kMoneyBelowMin:
      return "money-below-min";
    case FieldRule::kTinyintNegative:
      return "tinyint-negative";
    case FieldRule::kDateBefore1900:
      return "date-before-1900";
    case FieldRule::kDateAfter2079:
      return "date-after-2079";
    case FieldRule::kNullText:
      return "null-text";
    case FieldRule::kTrailingBlanks:
      return "trailing-blanks";
  }
  return "none";
}

FieldRule WhichFieldRule(dac::FieldType target, const dac::Value& source) {
  using dac::FieldType;
  if (source.IsNull()) return target == FieldType::ftString ? FieldRule::kNullText : FieldRule::kNone;

  switch (target) {
    case FieldType::ftCurrency:
      return JudgeNumber(source, [](const dac::Decimal& d) {
        if (kMoneyMax < d) return FieldRule::kMoneyAboveMax;
        if (d < kMoneyMin) return FieldRule::kMoneyBelowMin;
        return FieldRule::kNone;
      });
    case FieldType::ftWord:
      return JudgeNumber(source, [](const dac::Decimal& d) {
        return d.IsNegative() && !d.IsZero() ? FieldRule::kTinyintNegative : FieldRule::kNone;
      });
    case FieldType::ftDateTime:
      if (const auto t = AsDateTime(source)) {
        if (*t < kDateMin) return FieldRule::kDateBefore1900;
        if (*t > kDateMax) return FieldRule::kDateAfter2079;
      }
      break;
    case FieldType::ftString:
      if (source.Kind() == dac::ValueKind::kText) {
        const std::string& s = source.AsText();
        if (!s.empty() && s.back() == ' ') {
          const std::size_t n = platform::CharLength(s);
          if (n >= kDotMinChars && n <= kDotMaxChars) return FieldRule::kTrailingBlanks;
        }
      }
      break;
    default:
      break;
  }
  return FieldRule::kNone;
}

dac::Value RuledValue(FieldRule rule, const dac::Value& source) {
  switch (rule) {
    case FieldRule::kNone:
      return source;
    case FieldRule::kMoneyAboveMax:
      return kMoneyMax;
    case FieldRule::kMoneyBelowMin:
      return kMoneyMin;
    case FieldRule::kTinyintNegative:
      return dac::Value(std::int64_t{0});
    case FieldRule::kDateBefore1900:
      return kDateMin;
    case FieldRule::kDateAfter2079:
      return kDateMax;
    case FieldRule::kNullText:
      return dac::Value(std::string());
    case FieldRule::kTrailingBlanks:
      return DotTrailingBlanks(source.AsText());
  }
  return source;
}

dac::Value ApplyFieldRules(dac::FieldType target, const dac::Value& source) {
  return RuledValue(WhichFieldRule(target, source), source);
}

}  // namespace copy
