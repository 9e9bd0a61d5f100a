/*
 * Turns strings, integers and doubles into text appended to the caller's string, either as JSON or
 * in the form error messages show. Integers are built backwards from the end of a small stack
 * buffer, two digits per division. Both double writers first reduce the magnitude to its shortest
 * digits and a decimal point position, then differ only in how they lay these out. The string
 * writers copy unchanged stretches whole and stop just for characters that need an escape.
 */
#include "json/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "json/text_escape.hpp"

namespace ostrel::json::text {

namespace {

// ---- Integers -------------------------------------------------------------------------------

// "00" "01" ... "99", two characters each.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The largest value, 18446744073709551615, has 20 digits.
constexpr std::size_t kMaxU64Digits = 20;

// Writes the decimal digits of v so that they end at end; returns where they begin.
char* format_u64_backwards(char* end, std::uint64_t v) {
  // The caller must leave enough room before end. For 1234 the loop stores "34" and leaves 12,
  // which the last step stores as a pair; 0 skips the loop and still yields one digit.
  char* p = end;
  while (v >= 100) {
    const auto pair = static_cast<std::size_t>(v % 100) * 2;
    v /= 100;
    p -= 2;
    std::memcpy(p, &kDigitPairs[pair], 2);
  }
  if (v >= 10) {
    p -= 2;
    std::memcpy(p, &kDigitPairs[static_cast<std::size_t>(v) * 2], 2);
  } else {
    *--p = static_cast<char>('0' + v);
  }
  return p;
}

// ---- Doubles --------------------------------------------------------------------------------

// The shortest round-trip digits of a finite, non-zero magnitude: value = digits * 10^(point - n),
// where n is the number of digits; point is the position of the decimal point counted from the
// left end of the digits.
struct ShortestDigits {
  // 17 significant digits are enough to tell any two doubles apart, so the shortest form fits.
  std::array<char, 17> digits;
  int count;
  int point;
};

// 1234.5 is printed as "1.2345e+03" and becomes digits 12345, count 5, point 4. The sign must be
// taken off beforehand, because the first character is stored as a digit.
ShortestDigits shortest_digits(double magnitude) {
  // The shortest scientific form, "d.ddde+xx" or "de-xxx": the shortest digit string that reads
  // back, the nearest of those, ties going to the even digit.
  std::array<char, 32> buf;
  // The longest magnitudes, such as 1.7976931348623157e+308, take 23 characters, so the buffer has
  // room to spare.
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
  // The sign is read apart because from_chars accepts a minus but not a plus.
  const bool negative = *p == '-';
  ++p;  // the exponent's sign
  int exponent = 0;
  std::from_chars(p, end, exponent);
  // Scientific form has its point after the first digit, so the position is one more than the
  // exponent.
  d.point = (negative ? -exponent : exponent) + 1;
  return d;
}

// Zero is an ordinary count here: 5.0 needs no zeros after its digit, and 0.5 none after its
// point.
void append_zeros(char*& p, int count) {
  if (count <= 0) return;
  std::memset(p, '0', static_cast<std::size_t>(count));
  p += count;
}

void append_chars(char*& p, const char* from, int count) {
  if (count <= 0) return;
  std::memcpy(p, from, static_cast<std::size_t>(count));
  p += count;
}

// ---- The quoted form of a string ------------------------------------------------------------

struct CodeRange {
  // Both ends belong to the range.
  char32_t first;
  char32_t last;
};

#include "json/unicode_tables.inc"

// Whether an error message shows the code point as \u{hex}: not printable, or a grapheme
// extender.
bool shown_as_code_point(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7f) return false;
  // Finds the first range that starts beyond cp, so only the one before it can contain cp. This
  // holds only while the table is sorted by first and its ranges do not overlap.
  const auto* const after =
      std::upper_bound(std::begin(kEscapedInQuotes), std::end(kEscapedInQuotes), cp,
                       [](char32_t value, const CodeRange& range) { return value < range.first; });
  return after != std::begin(kEscapedInQuotes) && cp <= (after - 1)->last;
}

// Decodes the code point that starts at s[i] (valid UTF-8) and returns it with its length.
char32_t decode_utf8(std::string_view s, std::size_t i, std::size_t& length) {
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended into huge
  // values.
  const auto byte = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]));
  };
  const char32_t b0 = byte(0);
  if (b0 < 0x80) {
    length = 1;
    return b0;
  }
  if (b0 < 0xe0) {
    length = 2;
    // C3 A9 gives (3 << 6) | 0x29, which is 0xE9.
    return ((b0 & 0x1f) << 6) | (byte(1) & 0x3f);
  }
  if (b0 < 0xf0) {
    length = 3;
    return ((b0 & 0x0f) << 12) | ((byte(1) & 0x3f) << 6) | (byte(2) & 0x3f);
  }
  length = 4;
  return ((b0 & 0x07) << 18) | ((byte(1) & 0x3f) << 12) | ((byte(2) & 0x3f) << 6) |
         (byte(3) & 0x3f);
}

void append_code_point_escape(std::string& out, char32_t cp) {
  constexpr std::string_view kHex = "0123456789abcdef";
  // Room for eight hex digits, all that a 32-bit value can need, plus the backslash, the u and two
  // braces.
  std::array<char, 12> buf;
  char* const end = buf.data() + buf.size();
  char* p = end;
  *--p = '}';
  // Runs at least once, so that code point 0 still gets a digit.
  do {
    *--p = kHex[cp & 0xf];
    cp >>= 4;
  } while (cp != 0);
  *--p = '{';
  *--p = 'u';
  *--p = '\\';
  out.append(p, end);
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
  constexpr std::string_view kHex = "0123456789abcdef";
  out.push_back('"');
  const char* p = s.data();
  std::size_t left = s.size();
  while (left != 0) {
    const std::size_t run = detail::find_escape(p, left);
    out.append(p, run);
    // No escape is left, and p[run] would lie past the end of the input.
    if (run == left) break;
    const auto byte = static_cast<unsigned char>(p[run]);
    const char letter = detail::kStringEscape[byte];
    if (letter == 'u') {
      const std::array<char, 6> escape{'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xf]};
      out.append(escape.data(), escape.size());
    } else {
      const std::array<char, 2> escape{'\\', letter};
      out.append(escape.data(), escape.size());
    }
    p += run + 1;
    left -= run + 1;
  }
  out.push_back('"');
}

void write_u64(std::string& out, std::uint64_t v) {
  std::array<char, kMaxU64Digits> buf;
  char* const end = buf.data() + buf.size();
  out.append(format_u64_backwards(end, v), end);
}

void write_i64(std::string& out, std::int64_t v) {
  // One more place than the digits need, for the minus sign.
  std::array<char, kMaxU64Digits + 1> buf;
  char* const end = buf.data() + buf.size();
  // The magnitude as an unsigned number: 0 - v in unsigned arithmetic also holds INT64_MIN.
  const auto u = static_cast<std::uint64_t>(v);
  char* begin = format_u64_backwards(end, v < 0 ? 0 - u : u);
  if (v < 0) *--begin = '-';
  out.append(begin, end);
}

void write_double(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  // Negative zero also compares equal to 0, so signbit has to tell them apart. Zero must not reach
  // shortest_digits, which expects a non-zero value.
  if (v == 0) {
    out.append(std::signbit(v) ? "-0.0" : "0.0");
    return;
  }
  const ShortestDigits d = shortest_digits(std::fabs(v));
  const int n = d.count;
  const int k = d.point;
  // The value is the digits as an integer times 10^e; k counts the digits before the decimal
  // point.
  const int e = k - n;
  const char* const digits = d.digits.data();

  // Both long layouts reach that limit: sign, 17 digits, point, "e-" and three exponent digits, or
  // "-0.", four zeros and 17 digits.
  std::array<char, 32> buf;  // at most 24 characters
  char* p = buf.data();
  if (std::signbit(v)) *p++ = '-';
  // Whole numbers: 1e15 has k = 16 and is written out with 15 zeros and ".0", while 1e16 has k =
  // 17 and falls through to the exponent form.
  if (e >= 0 && k <= 16) {
    append_chars(p, digits, n);
    append_zeros(p, e);
    append_chars(p, ".0", 2);
  } else if (k > 0 && k <= 16) {
    // The point falls inside the digits: 1234.5 has k = 4 and splits into 1234 and 5.
    append_chars(p, digits, k);
    *p++ = '.';
    append_chars(p, digits + k, n - k);
  } else if (k > -5 && k <= 0) {
    // 0.00001 has k = -4 and gets four zeros after the point; 1e-6 has k = -5 and takes the
    // exponent form.
    append_chars(p, "0.", 2);
    append_zeros(p, -k);
    append_chars(p, digits, n);
  } else {
    *p++ = digits[0];
    if (n > 1) {
      *p++ = '.';
      append_chars(p, digits + 1, n - 1);
    }
    *p++ = 'e';
    const int exponent = k - 1;
    if (exponent < 0) *p++ = '-';
    // Decimal exponents of doubles run from -324 to 308, so three digits suffice.
    std::array<char, 3> exp_buf;
    char* const exp_end = exp_buf.data() + exp_buf.size();
    const char* exp_begin = format_u64_backwards(
        exp_end, static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent));
    append_chars(p, exp_begin, static_cast<int>(exp_end - exp_begin));
  }
  out.append(buf.data(), p);
}

void write_double_plain(std::string& out, double v) {
  if (std::isnan(v)) {
    out.append("NaN");
    return;
  }
  if (std::isinf(v)) {
    out.append(v < 0 ? "-inf" : "inf");
    return;
  }
  if (v == 0) {
    out.push_back('0');
    return;
  }
  // Appends straight to out instead of a fixed buffer, since without an exponent a large double
  // can run to 309 digits.
  const ShortestDigits d = shortest_digits(std::fabs(v));
  const int n = d.count;
  const int k = d.point;
  const std::string_view digits(d.digits.data(), static_cast<std::size_t>(n));
  if (v < 0) out.push_back('-');
  // 100 has the single digit 1 and k = 3, so two zeros follow.
  if (k >= n) {
    out.append(digits);
    out.append(static_cast<std::size_t>(k - n), '0');
  } else if (k > 0) {
    out.append(digits.substr(0, static_cast<std::size_t>(k)));
    out.push_back('.');
    out.append(digits.substr(static_cast<std::size_t>(k)));
  } else {
    // 0.05 has k = -1, which puts one zero between the point and the 5.
    out.append("0.");
    out.append(static_cast<std::size_t>(-k), '0');
    out.append(digits);
  }
}

// The input must be valid UTF-8, because decode_utf8 reads the following bytes a lead byte calls
// for without checking the length. Text from run_start up to i is unchanged but not yet copied.
void write_quoted(std::string& out, std::string_view utf8) {
  out.push_back('"');
  std::size_t run_start = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    std::size_t length = 0;
    const char32_t cp = decode_utf8(utf8, i, length);
    char short_escape = 0;
    switch (cp) {
      case '\t':
        short_escape = 't';
        break;
      case '\r':
        short_escape = 'r';
        break;
      case '\n':
        short_escape = 'n';
        break;
      case '\\':
        short_escape = '\\';
        break;
      case '"':
        short_escape = '"';
        break;
      case '\'':
        short_escape = '\'';
        break;
      default:
        break;
    }
    // An unchanged character only lengthens the pending run.
    if (short_escape == 0 && !shown_as_code_point(cp)) {
      i += length;
      continue;
    }
    out.append(utf8.substr(run_start, i - run_start));
    if (short_escape != 0) {
      out.push_back('\\');
      out.push_back(short_escape);
    } else {
      append_code_point_escape(out, cp);
    }
    i += length;
    run_start = i;
  }
  // Copies the run still pending at the end, which is empty when the last character was escaped.
  out.append(utf8.substr(run_start));
  out.push_back('"');
}

}  // namespace ostrel::json::text
