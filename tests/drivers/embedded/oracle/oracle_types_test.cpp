/*
 * Checks that StoredNumber reads a value stored as a double as the decimal of that double's
 * shortest text, whatever column scale it is given, including none. Read formats StoredNumber's
 * result, and Shortest builds the expected text through ShortestDoubleText and Decimal::Parse. The
 * doubles come from several sources: decimals that NumberStorage stores as doubles, a fixed list
 * of awkward values, random bit patterns, random scaled integers, and values near 2^50 divided by
 * powers of ten.
 */
#include "drivers/embedded/oracle/oracle_types.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace embedded::oracle {
namespace {

std::string Read(const dac::Value& stored, std::optional<int> scale) {
  const auto d = StoredNumber(stored, scale);
  // "(none)" never equals a number's text, so an empty result fails the comparison.
  return d ? d->ToString() : "(none)";
}

std::string Shortest(const dac::Value& stored) {
  return dac::Decimal::Parse(ShortestDoubleText(stored.AsDouble()))->ToString();
}

// Whatever the column's scale, a double reads as its shortest text.
TEST(StoredNumber, ADoubleReadsAsItsShortestTextWhateverTheColumnsScale) {
  const std::vector<std::optional<int>> scales = {std::nullopt, 0, 1, 2, 4, 5, 9, 15, 18};
  std::vector<double> doubles = {0.0,      -0.0,           0.1,    0.1 + 0.2, 1.0 / 3, 123.4567, -922337203685477.58,
                                 1e-5,     1.5e-7,         5e-324, 1e300,     0.5,     -0.005,   9007199254740993.0,
                                 1125899906842623.0, 1125899906842624.0, 112589990684262.35};
  std::mt19937_64 random(20261211);
  std::uniform_int_distribution<std::int64_t> digits(-99999999999999999, 99999999999999999);
  for (int scale : {0, 1, 2, 4, 5, 9, 15, 18}) {
    for (int i = 0; i < 3000; ++i) {
      // Decimals as a NUMBER(p, scale) column keeps them, stored as the server stores them.
      const dac::Value stored = NumberStorage(dac::Decimal::FromScaled(digits(random) >> (i % 40), scale));
      // Only decimals that NumberStorage keeps as a double are checked here; the other kinds are
      // skipped.
      if (stored.Kind() != dac::ValueKind::kDouble) continue;
      ASSERT_EQ(Read(stored, scale), Shortest(stored)) << stored.ToText() << " scale " << scale;
      ASSERT_EQ(Read(stored, std::nullopt), Shortest(stored)) << stored.ToText();
    }
  }
  for (int i = 0; i < 20000; ++i) {
    // Reinterpreting 64 random bits gives doubles of any exponent. NaNs and infinities are left
    // out.
    const double v = std::bit_cast<double>(random());
    if (std::isfinite(v)) doubles.push_back(v);
    // random() >> 11 leaves 53 bits, which a double holds exactly. Scaling by 2^-0 to 2^-59 then
    // gives exact binary fractions.
    doubles.push_back(std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 60)));
  }
  for (int scale = 0; scale <= 18; ++scale) {
    const double power = std::pow(10.0, scale);
    // For each scale from 0 to 18, 2^50 and its neighbours are divided by 10^scale. The next
    // double toward zero and the negated value are added as well.
    for (double edge : {0x1p50, 0x1p50 - 1, 0x1p50 + 1}) {
      doubles.push_back(edge / power);
      doubles.push_back(std::nextafter(edge / power, 0.0));
      doubles.push_back(-edge / power);
    }
  }
  for (const auto scale : scales) {
    for (double v : doubles) {
      ASSERT_EQ(Read(dac::Value(v), scale), Shortest(dac::Value(v))) << v << " scale " << scale.value_or(-1);
    }
  }
}

}  // namespace
}  // namespace embedded::oracle
