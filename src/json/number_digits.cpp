#include "json/number_digits.hpp"

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace ostrel::json {

namespace {

__extension__ typedef unsigned __int128 Wide;  // NOLINT: the one 128-bit type of g++ and clang

// 5^0 ... 5^27, the powers of five below 2^63.
constexpr int kMaxExactPower = 27;
constexpr std::array<std::uint64_t, kMaxExactPower + 1> kPowersOfFive = [] {
  std::array<std::uint64_t, kMaxExactPower + 1> powers{};
  std::uint64_t power = 1;
  for (auto& p : powers) {
    p = power;
    power *= 5;
  }
  return powers;
}();

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int bit_width(Wide x) {
  const auto high = static_cast<std::uint64_t>(x >> 64);
  return static_cast<int>(high != 0 ? 64 + std::bit_width(high)
                                    : std::bit_width(static_cast<std::uint64_t>(x)));
}

// The sign of a * 2^x - b * 2^y, for a and b above zero and below 2^124.
int compare_scaled(Wide a, int x, Wide b, int y) {
  const int top_a = bit_width(a) + x;
  const int top_b = bit_width(b) + y;
  if (top_a != top_b) return top_a < top_b ? -1 : 1;
  // The same top bit: the shift brings the one with the larger power of two to the other's
  // width, below 2^124.
  if (x > y) {
    a <<= x - y;
  } else {
    b <<= y - x;
  }
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The sign of w * 10^p - m * 2^e, exactly, for w below 2^60, |p| <= 27 and m below 2^56: five to
// the power moves to the side where it multiplies, and both sides stay below 2^124.
int compare_decimal(std::uint64_t w, int p, std::uint64_t m, int e) {
  if (p >= 0) return compare_scaled(Wide{w} * kPowersOfFive[static_cast<std::size_t>(p)], p, m, e);
  return compare_scaled(w, 0, Wide{m} * kPowersOfFive[static_cast<std::size_t>(-p)], e - p);
}

// 5^p rounded down to its 128 leading bits, for p from kFirstWidePower on: (high * 2^64 + low) *
// 2^shift <= 5^p < (high * 2^64 + low + 1) * 2^shift.
struct PowerOfFive {
  std::uint64_t high;
  std::uint64_t low;
  int shift;
};
constexpr int kFirstWidePower = -345;
constexpr PowerOfFive kWidePowersOfFive[] = {
#include "json/powers_of_five.inc"
};
constexpr int kLastWidePower = kFirstWidePower + static_cast<int>(std::size(kWidePowersOfFive)) - 1;

// What compare_decimal_wide answers when the rounding of 5^p leaves the sign open.
constexpr int kOpen = 2;

// A number of three 64-bit limbs, the lowest first.
using Limbs = std::array<std::uint64_t, 3>;

bool less(const Limbs& a, const Limbs& b) {
  if (a[2] != b[2]) return a[2] < b[2];
  if (a[1] != b[1]) return a[1] < b[1];
  return a[0] < b[0];
}

// The sign of w * 10^p - y * 2^f, for w below 2^60 and y below 2^56, or kOpen: w * 5^p lies in
// [P, P + w) * 2^shift with P = w * (high * 2^64 + low), so y * 2^(f - p - shift) below P, or at
// or above P + w, decides. (No tie is possible: w * 10^p = y * 2^f needs 5^|p| to divide y or w.)
int compare_decimal_wide(std::uint64_t w, int p, std::uint64_t y, int f) {
  if (p < kFirstWidePower || p > kLastWidePower) return kOpen;
  const PowerOfFive& five = kWidePowersOfFive[static_cast<std::size_t>(p - kFirstWidePower)];
  const Wide low = Wide{w} * five.low;
  const Wide high = Wide{w} * five.high;
  const Wide middle = (low >> 64) + static_cast<std::uint64_t>(high);
  const Limbs product{
      static_cast<std::uint64_t>(low), static_cast<std::uint64_t>(middle),
      static_cast<std::uint64_t>(high >> 64) + static_cast<std::uint64_t>(middle >> 64)};
  const int g = f - p - five.shift;
  // P is at least 2^127: its top bit is in the upper two limbs.
  const int top_p = product[2] != 0 ? 128 + static_cast<int>(std::bit_width(product[2]))
                                    : 64 + static_cast<int>(std::bit_width(product[1]));
  const int top_z = static_cast<int>(std::bit_width(y)) + g;
  if (top_z < top_p) return 1;       // y * 2^g < 2^(top_p - 1) <= P
  if (top_z > top_p + 1) return -1;  // y * 2^g >= 2^(top_p + 1) > 2P >= P + w
  // Here g >= 127 - 56 and y * 2^g < 2^190: a whole number of three limbs.
  Limbs z{};
  const auto limb = static_cast<std::size_t>(g / 64);
  const int bit = g % 64;
  z[limb] = y << bit;
  if (bit != 0 && limb + 1 < z.size()) z[limb + 1] = y >> (64 - bit);
  if (less(z, product)) return 1;
  Limbs end = product;  // P + w
  end[0] += w;
  if (end[0] < w && ++end[1] == 0) ++end[2];
  return less(z, end) ? kOpen : -1;
}

}  // namespace

ShortestDigits shortest_digits(double magnitude) {
  // The shortest scientific form, "d.ddde+xx" or "de-xxx": the shortest digit string that reads
  // back, the nearest of those, ties going to the even digit.
  std::array<char, 32> buf;
  const auto result =
      std::to_chars(buf.data(), buf.data() + buf.size(), magnitude, std::chars_format::scientific);
  const char* const end = result.ptr;

  ShortestDigits d{};
  const char* p = buf.data();
  d.digits[0] = *p++;
  d.count = 1;
  if (*p == '.') {
    for (++p; *p != 'e'; ++p)
      d.digits[static_cast<std::size_t>(d.count++)] = *p;
  }
  ++p;  // 'e'
  const bool negative = *p == '-';
  ++p;  // the exponent's sign
  int exponent = 0;
  std::from_chars(p, end, exponent);
  d.point = (negative ? -exponent : exponent) + 1;
  return d;
}

WrittenDigits written_digits(std::string_view text, ShortestDigits& d) {
  constexpr std::int64_t kMaxExponent = 3000;  // far beyond a double's reach, either way
  const char* p = text.data();
  const char* const end = p + text.size();
  if (*p == '-') ++p;
  const char* const integer = p;
  while (p != end && is_digit(*p))
    ++p;
  const char* const integer_end = p;
  const char* fraction = p;
  if (p != end && *p == '.') fraction = ++p;
  while (p != end && is_digit(*p))
    ++p;
  const char* const fraction_end = p;

  // The first significant digit, and the end of the last one that is not zero.
  const char* first = integer;
  while (first != integer_end && *first == '0')
    ++first;
  const bool starts_in_fraction = first == integer_end;
  if (starts_in_fraction) {
    first = fraction;
    while (first != fraction_end && *first == '0')
      ++first;
    if (first == fraction_end) return WrittenDigits::zero;
  }
  const char* last = fraction_end;
  while (last != fraction && last[-1] == '0')
    --last;
  const bool ends_in_fraction = last != fraction;
  if (!ends_in_fraction) {
    last = integer_end;
    while (last[-1] == '0')
      --last;
  }
  const auto integer_part = starts_in_fraction || !ends_in_fraction ? 0 : integer_end - first;
  const auto count = integer_part != 0 ? integer_part + (last - fraction) : last - first;
  if (count > static_cast<std::ptrdiff_t>(d.digits.size())) return WrittenDigits::other;
  if (integer_part != 0) {
    std::memcpy(d.digits.data(), first, static_cast<std::size_t>(integer_part));
    std::memcpy(d.digits.data() + integer_part, fraction,
                static_cast<std::size_t>(last - fraction));
  } else {
    std::memcpy(d.digits.data(), first, static_cast<std::size_t>(count));
  }
  std::int64_t point = starts_in_fraction ? -(first - fraction) : integer_end - first;

  if (p != end) {  // 'e' or 'E', an optional sign, digits
    ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    std::int64_t exponent = 0;
    for (; p != end; ++p) {
      if (exponent > kMaxExponent) return WrittenDigits::other;
      exponent = exponent * 10 + (*p - '0');
    }
    point += negative ? -exponent : exponent;
  }
  if (point < -kMaxExponent || point > kMaxExponent) return WrittenDigits::other;
  d.count = static_cast<int>(count);
  d.point = static_cast<int>(point);
  return WrittenDigits::digits;
}

// Let D be the n >= 2 digits, q the power of ten of the last one (not 0), v = m * 2^e the magnitude
// (D * 10^q reads back to v) and I the interval of the reals that read back to v: from halfway to
// the double below to halfway to the double above, the ends included when m is even, as the
// reader rounds ties to even. D is the shortest, nearest decimal of v when
// - it is within half a unit in its last place of v: it is then strictly the nearest decimal of
//   its grid (exactly half a unit away, as near as a neighbour, it wins when its last digit is
//   even), and
// - neither decimal of n - 1 digits around it, (floor(D/10) + 0 or 1) * 10^(q+1), is in I: I is an
//   interval holding D, so any shorter decimal in it (on that grid, or on a finer one and then
//   below 10^(n-1+q) <= floor(D/10) * 10^(q+1)) would bring one of those two with it.
// Any other decimal of n digits is either on D's grid, and farther from v, or below 10^(n-1+q),
// out of I. All four tests compare x * 10^(q-1) with y * 2^(e-2): exactly in integers for
// |q - 1| <= 27, and beyond from 5^(q-1) rounded down to 128 bits, leaving the rare close calls
// to the conversion.
bool is_shortest(const ShortestDigits& d, double magnitude) {
  const int n = d.count;
  if (n < 2 || n > static_cast<int>(d.digits.size())) return false;
  const int p = d.point - n - 1;
  std::uint64_t digits = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
    digits = digits * 10 + static_cast<std::uint64_t>(d.digits[i] - '0');
  const auto bits = std::bit_cast<std::uint64_t>(magnitude);
  const auto biased = static_cast<int>(bits >> 52);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int f = (biased == 0 ? -1074 : biased - 1075) - 2;  // v = 4m * 2^f
  const bool ends_in_interval = m % 2 == 0;
  // The double below is half as far as the double above when v is a power of two above the
  // subnormals.
  const std::uint64_t interval_low = fraction == 0 && biased > 1 ? 4 * m - 1 : 4 * m - 2;
  const std::uint64_t interval_high = 4 * m + 2;

  const bool exact = p >= -kMaxExactPower && p <= kMaxExactPower;
  const auto compare = [&](std::uint64_t w, std::uint64_t y) {
    return exact ? compare_decimal(w, p, y, f) : compare_decimal_wide(w, p, y, f);
  };
  // v exactly on a midpoint: D and its neighbour are as near, and the even last digit wins.
  const bool even = digits % 2 == 0;
  const int below_midpoint = compare(10 * digits - 5, 4 * m);
  if (below_midpoint > 0 || (below_midpoint == 0 && !even)) return false;  // kOpen too
  const int above_midpoint = compare(10 * digits + 5, 4 * m);
  if (above_midpoint < 0 || (above_midpoint == 0 && !even) || above_midpoint == kOpen) return false;
  const std::uint64_t shorter_down = digits / 10 * 100;
  const std::uint64_t shorter_up = shorter_down + 100;
  const int down = compare(shorter_down, interval_low);
  if (down > 0 || (down == 0 && ends_in_interval)) return false;
  const int up = compare(shorter_up, interval_high);
  return up != kOpen && (up > 0 || (up == 0 && !ends_in_interval));
}

}  // namespace ostrel::json
