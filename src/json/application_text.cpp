#include "json/application_text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <fast_float/fast_float.h>

#include "json/number_digits.hpp"
#include "json/utf8.hpp"

namespace ostrel::json {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the \uXXXX escape that starts at s, or -1 when there is none.
long escape_unit(std::string_view s) {
  if (s.size() < 6 || s[0] != '\\' || s[1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = 2; i < 6; ++i) {
    const int digit = hex_value(s[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// A character the application escapes: `"`, `\` and those below 0x20.
void append_escaped(std::string& out, char32_t cp) {
  constexpr std::string_view kHex = "0123456789abcdef";
  switch (cp) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  const std::array<char, 6> escape{'\\', 'u', '0', '0', kHex[(cp >> 4) & 0xf], kHex[cp & 0xf]};
  out.append(escape.data(), escape.size());
}

// Appends the character of the escape at the front of rest (a backslash) and returns the length
// of the escape, a surrogate pair's two escapes together.
std::size_t append_unescaped(std::string& out, std::string_view rest) {
  constexpr std::string_view kLetters = "\"\\/bfnrt";
  constexpr std::string_view kChars = "\"\\/\b\f\n\r\t";
  const std::size_t short_escape = rest.size() < 2 ? kLetters.npos : kLetters.find(rest[1]);
  if (short_escape != kLetters.npos) {
    const char c = kChars[short_escape];
    if (c == '/') {
      out += '/';
    } else {
      append_escaped(out, static_cast<unsigned char>(c));
    }
    return 2;
  }
  const long unit = escape_unit(rest);
  if (unit < 0) {  // not an escape the reader takes: kept as it is
    out += rest.substr(0, 2);
    return std::min<std::size_t>(rest.size(), 2);
  }
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    const long low = escape_unit(rest.substr(6));
    if (low >= 0xDC00 && low <= 0xDFFF) {
      utf8::append(out, static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
      return 12;
    }
  }
  if (unit >= 0xD800 && unit <= 0xDFFF) {
    out.append(rest.substr(0, 6));  // a lone surrogate: the application cannot write it
  } else if (unit < 0x20 || unit == '"' || unit == '\\') {
    append_escaped(out, static_cast<char32_t>(unit));
  } else {
    utf8::append(out, static_cast<char32_t>(unit));
  }
  return 6;
}

// Whether a number with a fraction and no exponent is already the application's shortest
// form: at most 15 significant digits (so no shorter text reads back as the same double), no
// trailing zero but in "n.0", and a decimal point between the 4th place after it and the 16th
// before it, where the application writes no exponent.
bool is_application_fraction(std::string_view integer, std::string_view fraction) {
  if (fraction.empty() || fraction.size() > 32) return false;
  if (fraction.size() > 1 && fraction.back() == '0') return false;
  if (integer == "0") {
    if (fraction == "0") return true;
    const std::size_t zeros = fraction.find_first_not_of('0');
    return zeros != std::string_view::npos && zeros <= 3 && fraction.size() - zeros <= 15;
  }
  if (integer.size() > 16) return false;
  if (fraction == "0") {
    const std::size_t last = integer.find_last_not_of('0');
    return last + 1 <= 15;
  }
  return integer.size() + fraction.size() <= 15;
}

// The application's layout of a finite, non-zero magnitude from its shortest round-trip digits,
// with an exponent when the decimal point would be 4 or more places before them or more than 16
// after the first.
void append_python_digits(std::string& out, const ShortestDigits& d) {
  const std::string_view digits(d.digits.data(), static_cast<std::size_t>(d.count));
  const int point = d.point;  // value = 0.digits * 10^point
  const int exponent = point - 1;
  const int count = d.count;
  if (point <= -4 || point > 16) {
    out += digits[0];
    if (count > 1) {
      out += '.';
      out.append(digits.substr(1));
    }
    out += exponent < 0 ? "e-" : "e+";
    const int shown = exponent < 0 ? -exponent : exponent;
    if (shown < 10) out += '0';
    out += std::to_string(shown);
  } else if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
    out += ".0";
  } else {
    out.append(digits.substr(0, static_cast<std::size_t>(point)));
    out += '.';
    out.append(digits.substr(static_cast<std::size_t>(point)));
  }
}

// The application's spelling of a finite double.
void append_python_double(std::string& out, double value) {
  if (std::signbit(value)) out += '-';
  const double magnitude = std::fabs(value);
  if (magnitude == 0.0) {
    out += "0.0";
    return;
  }
  append_python_digits(out, shortest_digits(magnitude));
}

}  // namespace

void append_application_string(std::string& out, std::string_view text) {
  std::size_t slash = text.find('\\');
  if (slash == std::string_view::npos) {
    out += text;
    return;
  }
  std::size_t done = 0;
  while (slash != std::string_view::npos) {
    out.append(text.substr(done, slash - done));
    done = slash + append_unescaped(out, text.substr(slash));
    slash = text.find('\\', done);
  }
  out.append(text.substr(done));
}

void append_application_number(std::string& out, std::string_view text) {
  const std::size_t exponent = text.find_first_of("eE");
  const std::size_t point = text.find('.');
  if (exponent == std::string_view::npos && point == std::string_view::npos) {
    out += text == "-0" ? std::string_view("0") : text;
    return;
  }
  if (exponent == std::string_view::npos) {
    const std::size_t sign = text[0] == '-' ? 1 : 0;
    const std::string_view integer = text.substr(sign, point - sign);
    if (is_application_fraction(integer, text.substr(point + 1))) {
      out += text;
      return;
    }
  }
  double value = 0.0;
  fast_float::from_chars(text.data(), text.data() + text.size(), value);
  if (std::isinf(value)) {
    out += text;  // beyond a double: the application would write a non-JSON "Infinity"
    return;
  }
  // A text already in its shortest round-trip form keeps its own digits.
  ShortestDigits d{};
  if (value != 0.0 && written_digits(text, d) == WrittenDigits::digits &&
      is_shortest(d, std::fabs(value))) {
    if (std::signbit(value)) out += '-';
    append_python_digits(out, d);
    return;
  }
  append_python_double(out, value);
}

}  // namespace ostrel::json
