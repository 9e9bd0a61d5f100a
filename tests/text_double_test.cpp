/*
 * Checks how doubles are written as text, both in the JSON layout and in a plain layout without
 * exponents. Tables fix the expected text at the layout borders, at the limits of the type and on
 * ties. Two random tests pass values to check_shortest_round_trip, which reads the text back with
 * fast_float and then uses decompose, incremented and read_back to show that one digit fewer would
 * not do. The generators have fixed seeds, so a failing run can be repeated.
 */
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include <fast_float/fast_float.h>
#include <gtest/gtest.h>

#include "json/writer.hpp"

namespace {

using ostrel::json::write_double;
using ostrel::json::write_double_plain;

std::string written(double v) {
  std::string out;
  write_double(out, v);
  return out;
}

std::string written_plain(double v) {
  std::string out;
  write_double_plain(out, v);
  return out;
}

// The whole text must be one number in range; anything left over fails the test. The checks are
// EXPECT because ASSERT cannot be used in a function that returns a value.
double parsed(std::string_view text) {
  double v = 0;
  const auto [ptr, ec] = fast_float::from_chars(text.data(), text.data() + text.size(), v);
  EXPECT_EQ(ec, std::errc{}) << text;
  EXPECT_EQ(ptr, text.data() + text.size()) << text;
  return v;
}

struct DoubleCase {
  double value;
  std::string_view text;
};

TEST(TextDouble, LayoutTable) {
  const double max = std::numeric_limits<double>::max();
  const double min_subnormal = std::numeric_limits<double>::denorm_min();
  const DoubleCase cases[] = {
      // Integral values below 10^16: the digits, the zeros, ".0".
      {1, "1.0"},
      {100, "100.0"},
      {parsed("1E2"), "100.0"},
      {1e15, "1000000000000000.0"},
      {1234567890123456.0, "1234567890123456.0"},
      {9999999999999998.0, "9999999999999998.0"},  // 10^16 - 2, the largest double below 10^16
      // From 10^16 on: exponent form.
      {1e16, "1e16"},
      {12345678901234567.0, "1.2345678901234568e16"},
      {1e17, "1e17"},
      {9223372036854775808.0, "9.223372036854776e18"},  // 2^63
      {1e21, "1e21"},
      {1.5e300, "1.5e300"},
      {max, "1.7976931348623157e308"},
      // The point inside the digits.
      {-2.5, "-2.5"},
      {12.1, "12.1"},
      {123.456, "123.456"},
      {1125899906842624.2, "1125899906842624.2"},  // 17 digits, point after the 16th
      // "0." and zeros down to 10^-5, exponent form below.
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {0.001, "0.001"},
      {1e-5, "0.00001"},
      {0.00001234, "0.00001234"},
      {0.000012345678901234567, "0.000012345678901234568"},
      {9.99e-6, "9.99e-6"},
      {1e-6, "1e-6"},
      {parsed("1e-7"), "1e-7"},
      {1.2345e-7, "1.2345e-7"},
      {1.5e-10, "1.5e-10"},
      {1e-100, "1e-100"},
      // Subnormals.
      {2.2250738585072014e-308, "2.2250738585072014e-308"},  // smallest normal
      {2.225073858507201e-308, "2.225073858507201e-308"},    // largest subnormal
      {min_subnormal, "5e-324"},
      {2 * min_subnormal, "1e-323"},
      {3 * min_subnormal, "1.5e-323"},
      // Zeros, negatives, non-finite values.
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-1, "-1.0"},
      {-1e16, "-1e16"},
      {-1e-6, "-1e-6"},
      {-1e-5, "-0.00001"},
      {-max, "-1.7976931348623157e308"},
      {-min_subnormal, "-5e-324"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  // The bit pattern identifies the failing case even where printed values look alike, as with
  // neighbouring doubles.
  for (const auto& c : cases)
    EXPECT_EQ(written(c.value), c.text) << std::bit_cast<std::uint64_t>(c.value);
}

TEST(TextDouble, NearestCandidateAndEvenDigitOnATie) {
  // 2^-1074 is 4.94...e-324: "4e-324" and "6e-324" also read back, "5e-324" is the nearest.
  EXPECT_EQ(written(std::numeric_limits<double>::denorm_min()), "5e-324");
  // Doubles 0.25 apart, exactly halfway between two 17-digit candidates that both read back: the
  // even last digit wins, downwards and upwards.
  EXPECT_EQ(written(1125899906842624.25), "1125899906842624.2");
  // Both .7 and .8 are 0.05 away, well within the 0.125 that still rounds to this double, so only
  // the tie rule decides for 8.
  EXPECT_EQ(written(1125899906842624.75), "1125899906842624.8");
  EXPECT_EQ(written(1234567890123456.75), "1234567890123456.8");
}

// Whole values get no ".0" and zero loses its sign. Large values show the shortest digits padded
// with zeros, not the exact value: 2^63 ends in 6000 rather than 5808.
TEST(TextDouble, PlainRenderingNeverUsesAnExponent) {
  const DoubleCase cases[] = {
      {4.0, "4"},
      {0.5, "0.5"},
      {-2.5, "-2.5"},
      {0.0, "0"},
      {-0.0, "0"},
      {1e16, "10000000000000000"},
      {1e21, "1000000000000000000000"},
      {1.5e22, "15000000000000000000000"},
      {1e-7, "0.0000001"},
      {-1.2345e-7, "-0.00000012345"},
      {123.456, "123.456"},
      {9223372036854775808.0, "9223372036854776000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(written_plain(c.value), c.text);

  // 5e-324 has its digit in the 324th decimal place, hence 323 zeros before it.
  EXPECT_EQ(written_plain(std::numeric_limits<double>::denorm_min()),
            "0." + std::string(323, '0') + "5");
  // The largest double has 309 digits before the point: 17 significant ones and 292 zeros.
  EXPECT_EQ(written_plain(std::numeric_limits<double>::max()),
            "17976931348623157" + std::string(292, '0'));
  EXPECT_EQ(written_plain(-std::numeric_limits<double>::max()),
            "-17976931348623157" + std::string(292, '0'));
}

// Splits a written double into its digits (without leading zeros) and the power of ten of the last
// digit, whatever the layout.
struct Decimal {
  std::string digits;
  // The magnitude is digits, read as an integer, times ten to this power.
  int exponent;
};

// The sign is dropped. "1.2345e-7" starts with exponent -7, loses 4 more for the fraction and
// gives 12345 and -11; "100.0" gives 1 and 2; "0.001" gives 1 and -3.
Decimal decompose(std::string_view text) {
  if (text.front() == '-') text.remove_prefix(1);
  int exponent = 0;
  if (const auto e = text.find('e'); e != std::string_view::npos) {
    // from_chars accepts a minus but no plus, which check_shortest_round_trip has ruled out before
    // it calls this.
    std::from_chars(text.data() + e + 1, text.data() + text.size(), exponent);
    text = text.substr(0, e);
  }
  std::string digits;
  if (const auto point = text.find('.'); point != std::string_view::npos) {
    std::string_view fraction = text.substr(point + 1);
    if (fraction == "0") fraction = {};  // the ".0" of an integral value
    digits = std::string(text.substr(0, point)) + std::string(fraction);
    exponent -= static_cast<int>(fraction.size());
  } else {
    digits = std::string(text);
  }
  // For a zero nothing is found, so the erase empties the string; the caller then stops at its
  // test for fewer than two digits.
  const auto first = digits.find_first_not_of('0');
  digits.erase(0, first);
  // Zeros at the end are layout, not precision. If they stayed, cutting one off would give the
  // same value and look like a shorter text.
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  return {digits, exponent};
}

// The parser's error is ignored on purpose, because a neighbour of the largest double may
// overflow. The 0 returned then differs from every magnitude compared with it, so it counts as not
// reading back.
double read_back(const std::string& digits, int exponent) {
  const std::string text = digits + "e" + std::to_string(exponent);
  double v = 0;
  (void)fast_float::from_chars(text.data(), text.data() + text.size(), v);
  return std::isfinite(v) ? v : 0;  // out of range: 0
}

// Adds one at the last digit.
std::string incremented(std::string digits) {
  // Carries over nines: "199" becomes "200", and "999" turns to "000" and leaves the loop to
  // become "1000".
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return digits;
    }
    *it = '0';
  }
  return "1" + digits;
}

// The written text reads back to v, and neither neighbour with one digit fewer does.
void check_shortest_round_trip(double v) {
  const std::string text = written(v);
  ASSERT_EQ(text.find_first_of(" +\t\r\n"), std::string::npos) << text;
  const double back = parsed(text);
  // Compares bits, since -0.0 == 0.0 would hide a lost sign.
  ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v)) << text;
  ASSERT_EQ(written(std::fabs(v)), written(-std::fabs(v)).substr(1)) << "sign changes the digits";

  const std::string plain = written_plain(v);
  // Compares values, because the plain form writes -0.0 as "0".
  ASSERT_EQ(parsed(plain), v) << plain;

  const Decimal d = decompose(text);
  // 17 significant digits are enough to identify any double.
  ASSERT_LE(d.digits.size(), 17u) << text;
  if (d.digits.size() < 2) return;
  // For 123.456 the digits are 123456 with exponent -3, so the candidates are 12345 and 12346 with
  // exponent -2, that is 123.45 and 123.46. They enclose the value; every other number with that
  // few digits is farther away, so testing these two is enough.
  const std::string down = d.digits.substr(0, d.digits.size() - 1);
  const double magnitude = std::fabs(v);
  ASSERT_NE(read_back(down, d.exponent + 1), magnitude) << text << " could be " << down;
  ASSERT_NE(read_back(incremented(down), d.exponent + 1), magnitude)
      << text << " could be " << incremented(down);
}

TEST(TextDouble, RandomBitPatternsAreShortestRoundTrips) {
  std::mt19937_64 rng(20240601);
  for (int i = 0; i < 1'000'000; ++i) {
    const double v = std::bit_cast<double>(rng());
    // Infinities and NaNs are written as "null", which parsed would reject.
    if (!std::isfinite(v)) continue;
    check_shortest_round_trip(v);
    // A failed ASSERT leaves only the helper, so the loop has to stop itself at the first bad
    // value.
    if (HasFatalFailure()) return;
  }
}

TEST(TextDouble, RandomDecimalStringsAreShortestRoundTrips) {
  std::mt19937_64 rng(777);
  // Up to 19 digits, more than a double can hold, so many inputs are rounded when parsed; few
  // digits give values with short texts, which random bit patterns rarely do.
  std::uniform_int_distribution<int> digit_count(1, 19);
  // Reaches past both ends of the double range, so values near the limits and subnormals come up
  // too.
  std::uniform_int_distribution<int> exponent(-345, 330);
  for (int i = 0; i < 1'000'000; ++i) {
    std::string digits(static_cast<std::size_t>(digit_count(rng)), '0');
    for (auto& c : digits)
      c = static_cast<char>('0' + rng() % 10);
    const std::string text = digits + "e" + std::to_string(exponent(rng));
    double v = 0;
    const auto [ptr, ec] = fast_float::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || v == 0 || !std::isfinite(v)) continue;  // out of range
    check_shortest_round_trip(v);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
