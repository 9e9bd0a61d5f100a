/*
 * Checks the decimal text that write_u64 and write_i64 append to a string. Two tests compare fixed
 * values with literal text, including the limits of both types; the third compares values around
 * powers of ten with std::to_string.
 */
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "json/writer.hpp"

namespace {

using ostrel::json::write_i64;
using ostrel::json::write_u64;

TEST(TextInteger, UnsignedFromZeroToTheLargest) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"},
      {7, "7"},
      {10, "10"},
      {99, "99"},
      {100, "100"},
      {101, "101"},
      {4294967295u, "4294967295"},
      {10000000000000000000u, "10000000000000000000"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
  };
  for (const auto& [value, text] : cases) {
    // The initial "x" shows that the number is appended, not written over existing text.
    std::string out = "x";
    write_u64(out, value);
    EXPECT_EQ(out, std::string("x") + text);
  }
}

TEST(TextInteger, SignedDownToTheSmallest) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {-1, "-1"},
      {-10, "-10"},
      {-909, "-909"},
      {0, "0"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min() + 1, "-9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& [value, text] : cases) {
    std::string out;
    write_i64(out, value);
    EXPECT_EQ(out, text);
  }
}

TEST(TextInteger, EveryDigitCountMatchesTheStandardConversion) {
  // Powers of ten and their neighbours cover each digit count and the odd/even pair splits.
  std::uint64_t p = 1;
  // The last p is 10^19, which still fits; there p * 5 + 3 wraps modulo 2^64 to
  // 13106511852580896771, well defined for unsigned values.
  for (int digits = 1; digits <= 20; ++digits, p *= 10) {
    for (const std::uint64_t v : {p - 1, p, p + 1, p * 5 + 3}) {
      std::string out;
      write_u64(out, v);
      EXPECT_EQ(out, std::to_string(v));
      // Larger values have no int64_t counterpart to negate, so 9999999999999999999 gets only the
      // unsigned check.
      if (v <= std::uint64_t{std::numeric_limits<std::int64_t>::max()}) {
        const auto negative = -static_cast<std::int64_t>(v);
        out.clear();
        write_i64(out, negative);
        EXPECT_EQ(out, std::to_string(negative));
      }
    }
  }
}

}  // namespace
