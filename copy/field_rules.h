// What a target field receives for a source value during the row copy: values
// the target's types cannot hold are clamped, NULL texts become empty texts,
// and short texts keep their trailing blanks visible. Pure: safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dac/driver.h"

namespace copy {

// Each trailing blank becomes a full stop, from the last character back to the
// second, stopping at the first character that is not a blank.
std::string DotTrailingBlanks(std::string_view text);

// The rule that decides a value, in the order the rules are tried; kNone
// passes the source value on as it is.
enum class FieldRule : std::uint8_t {
  kNone,
  kMoneyAboveMax,    // ftCurrency above 922337203685477: that
  kMoneyBelowMin,    // ftCurrency below -922337203685477: that
  kTinyintNegative,  // ftWord below 0: 0
  kDateBefore1900,   // ftDateTime before 1900-01-01: 1900-01-01
  kDateAfter2079,    // ftDateTime after 2079-06-05: 2079-06-05
  kNullText,         // ftString and NULL: an empty text
  kTrailingBlanks,   // ftString of 2 to 30 characters ending in a blank: dotted
};
inline constexpr int kFieldRuleCount = 8;

// A short stable name for records and reports ("money-above-max"...);
// "none" for kNone.
std::string_view FieldRuleName(FieldRule rule);

// Which rule decides `source` for a target field of type `target`; kNone when
// the value passes unchanged. A rule other than kNone always changes the value.
FieldRule WhichFieldRule(dac::FieldType target, const dac::Value& source);

// What `rule` (as WhichFieldRule chose it for `source`) makes of `source`.
dac::Value RuledValue(FieldRule rule, const dac::Value& source);

// The value for a target field of type `target` (as the target dataset reports
// it) from `source`, by the first rule that applies:
//   ftCurrency above 922337203685477 or below -922337203685477: clamped;
//   ftWord below 0: 0;
//   ftDateTime before 1900-01-01 or after 2079-06-05: clamped;
//   ftString and NULL: an empty text;
//   otherwise the source value, except that an ftString text of 2 to 30
//   characters ending in a blank gets its trailing blanks dotted.
// NULL never triggers a clamp.
dac::Value ApplyFieldRules(dac::FieldType target, const dac::Value& source);

}  // namespace copy
