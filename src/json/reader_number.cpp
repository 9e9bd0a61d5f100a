// Numbers: read straight from the buffer when the number ends inside the chunk, byte by byte
// otherwise. Both give the same values: integers that fit are the same 64-bit values, and every
// double is the correctly rounded value of the decimal text.
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include <fast_float/fast_float.h>

#include "json/reader.hpp"

namespace ostrel::json {

namespace {

constexpr bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// The exact powers of ten that a double holds: the one-operation conversion uses them.
constexpr std::array<double, 23> kExactPowersOfTen = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The significant digits of a number being read, for the correctly rounded conversion when the
// one-operation path does not apply. Past kMaxDigits only whether a digit was non-zero matters:
// that many digits always decide the rounding.
class DigitRecorder {
 public:
  static constexpr std::size_t kMaxDigits = 800;

  void integer_digit(int c) {
    if (count_ == 0 && c == '0') return;  // the single leading zero
    record(c);
    ++integer_digits_;
  }
  void fraction_digit(int c) {
    if (count_ == 0 && c == '0') {
      ++leading_fraction_zeros_;
      return;
    }
    record(c);
  }
  [[nodiscard]] bool all_zero() const { return count_ == 0; }

  // Nearest double to the recorded value times 10^exponent, ignoring the sign; infinity when it
  // is too large for a double.
  [[nodiscard]] double to_double(std::int64_t exponent) const {
    if (count_ == 0) return 0.0;
    // value = 0.d1d2d3... * 10^point
    std::int64_t point = integer_digits_ - leading_fraction_zeros_ + exponent;
    if (point > 310) return std::numeric_limits<double>::infinity();
    if (point < -330) return 0.0;
    std::size_t n = std::min(count_, kMaxDigits);
    char text[kMaxDigits + 32];
    std::memcpy(text, digits_, n);
    if (sticky_) text[n++] = '1';  // something non-zero follows: just above the truncated value
    text[n++] = 'e';
    auto [end, ec] =
        std::to_chars(text + n, text + sizeof text, point - static_cast<std::int64_t>(n - 1));
    // Correctly rounded; beyond the range of a double it gives infinity or zero, as wanted here.
    double value = 0.0;
    fast_float::from_chars(text, end, value);
    return value;
  }

 private:
  void record(int c) {
    if (count_ < kMaxDigits) {
      digits_[count_] = static_cast<char>(c);
    } else if (c != '0') {
      sticky_ = true;
    }
    ++count_;
  }

  char digits_[kMaxDigits];
  std::size_t count_ = 0;
  std::int64_t integer_digits_ = 0;
  std::int64_t leading_fraction_zeros_ = 0;
  bool sticky_ = false;
};

// The significant digits of a number, integer and fraction, as one integer while they fit 64
// bits.
struct Significand {
  std::uint64_t value = 0;
  int digits = 0;
  bool exact = true;

  void add(int c) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (digits < 19) {  // below 10^18 before: no overflow
      value = value * 10 + d;
      ++digits;
    } else if (exact && value <= (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
      value = value * 10 + d;
      ++digits;
    } else {
      exact = false;
    }
  }
};

// The number whose significand and sign are given, times 10^exponent: when its kind is an
// integer, or when one exact operation gives the double (an exact significand and an exact power
// of ten: one rounding). Otherwise nothing, for the correctly rounded conversion of the digits.
std::optional<Number> exact_number(bool negative, bool is_integer, const Significand& s,
                                   std::int64_t exponent) {
  constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
  if (!s.exact) return std::nullopt;
  if (is_integer && !negative) return Number{Number::Kind::unsigned_int, s.value, 0, 0.0};
  if (is_integer && s.value <= kMinMagnitude) {
    auto value = s.value == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                          : -static_cast<std::int64_t>(s.value);
    return Number{Number::Kind::signed_int, 0, value, 0.0};
  }
  if (is_integer) return Number{Number::Kind::floating, 0, 0, -static_cast<double>(s.value)};
  if (s.value > (std::uint64_t{1} << 53) || exponent < -22 || exponent > 22) return std::nullopt;
  double value = static_cast<double>(s.value);
  value = exponent >= 0 ? value * kExactPowersOfTen[static_cast<std::size_t>(exponent)]
                        : value / kExactPowersOfTen[static_cast<std::size_t>(-exponent)];
  return Number{Number::Kind::floating, 0, 0, negative ? -value : value};
}

// A number's text scanned in the buffer.
struct ScannedNumber {
  bool negative = false;
  bool is_integer = true;
  const unsigned char* digits = nullptr;  // after the sign
  const unsigned char* end = nullptr;     // the byte after the number
  Significand significand;
  std::int64_t exponent = 0;  // value = significand * 10^exponent, while the significand is exact
};

// Scans the number at p. False when it is malformed, when it reaches end (it may go on in the
// next chunk), or when its exponent has more than five digits.
bool scan_number(const unsigned char* p, const unsigned char* const end, ScannedNumber& n) {
  n.negative = *p == '-';
  if (n.negative) ++p;
  n.digits = p;
  if (p == end || !is_digit(*p)) return false;
  if (*p == '0') {
    ++p;
    if (p != end && is_digit(*p)) return false;  // "invalid number"
  } else {
    while (p != end && is_digit(*p))
      n.significand.add(*p++);
  }
  if (p != end && *p == '.') {
    n.is_integer = false;
    ++p;
    if (p == end || !is_digit(*p)) return false;
    for (; p != end && is_digit(*p); ++p) {
      if (n.significand.value != 0 || *p != '0') n.significand.add(*p);
      --n.exponent;
    }
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    n.is_integer = false;
    ++p;
    const bool negative_exponent = p != end && *p == '-';
    if (p != end && (*p == '+' || *p == '-')) ++p;
    const unsigned char* const exponent_digits = p;
    int written = 0;
    for (; p != end && is_digit(*p); ++p) {
      if (p - exponent_digits == 5) return false;  // before it could overflow an int
      written = written * 10 + (*p - '0');
    }
    if (p == exponent_digits) return false;
    n.exponent += negative_exponent ? -written : written;
  }
  n.end = p;
  return p != end;
}

}  // namespace

ReadResult<Number> Reader::number() {
  if (Number n; end_ != cur_ && number_in_chunk(n)) return n;
  return number_bytewise();
}

// The kind alone needs no conversion for a number that ends in the chunk and is certainly in
// range, its integer digits and exponent keeping it below 10^308; an integer's value is computed
// only when it has 19 or 20 digits, to tell whether it fits 64 bits. Any other number is read
// whole.
ReadResult<Number::Kind> Reader::number_kind() {
  constexpr std::int64_t kMaxDecimalExponent = 308;
  const unsigned char* p = cur_;
  const bool negative = p != end_ && *p == '-';
  if (negative) ++p;
  const unsigned char* const digits = p;
  if (p == end_ || !is_digit(*p)) return whole_number_kind();
  if (*p == '0') {
    ++p;
  } else {
    while (p != end_ && is_digit(*p))
      ++p;
  }
  const auto integer_digits = static_cast<std::int64_t>(p - digits);
  bool is_integer = true;
  if (p != end_ && *p == '.') {
    is_integer = false;
    ++p;
    if (p == end_ || !is_digit(*p)) return whole_number_kind();
    while (p != end_ && is_digit(*p))
      ++p;
  }
  std::int64_t exponent = 0;
  if (p != end_ && (*p == 'e' || *p == 'E')) {
    is_integer = false;
    ++p;
    const bool negative_exponent = p != end_ && *p == '-';
    if (p != end_ && (*p == '+' || *p == '-')) ++p;
    const unsigned char* const exponent_digits = p;
    while (p != end_ && is_digit(*p) && p - exponent_digits < 5)
      exponent = exponent * 10 + (*p++ - '0');
    if (p == exponent_digits) return whole_number_kind();
    if (negative_exponent) exponent = -exponent;
  }
  // The end of the number must lie in the chunk, after a byte that is no digit: else the
  // byte-by-byte path decides (a number going on in the next chunk, a leading zero followed by a
  // digit, an exponent of more than five digits).
  if (p == end_ || is_digit(*p)) return whole_number_kind();
  if (integer_digits + exponent > kMaxDecimalExponent) return whole_number_kind();  // in range?
  Number::Kind kind = Number::Kind::floating;
  if (is_integer) kind = integer_kind(digits, integer_digits, negative);
  // Leave the byte that ended the number looked at, as the byte-by-byte path does.
  cur_ = p;
  peeked_ = false;
  peek();
  return kind;
}

ReadResult<Number::Kind> Reader::whole_number_kind() {
  auto whole = number();
  if (!whole) return std::unexpected(std::move(whole.error()));
  return whole->kind;
}

// A number that ends inside the current chunk, read straight from the buffer. Anything else (an
// error, a number too long, one that reaches the end of the chunk, a double out of range)
// returns false and leaves the reader untouched, for the byte-by-byte path.
bool Reader::number_in_chunk(Number& out) {
  ScannedNumber n;
  if (!scan_number(cur_, end_, n) || n.end - cur_ > 64) return false;
  if (auto exact = exact_number(n.negative, n.is_integer, n.significand, n.exponent)) {
    out = *exact;
  } else {
    // A double: written with a fraction or an exponent, or an integer beyond the 64-bit kinds.
    double value = 0.0;
    auto [ptr, ec] = fast_float::from_chars(reinterpret_cast<const char*>(n.digits),
                                            reinterpret_cast<const char*>(n.end), value);
    // Out of range (infinity, or zero from non-zero digits) takes the byte-by-byte path, which
    // reports or rounds it.
    if (ec != std::errc() || ptr != reinterpret_cast<const char*>(n.end) || std::isinf(value) ||
        value == 0.0) {
      return false;
    }
    out = Number{Number::Kind::floating, 0, 0, n.negative ? -value : value};
  }
  // Leave the byte that ended the number looked at, as the byte-by-byte path does.
  cur_ = n.end;
  peeked_ = false;
  peek();
  return true;
}

ReadResult<Number> Reader::number_bytewise() {
  bool negative = false;
  int c = next();
  if (c == '-') {
    negative = true;
    c = next();
    if (c == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_value));
    if (!is_digit(c)) return std::unexpected(error(SyntaxCode::invalid_number));
  }
  // The significand while it fits 64 bits; once a digit does not fit, the digits recorded for
  // the correctly rounded conversion carry the value.
  Significand significand;
  significand.add(c);
  std::int64_t significand_exponent = 0;  // value = significand * 10^this, while exact
  DigitRecorder digits;
  digits.integer_digit(c);
  if (c == '0') {
    if (is_digit(peek())) return std::unexpected(error(SyntaxCode::invalid_number));
  } else {
    while (is_digit(c = peek())) {
      consume();
      digits.integer_digit(c);
      significand.add(c);
    }
  }
  bool is_integer = true;
  c = peek();
  if (c == '.') {
    is_integer = false;
    consume();
    c = peek();
    if (c == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_value));
    if (!is_digit(c)) return std::unexpected(error(SyntaxCode::invalid_number));
    do {
      consume();
      digits.fraction_digit(c);
      significand.add(c);
      if (significand.exact) --significand_exponent;
    } while (is_digit(c = peek()));
  }
  std::int64_t exponent = 0;
  if (c == 'e' || c == 'E') {
    is_integer = false;
    consume();
    auto e = exponent_bytewise(digits.all_zero());
    if (!e) return std::unexpected(std::move(e.error()));
    if (e->vanishes) return Number{Number::Kind::floating, 0, 0, negative ? -0.0 : 0.0};
    exponent = e->value;
  }
  if (auto exact =
          exact_number(negative, is_integer, significand, significand_exponent + exponent)) {
    return *exact;
  }
  const double value = digits.to_double(exponent);
  if (std::isinf(value)) return std::unexpected(error(SyntaxCode::number_out_of_range));
  return Number{Number::Kind::floating, 0, 0, negative ? -value : value};
}

// The exponent after its letter (consumed), byte by byte. One that does not fit 32 bits is out of
// range for digits that are not all zero and a positive exponent; otherwise the number vanishes
// to zero, after the rest of the exponent's digits.
ReadResult<Reader::Exponent> Reader::exponent_bytewise(bool zero_digits) {
  bool negative_exponent = false;
  int c = peek();
  if (c == '+' || c == '-') {
    negative_exponent = c == '-';
    consume();
  }
  c = next();
  if (c == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_value));
  if (!is_digit(c)) return std::unexpected(error(SyntaxCode::invalid_number));
  std::int32_t written = c - '0';
  while (is_digit(c = peek())) {
    consume();
    const int d = c - '0';
    if (written > (std::numeric_limits<std::int32_t>::max() - d) / 10) {
      if (!zero_digits && !negative_exponent) {
        return std::unexpected(error(SyntaxCode::number_out_of_range));
      }
      while (is_digit(peek()))
        consume();
      return Exponent{0, true};
    }
    written = written * 10 + d;
  }
  return Exponent{negative_exponent ? -static_cast<std::int64_t>(written) : written, false};
}

ReadStatus Reader::skip_number() {
  int c = next();
  if (c == '-') c = next();
  if (c == '0') {
    if (is_digit(peek())) return std::unexpected(error(SyntaxCode::invalid_number));
  } else if (is_digit(c)) {
    while (is_digit(peek()))
      consume();
  } else {
    return std::unexpected(end_error(SyntaxCode::invalid_number));
  }
  c = peek();
  if (c == '.') {
    consume();
    if (!is_digit(peek())) return std::unexpected(end_error(SyntaxCode::invalid_number));
    while (is_digit(peek()))
      consume();
    c = peek();
  }
  if (c == 'e' || c == 'E') {
    consume();
    c = peek();
    if (c == '+' || c == '-') consume();
    c = next();
    if (!is_digit(c)) return std::unexpected(end_error(SyntaxCode::invalid_number));
    while (is_digit(peek()))
      consume();
  }
  return {};
}

}  // namespace ostrel::json
