// The shortest round-trip digits of a double, found by conversion, and the exact test that a
// number text already holds them: both writers lay a number out from its own digits when the test
// says so, and convert only the others.
#pragma once

#include <array>
#include <string_view>

namespace ostrel::json {

// Significant digits without leading or trailing zeros: value = digits * 10^(point - count), so
// point is the position of the decimal point counted from the left end of the digits.
struct ShortestDigits {
  std::array<char, 17> digits;
  int count;
  int point;
};

// The shortest round-trip digits of a finite, non-zero magnitude: the shortest digit string that
// reads back (round to nearest, ties to even) to the same double, the nearest of those to its
// exact value, an exact tie going to the even last digit.
ShortestDigits shortest_digits(double magnitude);

enum class WrittenDigits : unsigned char {
  zero,    // every digit is zero
  digits,  // at most 17 significant digits, now in d
  other,   // more digits, or an exponent of more than a few digits
};

// The significant digits of a number text that the reader has accepted (a sign, digits, a
// fraction, an exponent).
WrittenDigits written_digits(std::string_view text, ShortestDigits& d);

// Whether d, as written_digits gives them, are the shortest round-trip digits of magnitude, the
// finite, non-zero double that they read back to. Exact: true only when shortest_digits(magnitude)
// gives the same digits; false when it cannot tell cheaply.
bool is_shortest(const ShortestDigits& d, double magnitude);

}  // namespace ostrel::json
