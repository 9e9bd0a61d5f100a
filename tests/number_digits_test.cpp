// Numbers written in their shortest round-trip form are laid out from their own digits; every other
// number is converted. Both ways must give the same bytes: held here on hard cases and on random
// doubles written with 16, 17 and 18 digits, against the conversion (write_double of the double
// the text reads back to).
#include "json/number_digits.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include <fast_float/fast_float.h>
#include <gtest/gtest.h>

#include "json/application_text.hpp"
#include "json/writer.hpp"

namespace ostrel::json {
namespace {

double read(std::string_view text) {
  double v = 0;
  fast_float::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

std::string copied_or_converted(std::string_view text) {
  std::string out;
  write_number_text(out, text, Number::Kind::floating);
  return out;
}

std::string converted(std::string_view text) {
  std::string out;
  write_double(out, read(text));
  return out;
}

// Whether the test takes the text's own digits as its shortest form.
bool taken_as_written(std::string_view text) {
  ShortestDigits d{};
  if (written_digits(text, d) != WrittenDigits::digits) return false;
  const double magnitude = std::fabs(read(text));
  return magnitude != 0 && std::isfinite(magnitude) && is_shortest(d, magnitude);
}

std::string printed(const char* format, double v) {
  std::array<char, 64> buf;
  const int n = std::snprintf(buf.data(), buf.size(), format, v);
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

// The same bytes both ways, in the compact form and in the application's spelling. The
// application's conversion is reached through the same double written with 41 digits, too many
// to be taken as written.
void expect_as_converted(std::string_view text) {
  ASSERT_EQ(copied_or_converted(text), converted(text)) << text;
  std::string application;
  append_application_number(application, text);
  std::string application_converted;
  append_application_number(application_converted, printed("%.40e", read(text)));
  ASSERT_EQ(application, application_converted) << text;
}

struct HardCase {
  std::string_view text;
  std::string_view written;
  bool as_written;  // laid out from its own digits
};

TEST(NumberDigits, HardCases) {
  const HardCase cases[] = {
      // 16 and 17 digits already shortest, with every form of exponent and sign.
      {"0.5688693106725811", "0.5688693106725811", true},
      {"-0.5688693106725811", "-0.5688693106725811", true},
      {"5.688693106725811E-1", "0.5688693106725811", true},
      {"56.88693106725811e-2", "0.5688693106725811", true},
      {"0.05688693106725811e+1", "0.5688693106725811", true},
      {"5688693106725811000e-19", "0.5688693106725811", true},
      {"0.0000000000000000005688693106725811e18", "0.5688693106725811", true},
      {"0.22975203362694752", "0.22975203362694752", true},
      {"0.30000000000000004", "0.30000000000000004", true},
      {"1.0000000000000001e23", "1.0000000000000001e23", true},
      {"1.2345678901234567e44", "1.2345678901234567e44", true},  // the largest exact exponent
      // Exponents beyond 10^27 either way, where 5^p is taken rounded to 128 bits.
      {"9.016752227396303e+187", "9.016752227396303e187", true},
      {"-1.1908266018535343e-131", "-1.1908266018535343e-131", true},
      {"1.2345678901234567e45", "1.2345678901234568e45", false},
      {"2.2250738585072014e-308", "2.2250738585072014e-308", true},  // smallest normal
      {"2.225073858507201e-308", "2.225073858507201e-308", true},    // largest subnormal
      {"1.5e-323", "1.5e-323", true},  // three times the smallest subnormal
      // A single digit beyond the moderate exponents is left to the conversion.
      {"1e-310", "1e-310", false},
      // Reads back, but a shorter decimal reads back too.
      {"9007199254740993e0", "9007199254740992.0", false},  // 2^53 + 1, a tie to even
      {"0.30000000000000001", "0.3", false},
      {"9.999999999999999e22", "1e23", false},
      {"4e-324", "5e-324", false},
      {"4.9406564584124654e-324", "5e-324", false},
      {"4.940656458412465e-324", "5e-324", false},
      // Reads back and as short as any, but not the nearest.
      {"0.22975203362694751", "0.22975203362694752", false},
      {"1.2345678901234567e-10", "1.2345678901234568e-10", false},
      // The double lies exactly on a midpoint between two 17-digit decimals: the even one wins.
      {"1125899906842624.2", "1125899906842624.2", true},
      {"1125899906842624.3", "1125899906842624.2", false},
      {"1125899906842624.8", "1125899906842624.8", true},
      {"1125899906842624.7", "1125899906842624.8", false},
      // 18 digits and more are never shortest.
      {"0.568869310672581100", "0.5688693106725811", true},
      {"0.568869310672581101", "0.5688693106725811", false},
      {"0.30000000000000000444", "0.3", false},
      // The largest double, the smallest and powers of ten.
      {"1.7976931348623157e308", "1.7976931348623157e308", true},
      {"-1.7976931348623157e308", "-1.7976931348623157e308", true},
      {"5e-324", "5e-324", false},
      {"1e22", "1e22", false},
      {"1e-300", "1e-300", false},
      {"1e-320", "1e-320", false},
      {"100000000000000000000000e-1", "1e22", false},
      // A power of two: the double below is half as far as the one above.
      {"4503599627370497.5", "4503599627370498.0", false},
      {"4503599627370496.5", "4503599627370496.0", false},
      {"4503599627370495.5", "4503599627370495.5", true},
  };
  for (const HardCase& c : cases) {
    EXPECT_EQ(copied_or_converted(c.text), c.written) << c.text;
    EXPECT_EQ(taken_as_written(c.text), c.as_written) << c.text;
    expect_as_converted(c.text);
  }
}

// v with 16, 17 and 18 significant digits, its shortest form and the neighbours of each.
void check_texts_of(double v) {
  for (const double w : {v, std::nextafter(v, 0.0), std::nextafter(v, 2 * v)}) {
    if (w == 0 || !std::isfinite(w)) continue;
    for (const char* format : {"%.15e", "%.16e", "%.17e"}) {
      expect_as_converted(printed(format, w));
      if (::testing::Test::HasFatalFailure()) return;
    }
    expect_as_converted(converted(std::string_view(printed("%.17e", w))));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(NumberDigits, RandomDoublesAsConverted) {
  std::mt19937_64 rng(20251218);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> power(-40, 40);
  for (int i = 0; i < 100'000; ++i) {
    const double bits = std::bit_cast<double>(rng());  // any exponent
    if (std::isfinite(bits) && bits != 0) check_texts_of(bits);
    check_texts_of(unit(rng) * std::pow(10.0, power(rng)));  // the exponents of the exact test
    // Up to 2^53 in steps of 1/2 to 1/16: 17 digits often fall on the double's exact value.
    check_texts_of(std::ldexp(static_cast<double>(rng() >> 11), -1 - static_cast<int>(rng() % 4)));
    if (HasFatalFailure()) return;
  }
}

// Digit strings of 15 to 18 digits, zeros among them, with a decimal point anywhere (or none),
// leading zeros after a "0." and an exponent.
TEST(NumberDigits, RandomDigitStringsAsConverted) {
  std::mt19937_64 rng(4711);
  std::uniform_int_distribution<int> digit_count(15, 18);
  std::uniform_int_distribution<int> exponent(-340, 320);
  std::uniform_int_distribution<int> small_exponent(-45, 45);
  for (int i = 0; i < 400'000; ++i) {
    std::string digits(static_cast<std::size_t>(digit_count(rng)), '0');
    for (auto& c : digits)
      c = static_cast<char>('0' + rng() % (i % 3 == 0 ? 2 : 10));
    digits[0] = static_cast<char>('1' + rng() % 9);
    std::string text = rng() % 2 == 0 ? "" : "-";
    const std::size_t point = rng() % (digits.size() + 2);
    if (point == 0) {
      text += "0." + std::string(rng() % 4, '0') + digits;
    } else if (point <= digits.size()) {
      text += digits.substr(0, point) + "." + digits.substr(point);
      if (text.back() == '.') text.push_back('0');
    } else {
      text += digits;
    }
    if (point > digits.size() || rng() % 4 != 0) {  // an integer has one: not an integer
      text.push_back(rng() % 2 == 0 ? 'e' : 'E');
      text.append(std::to_string(i % 2 == 0 ? exponent(rng) : small_exponent(rng)));
    }
    if (!std::isfinite(read(text))) continue;  // the reader refuses it
    expect_as_converted(text);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace ostrel::json
