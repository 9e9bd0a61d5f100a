/*
 * Turns strings, numbers and whole documents into compact JSON text at the end of out. Values
 * arrive either as native types or as source text the reader has accepted; write_value walks a
 * document recursively and hands its scalars to the source-text writers. Those reuse the written
 * characters where they can and convert the rest. JSON doubles share one layout, write_shortest,
 * whether their digits were computed from the double or taken from the text, so both routes give
 * the same form. write_double_plain has its own exponent-free layout.
 */
#include "json/writer.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <fast_float/fast_float.h>

#include "json/number_digits.hpp"
#include "json/string_scan.hpp"
#include "json/utf8.hpp"

namespace ostrel::json {

namespace {

// ---- Integers -------------------------------------------------------------------------------

// "00" "01" ... "99", two characters each.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    // The pair for i starts at index 2 * i: 42 puts '4' at 84 and '2' at 85.
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The largest value, 18446744073709551615, has 20 digits.
constexpr std::size_t kMaxU64Digits = 20;

// The numbers taken as written without a test: significant digits and decimal point.
constexpr int kMaxAlwaysShortest = 15;
// A point of 300 means a value below 1e300, and one of -300 a value of at least 1e-301; normal
// doubles run from about 2.2e-308 to 1.8e308.
constexpr int kMaxAlwaysShortestPoint = 300;

// Writes the decimal digits of v so that they end at end; returns where they begin.
char* format_u64_backwards(char* end, std::uint64_t v) {
  char* p = end;
  // Two digits go out per division, from the right: 12345 gives "45", then "23", and leaves 1. The
  // last step writes one digit below 10, so there is no leading zero and 0 gives "0".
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

void append_zeros(char*& p, int count) {
  // A zero count is ordinary: 0.5 has its point at 0, so no zeros follow "0.".
  if (count <= 0) return;
  std::memset(p, '0', static_cast<std::size_t>(count));
  p += count;
}

void append_chars(char*& p, const char* from, int count) {
  if (count <= 0) return;
  std::memcpy(p, from, static_cast<std::size_t>(count));
  p += count;
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
  constexpr std::string_view kHex = "0123456789abcdef";
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const end = p + s.size();
  while (p != end) {
    unsigned high = 0;  // not needed here
    const unsigned char* const run_end = scan::scan_plain(p, end, high);
    out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(run_end - p));
    if (run_end == end) break;
    const unsigned char byte = *run_end;
    const char letter = scan::kEscapeLetter[byte];
    if (letter == 'u') {
      const std::array<char, 6> escape{'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xf]};
      out.append(escape.data(), escape.size());
    } else {
      const std::array<char, 2> escape{'\\', letter};
      out.append(escape.data(), escape.size());
    }
    p = run_end + 1;
  }
  out.push_back('"');
}

void write_u64(std::string& out, std::uint64_t v) {
  std::array<char, kMaxU64Digits> buf;
  char* const end = buf.data() + buf.size();
  out.append(format_u64_backwards(end, v), end);
}

void write_i64(std::string& out, std::int64_t v) {
  std::array<char, kMaxU64Digits + 1> buf;
  char* const end = buf.data() + buf.size();
  // The magnitude as an unsigned number: 0 - v in unsigned arithmetic also holds INT64_MIN.
  const auto u = static_cast<std::uint64_t>(v);
  // For -5, u is 2^64 - 5 and 0 - u is 5. Negating INT64_MIN as a signed number would overflow.
  char* begin = format_u64_backwards(end, v < 0 ? 0 - u : u);
  if (v < 0) *--begin = '-';
  out.append(begin, end);
}

namespace {

// The layout of a finite, non-zero number from its shortest digits: "1.0", "1e16", "0.00001",
// "1e-6".
void write_shortest(std::string& out, bool negative, const ShortestDigits& d) {
  const int n = d.count;
  const int k = d.point;
  // k is how many digits stand before the point, and e, when not negative, how many zeros must
  // fill up to it: digits "15" with k = 4 give e = 2 and "1500.0".
  const int e = k - n;
  const char* const digits = d.digits.data();

  // The longest forms hold a sign and 17 digits, with either a point and "e-308" or "0." and four
  // zeros.
  std::array<char, 32> buf;  // at most 24 characters
  char* p = buf.data();
  if (negative) *p++ = '-';
  // The limit lies between 1e15, where k is 16 and the number is written in full, and 1e16, where
  // k is 17 and the exponent form takes over.
  if (e >= 0 && k <= 16) {
    append_chars(p, digits, n);
    append_zeros(p, e);
    append_chars(p, ".0", 2);
  } else if (k > 0 && k <= 16) {
    append_chars(p, digits, k);
    *p++ = '.';
    append_chars(p, digits + k, n - k);
  } else if (k > -5 && k <= 0) {
    // 0.00001 has k = -4 and gets four zeros; 0.000001 has k = -5 and becomes "1e-6" below.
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
    // One digit stands before the point here, so the exponent is one less than k: digits "15" with
    // k = -6 give "1.5e-7".
    const int exponent = k - 1;
    if (exponent < 0) *p++ = '-';
    std::array<char, 3> exp_buf;
    char* const exp_end = exp_buf.data() + exp_buf.size();
    const char* exp_begin = format_u64_backwards(
        exp_end, static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent));
    append_chars(p, exp_begin, static_cast<int>(exp_end - exp_begin));
  }
  out.append(buf.data(), p);
}

}  // namespace

void write_double(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  // Zero has no significant digit for write_shortest to lay out. Since -0.0 == 0 holds, the sign
  // has to come from signbit.
  if (v == 0) {
    out.append(std::signbit(v) ? "-0.0" : "0.0");
    return;
  }
  write_shortest(out, std::signbit(v), shortest_digits(std::fabs(v)));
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
  const ShortestDigits d = shortest_digits(std::fabs(v));
  const int n = d.count;
  const int k = d.point;
  const std::string_view digits(d.digits.data(), static_cast<std::size_t>(n));
  if (v < 0) out.push_back('-');
  if (k >= n) {
    out.append(digits);
    // Zeros go straight into out, not a small fixed buffer, because this form can be long: 1e308
    // takes 309 digits.
    out.append(static_cast<std::size_t>(k - n), '0');
  } else if (k > 0) {
    out.append(digits.substr(0, static_cast<std::size_t>(k)));
    out.push_back('.');
    out.append(digits.substr(static_cast<std::size_t>(k)));
  } else {
    out.append("0.");
    out.append(static_cast<std::size_t>(-k), '0');
    out.append(digits);
  }
}

void write_number_text(std::string& out, std::string_view text, Number::Kind kind) {
  if (kind == Number::Kind::unsigned_int) {
    out.append(text);
    return;
  }
  if (kind == Number::Kind::signed_int) {
    out.append(text == "-0" ? std::string_view("0") : text);  // "-0" is the integer zero
    return;
  }
  ShortestDigits d{};
  const bool negative = text.front() == '-';
  const WrittenDigits written = written_digits(text, d);
  // The sign survives here, unlike for the integer "-0": "-0.0" and "-0e5" both give "-0.0".
  if (written == WrittenDigits::zero) {
    out.append(negative ? "-0.0" : "0.0");
    return;
  }
  // At most 15 significant digits and a decimal exponent well inside the range of normal
  // doubles: every such decimal is the shortest that reads back as its double.
  if (written == WrittenDigits::digits && d.count <= kMaxAlwaysShortest &&
      d.point >= -kMaxAlwaysShortestPoint && d.point <= kMaxAlwaysShortestPoint) {
    // The digits are reused but laid out afresh, so "15e-1" comes out as "1.5" without a double
    // being computed.
    write_shortest(out, negative, d);
    return;
  }
  // The correctly rounded double of the text, as the reader reads it: the reader refused the
  // numbers too large for a double, and rounds the ones too small to zero, as this does.
  double value = 0.0;
  fast_float::from_chars(text.data(), text.data() + text.size(), value);
  const double magnitude = std::fabs(value);
  if (written == WrittenDigits::digits && magnitude != 0 && std::isfinite(magnitude) &&
      is_shortest(d, magnitude)) {
    write_shortest(out, negative, d);
    return;
  }
  // Left for texts that are not the shortest form: 0.1000000000000000055 reads as the double 0.1
  // and gives "0.1". A text that rounds to zero, such as -1e-400, also ends here and gives "-0.0".
  write_double(out, value);
}

void write_string_text(std::string& out, std::string_view text, bool escaped) {
  if (!escaped) {
    out.append(text);  // the reader let no byte through that needs an escape
    return;
  }
  constexpr std::string_view kHex = "0123456789abcdef";
  out.push_back('"');
  append_rewritten(
      out, text.substr(1, text.size() - 2), [&](char letter, const char*& p, char* dst) {
        // No case below writes more bytes than its escape took up in the text.
        if (letter != 'u') {  // a short escape stays, but for "\/", a plain '/'
          if (letter != '/') *dst++ = '\\';
          *dst++ = letter;
          return dst;
        }
        const std::uint32_t cp = escaped_code_point(p);
        if (cp >= 0xD800 && cp <= 0xDFFF) {  // a lone surrogate stays an escape, as written
          std::memcpy(dst, p - 6, 6);
          return dst + 6;
        }
        if (cp >= 0x80) return utf8::encode(dst, cp);
        const auto byte = static_cast<unsigned char>(cp);
        const char short_letter = scan::kEscapeLetter[byte];
        if (short_letter == 0) {
          *dst++ = static_cast<char>(byte);
        } else if (short_letter == 'u') {  // \u00xx stays as long as it was
          const std::array<char, 6> escape{'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xf]};
          std::memcpy(dst, escape.data(), escape.size());
          dst += escape.size();
        } else {
          *dst++ = '\\';
          *dst++ = short_letter;
        }
        return dst;
      });
  out.push_back('"');
}

void write_value(std::string& out, const Document& doc, const Value& value) {
  switch (value.kind) {
    case Value::Kind::null:
      out += "null";
      return;
    case Value::Kind::yes:
      out += "true";
      return;
    case Value::Kind::no:
      out += "false";
      return;
    case Value::Kind::number:
      write_number_text(out, doc.text(value), value.number_kind());
      return;
    case Value::Kind::string:
      write_string_text(out, doc.text(value), value.escaped());
      return;
    case Value::Kind::array: {
      out += '[';
      bool first = true;
      for (const Value& item : doc.elements(value)) {
        // The comma goes before each item but the first, so an empty array gives "[]".
        if (!first) out += ',';
        first = false;
        write_value(out, doc, item);
      }
      out += ']';
      return;
    }
    case Value::Kind::object: {
      out += '{';
      bool first = true;
      for (const Member& m : doc.members(value)) {
        if (!first) out += ',';
        first = false;
        // Keys pass through the same rewriting as string values, so an escaped key also gets its
        // compact form.
        write_string_text(out, doc.text(m.key), m.key.escaped());
        out += ':';
        write_value(out, doc, m.value);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace ostrel::json
