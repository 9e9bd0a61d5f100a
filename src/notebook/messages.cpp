/*
 * Builds the text of errors raised when well-formed JSON does not fit the notebook's records.
 * Callers first turn the offending value into a phrase with describe or describe_string, then pass
 * that phrase to a function such as invalid_type, which wraps the finished sentence in a
 * ReadError. Strings go through write_quoted, which escapes one code point at a time using a range
 * table. Nothing is shared between calls.
 */
#include "notebook/messages.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "json/utf8.hpp"
#include "json/writer.hpp"

namespace ostrel::notebook::messages {

namespace {

// Both ends are inclusive. The binary search below relies on the table being sorted by first, with
// no overlaps.
struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "notebook/unicode_tables.inc"

// Whether a message shows the code point as \u{hex}: not printable, or a grapheme extender.
bool shown_as_code_point(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7f) return false;
  // Finds the first range starting beyond cp, so only the range before it can hold cp. With ranges
  // 5-9 and 20-30, 12 lands on the second; 12 is above 9, so the answer is no.
  const auto* const after =
      std::upper_bound(std::begin(kEscapedInQuotes), std::end(kEscapedInQuotes), cp,
                       [](char32_t value, const CodeRange& range) { return value < range.first; });
  return after != std::begin(kEscapedInQuotes) && cp <= (after - 1)->last;
}

void append_code_point_escape(std::string& out, char32_t cp) {
  constexpr std::string_view kHex = "0123456789abcdef";
  // Room for the longest form: three characters of prefix, eight hex digits for 32 bits, and the
  // closing brace.
  std::array<char, 12> buf;
  char* const end = buf.data() + buf.size();
  char* p = end;
  *--p = '}';
  // Digits come out lowest first, hence the backward fill: 0x1b stores b, then 1. Testing after
  // the body gives zero its one digit.
  do {
    *--p = kHex[cp & 0xf];
    cp >>= 4;
  } while (cp != 0);
  *--p = '{';
  *--p = 'u';
  *--p = '\\';
  out.append(p, end);
}

// The letter after the backslash for the characters with a short escape, else 0.
char short_escape(char32_t cp) {
  switch (cp) {
    case '\t':
      return 't';
    case '\r':
      return 'r';
    case '\n':
      return 'n';
    case '\\':
    case '"':
    case '\'':
      return static_cast<char>(cp);
    default:
      return 0;
  }
}

std::string backquoted(std::string_view what, std::string_view text) {
  std::string out(what);
  out += " `";
  out += text;
  out += '`';
  return out;
}

json::ReadError message(std::string text) {
  return json::ReadError::mapping(std::move(text));
}

}  // namespace

std::string describe(const json::Number& n) {
  std::string digits;
  switch (n.kind) {
    case json::Number::Kind::unsigned_int:
      json::write_u64(digits, n.u);
      break;
    case json::Number::Kind::signed_int:
      json::write_i64(digits, n.i);
      break;
    case json::Number::Kind::floating:
      json::write_double_plain(digits, n.d);
      return backquoted("floating point", digits);
  }
  return backquoted("integer", digits);
}

std::string describe_string(std::string_view utf8) {
  std::string out = "string ";
  write_quoted(out, utf8);
  return out;
}

void write_quoted(std::string& out, std::string_view utf8) {
  out.push_back('"');
  std::size_t run_start = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const json::utf8::Decoded d = json::utf8::decode(utf8.substr(i));
    // Quotes and backslash count as printable in shown_as_code_point, so the short escape has to
    // be looked up separately.
    const char letter = short_escape(d.code_point);
    if (letter == 0 && !shown_as_code_point(d.code_point)) {
      i += d.length;
      continue;
    }
    // Unescaped bytes are copied in whole runs. For a, tab, b this appends a, the escape follows,
    // and run_start moves to 2, leaving b for the final append.
    out.append(utf8.substr(run_start, i - run_start));
    if (letter != 0) {
      out.push_back('\\');
      out.push_back(letter);
    } else {
      append_code_point_escape(out, d.code_point);
    }
    i += d.length;
    run_start = i;
  }
  out.append(utf8.substr(run_start));
  out.push_back('"');
}

json::ReadError invalid_type(std::string_view found, std::string_view expected) {
  std::string text = "invalid type: ";
  text += found;
  text += ", expected ";
  text += expected;
  return message(std::move(text));
}

json::ReadError invalid_integer(std::string_view digits, std::string_view expected) {
  return message("invalid value: " + backquoted("integer", digits) + ", expected " +
                 std::string(expected));
}

json::ReadError duplicate_field(std::string_view key) {
  return message(backquoted("duplicate field", key));
}

json::ReadError missing_field(std::string_view key) {
  return message(backquoted("missing field", key));
}

json::ReadError invalid_length(std::size_t n, std::string_view record, std::size_t fields) {
  return message("invalid length " + std::to_string(n) + ", expected struct " +
                 std::string(record) + " with " + std::to_string(fields) + " elements");
}

json::ReadError unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string text = backquoted("unknown variant", name) + ", expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) text += ", ";
    text += '`';
    text += names[i];
    text += '`';
  }
  return message(std::move(text));
}

}  // namespace ostrel::notebook::messages
