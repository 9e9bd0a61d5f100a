/*
 * Pulls JSON tokens out of input that arrives in chunks, for a caller that drives it one step at a
 * time. A next_element or next_key call that answers false leaves the closing bracket unread, and
 * the matching end call then consumes it. Strings and numbers may straddle chunks, since the
 * scanning methods move to the next chunk through refill and keep no pointer into the old one.
 * Numbers are gathered both as a 64-bit significand and as recorded digits, so the cheap
 * conversion can give way to the exact one. Unwanted values are checked by skip_value without
 * being stored.
 */
#include "notebook/reader.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrel::notebook {

namespace {

// Takes an int so that the result of peek() can be passed directly. The digit loops stop at the
// end of input because kEnd does not count as a digit.
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// Bytes that end a run of plain string content: the quote, the backslash and raw control bytes.
constexpr std::array<bool, 256> kStringSpecial = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c)
    t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

// The first byte in [p, end) that ends a run of plain string content, or end.
const unsigned char* scan_string_run(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  // The vector loop must stop at the same bytes as kStringSpecial, because the last bytes of a
  // chunk, fewer than 16, go through the table instead.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control_max = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // SSE2 has no unsigned byte comparison, so control bytes are found with a minimum: min(v,
    // 0x1F) equals v just when v is at most 0x1F. For 0xC3 the minimum is 0x1F, which differs, so
    // non-ASCII bytes pass as plain content.
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                               _mm_cmpeq_epi8(_mm_min_epu8(v, control_max), v));
    // Bit i of the mask belongs to p[i], so the lowest set bit is the earliest stop. A mask of
    // 0b101000 gives p + 3.
    if (int mask = _mm_movemask_epi8(hit); mask != 0)
      return p + std::countr_zero(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && !kStringSpecial[*p])
    ++p;
  return p;
}

// Gives -1 for a character that is not a hex digit; the caller must test for it before shifting
// the value in.
int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes one code point in one to four bytes. The caller has to exclude surrogates and values
// past 0x10FFFF, as neither is checked here. U+00E9 becomes 0xC0 | 3 and 0x80 | 0x29, that is C3
// A9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    const char b[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 2);
  } else if (cp < 0x10000) {
    const char b[3] = {static_cast<char>(0xE0 | (cp >> 12)),
                       static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 3);
  } else {
    const char b[4] = {
        static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
        static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 4);
  }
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
  // The exact midpoint between two neighbouring doubles has fewer significant digits than this, so
  // digits beyond it can only tell whether the value lies above the stored prefix.
  static constexpr std::size_t kMaxDigits = 800;

  // A zero in front of the point is not counted, so 0.5 has no integer digits and its point stays
  // at 0.
  void integer_digit(int c) {
    if (count_ == 0 && c == '0') return;  // the single leading zero
    record(c);
    ++integer_digits_;
  }
  // Zeros before the first significant digit only shift the point; later ones are recorded like
  // other digits. For 0.0025 two zeros are counted and "25" is kept, giving point -2 and 0.25 *
  // 10^-2.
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
    // The largest double is about 0.18 * 10^309 and the smallest above zero about 0.49 * 10^-323,
    // so values outside these bounds are settled already. Those nearer the limits are left to
    // from_chars. The bounds also keep the exponent text short enough for the spare room in the
    // buffer.
    if (point > 310) return std::numeric_limits<double>::infinity();
    if (point < -330) return 0.0;
    std::size_t n = std::min(count_, kMaxDigits);
    char text[kMaxDigits + 32];
    std::memcpy(text, digits_, n);
    // Without this digit, a value slightly above a midpoint would look like an exact tie and could
    // round down to the even neighbour.
    if (sticky_) text[n++] = '1';  // something non-zero follows: just above the truncated value
    text[n++] = 'e';
    // The digits are written as a whole number, so the exponent is the point less the digit count,
    // and n - 1 leaves out the 'e' just added. For 12.5 the digits are "125" and point is 2, which
    // gives "125e-1".
    auto [end, ec] =
        std::to_chars(text + n, text + sizeof text, point - static_cast<std::int64_t>(n - 1));
    double value = 0.0;
    auto result = std::from_chars(text, end, value);
    // from_chars reports overflow and underflow with the same code and leaves value untouched; the
    // sign of point tells the two apart.
    if (result.ec == std::errc::result_out_of_range) {
      return point > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
  }

 private:
  // Counting goes on after the buffer is full: count_ then tells to_double only that the buffer is
  // full, while the dropped digits survive as sticky_.
  void record(int c) {
    if (count_ < kMaxDigits) {
      digits_[count_] = static_cast<char>(c);
    } else if (c != '0') {
      sticky_ = true;
    }
    ++count_;
  }

  // Left uninitialised: only the first min(count_, kMaxDigits) characters hold digits.
  char digits_[kMaxDigits];
  std::size_t count_ = 0;
  // Includes integer digits that were not stored, so a very long integer keeps its magnitude.
  std::int64_t integer_digits_ = 0;
  std::int64_t leading_fraction_zeros_ = 0;
  bool sticky_ = false;
};

}  // namespace

// Moves to the next chunk once the current one is used up. A failed read and an empty chunk both
// end the input for good, and the source is not asked again; a failure is kept in io_error_ so
// that finish() can tell it from a normal end.
bool Reader::refill() {
  if (ended_) return false;
  // Has to come before the pointers are reset, as the length of the old chunk is taken from them.
  chunk_offset_ += static_cast<std::uint64_t>(end_ - begin_);
  begin_ = cur_ = end_ = nullptr;
  auto chunk = source_.next_chunk();
  if (!chunk || chunk->empty()) {
    if (!chunk) io_error_ = chunk.error();
    ended_ = true;
    return false;
  }
  begin_ = cur_ = chunk->data();
  end_ = begin_ + chunk->size();
  return true;
}

// Says whether another element follows, consuming the comma before it but not the closing bracket,
// which is left for end_array. In "[,1]" the comma is left in place, so the rule reading the first
// element meets it and fails there.
ReadResult<bool> Reader::next_element(bool& first) {
  int c = peek_significant();
  if (c == ']') return false;
  if (c == ',' && !first) {
    consume();
    c = peek_significant();
    if (c == ']') return std::unexpected(error(SyntaxCode::trailing_comma));
    if (c == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_value));
    return true;
  }
  if (c == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_list));
  if (!first) return std::unexpected(error(SyntaxCode::expected_list_comma_or_end));
  first = false;
  return true;
}

// Closes an array from which the caller has taken as many elements as it wants, so a comma here
// means a surplus element or a trailing comma. A notebook in array form has four fields; with a
// fifth element the comma is consumed and trailing characters are reported.
ReadStatus Reader::end_array() {
  int c = peek_significant();
  if (c == ']') {
    consume();
    return {};
  }
  if (c == ',') {
    consume();
    c = peek_significant();
    if (c == ']') return std::unexpected(error(SyntaxCode::trailing_comma));
    return std::unexpected(end_error(SyntaxCode::trailing_characters));
  }
  if (c == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_list));
  return std::unexpected(error(SyntaxCode::trailing_characters));
}

// Reads the comma, if one is due, and the key with its closing quote, replacing what key held; the
// colon is left to colon(). The closing brace is left for end_object. In "{,", the comma is not
// accepted before a first key, so it is reported as a key that is not a string.
ReadResult<bool> Reader::next_key(bool& first, std::string& key) {
  int c = peek_significant();
  if (c == '}') return false;
  if (c == ',' && !first) {
    consume();
    c = peek_significant();
    if (c == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_value));
    if (c == '}') return std::unexpected(error(SyntaxCode::trailing_comma));
  } else if (c == kEnd) {
    return std::unexpected(end_error(SyntaxCode::eof_while_parsing_object));
  } else if (first) {
    first = false;
  } else {
    return std::unexpected(error(SyntaxCode::expected_object_comma_or_end));
  }
  if (c != '"') return std::unexpected(error(SyntaxCode::key_must_be_a_string));
  consume();
  OSTREL_TRY(string(key));
  return true;
}

// Input that ends between a key and its colon counts as an unfinished object, not as a missing
// value.
ReadStatus Reader::colon() {
  int c = peek_significant();
  if (c == ':') {
    consume();
    return {};
  }
  if (c == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_object));
  return std::unexpected(error(SyntaxCode::expected_colon));
}

// Once object_fields has succeeded the brace is already next. In record() the other branches are
// reached only after a failed body, and then the body's own error is the one returned.
ReadStatus Reader::end_object() {
  int c = peek_significant();
  if (c == '}') {
    consume();
    return {};
  }
  if (c == ',') return std::unexpected(error(SyntaxCode::trailing_comma));
  if (c == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_object));
  return std::unexpected(error(SyntaxCode::trailing_characters));
}

// The caller has consumed the first letter. What follows the word is not looked at, so in "nullx"
// the x is met by whatever reads next.
ReadStatus Reader::literal_rest(std::string_view rest) {
  for (char expected : rest) {
    int c = next();
    if (c == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_value));
    if (c != static_cast<unsigned char>(expected)) {
      return std::unexpected(error(SyntaxCode::expected_ident));
    }
  }
  return {};
}

// Reads a number whose first character the caller has already found to be a digit or a minus sign;
// only the character after a minus is checked here. Whole numbers that fit keep an integer kind,
// and the rest become floating.
ReadResult<Number> Reader::number() {
  bool negative = false;
  int c = next();
  if (c == '-') {
    negative = true;
    c = next();
    if (c == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_value));
    if (!is_digit(c)) return std::unexpected(error(SyntaxCode::invalid_number));
  }

  // The significand while it fits 64 bits; once a digit does not fit, the digits recorded
  // for the exact conversion carry the value.
  std::uint64_t significand = static_cast<std::uint64_t>(c - '0');
  bool significand_exact = true;
  std::int64_t significand_exponent = 0;  // value = significand * 10^this, while exact
  DigitRecorder digits;
  digits.integer_digit(c);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  auto append = [&](int digit, bool fraction) {
    auto d = static_cast<std::uint64_t>(digit - '0');
    // The test is the overflow check for significand * 10 + d, rearranged so that it cannot itself
    // overflow. Once it fails, significand_exact stays false and later digits are ignored here. A
    // fraction digit lowers the exponent by one: 2.50 gives 250 with exponent -2.
    if (significand_exact && significand <= (kMax - d) / 10) {
      significand = significand * 10 + d;
      if (fraction) --significand_exponent;
    } else {
      significand_exact = false;
    }
  };

  if (c == '0') {
    // JSON allows no leading zeros, so 01 is refused, while 0 alone, 0.5 and 0e1 go on.
    if (is_digit(peek())) return std::unexpected(error(SyntaxCode::invalid_number));
  } else {
    while (is_digit(c = peek())) {
      consume();
      digits.integer_digit(c);
      append(c, false);
    }
  }

  // Cleared by a point or an exponent, whatever the value: 1.0 and 1e2 are floating, and so are
  // refused where u32() wants an integer.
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
      append(c, true);
    } while (is_digit(c = peek()));
  }

  std::int64_t exponent = 0;
  if (c == 'e' || c == 'E') {
    is_integer = false;
    consume();
    bool negative_exponent = false;
    c = peek();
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
      int d = c - '0';
      // With an exponent this large the result is known without converting: a non-zero significand
      // is out of range for a positive exponent and becomes zero for a negative one. A zero
      // significand stays zero either way.
      if (written > (std::numeric_limits<std::int32_t>::max() - d) / 10) {
        // The exponent no longer fits 32 bits.
        if (!digits.all_zero() && !negative_exponent) {
          return std::unexpected(error(SyntaxCode::number_out_of_range));
        }
        // The remaining exponent digits are still consumed, so that the reader stands after the
        // number.
        while (is_digit(peek()))
          consume();
        return Number{Number::Kind::floating, 0, 0, negative ? -0.0 : 0.0};
      }
      written = written * 10 + d;
    }
    exponent = negative_exponent ? -static_cast<std::int64_t>(written) : written;
  }

  if (is_integer && significand_exact) {
    if (!negative) return Number{Number::Kind::unsigned_int, significand, 0, 0.0};
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    // The magnitude 2^63 fits a signed 64-bit integer only as a negative, so it cannot be cast and
    // then negated like the smaller ones. -9223372036854775808 is still an integer;
    // -9223372036854775809 becomes floating.
    if (significand <= kMinMagnitude) {
      auto value = significand == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                : -static_cast<std::int64_t>(significand);
      return Number{Number::Kind::signed_int, 0, value, 0.0};
    }
    return Number{Number::Kind::floating, 0, 0, -static_cast<double>(significand)};
  }

  double value;
  std::int64_t e = significand_exponent + exponent;
  // Up to 2^53 the significand is exact as a double, and so is the power of ten, so the single
  // multiplication or division rounds just once and correctly. 12.5 is 125 with e = -1, thus 125 /
  // 10. 1e23 has e = 23 and takes the other path.
  if (significand_exact && significand <= (std::uint64_t{1} << 53) && e >= -22 && e <= 22) {
    value = static_cast<double>(significand);
    value = e >= 0 ? value * kExactPowersOfTen[static_cast<std::size_t>(e)]
                   : value / kExactPowersOfTen[static_cast<std::size_t>(-e)];
  } else {
    // Passes the written exponent, not e, because the recorder already accounts for the fraction
    // digits in its own point.
    value = digits.to_double(exponent);
    if (std::isinf(value)) return std::unexpected(error(SyntaxCode::number_out_of_range));
  }
  return Number{Number::Kind::floating, 0, 0, negative ? -value : value};
}

// Expects the opening quote to be consumed. UTF-8 is checked on the finished string, since a
// multi-byte character may be split between chunks; strings passed over by skip_value do not get
// this check.
ReadStatus Reader::string(std::string& out) {
  out.clear();
  OSTREL_TRY(string_bytes(&out));
  if (!is_valid_utf8(out)) return std::unexpected(error(SyntaxCode::invalid_unicode_code_point));
  return {};
}

// Reads string content up to and including the closing quote. With out, the decoded bytes are
// appended to it; without, they are only checked.
ReadStatus Reader::string_bytes(std::string* out) {
  for (;;) {
    // The part of the string found in the old chunk has already been appended, so refilling in the
    // middle of a string loses nothing.
    if (cur_ == end_ && !refill()) {
      return std::unexpected(end_error(SyntaxCode::eof_while_parsing_string));
    }
    const unsigned char* run_end = scan_string_run(cur_, end_);
    if (out != nullptr && run_end != cur_) {
      out->append(reinterpret_cast<const char*>(cur_), static_cast<std::size_t>(run_end - cur_));
    }
    cur_ = run_end;
    // The run reached the end of the chunk without meeting a stop byte, so the string goes on in
    // the next one.
    if (cur_ == end_) continue;
    // A byte is known to be available, so this cannot be kEnd: it is a quote, a backslash or a raw
    // control byte.
    int c = next();
    if (c == '"') return {};
    if (c == '\\') {
      OSTREL_TRY(escape(out));
    } else {
      return std::unexpected(error(SyntaxCode::control_character_in_string));
    }
  }
}

// Decodes one escape whose backslash is already consumed. Characters are taken through next(), so
// an escape may be split between chunks. A null out drops the result but keeps the checks.
ReadStatus Reader::escape(std::string* out) {
  int c = next();
  char plain;
  switch (c) {
    case kEnd:
      return std::unexpected(end_error(SyntaxCode::eof_while_parsing_string));
    case '"':
      plain = '"';
      break;
    case '\\':
      plain = '\\';
      break;
    case '/':
      plain = '/';
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u': {
      // Takes exactly four hex digits, the first one most significant: 00e9 gives 0xE9.
      auto hex4 = [this]() -> ReadResult<std::uint32_t> {
        std::uint32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
          int h = next();
          if (h == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_string));
          int v = hex_value(h);
          if (v < 0) return std::unexpected(error(SyntaxCode::invalid_escape));
          unit = unit << 4 | static_cast<std::uint32_t>(v);
        }
        return unit;
      };
      auto first = hex4();
      if (!first) return std::unexpected(std::move(first.error()));
      std::uint32_t cp = *first;
      // The second half of a surrogate pair cannot come first.
      if (cp >= 0xDC00 && cp <= 0xDFFF) {
        return std::unexpected(error(SyntaxCode::lone_leading_surrogate));
      }
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        for (char expected : {'\\', 'u'}) {
          int e = next();
          if (e == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_string));
          if (e != expected)
            return std::unexpected(error(SyntaxCode::unexpected_end_of_hex_escape));
        }
        auto second = hex4();
        if (!second) return std::unexpected(std::move(second.error()));
        if (*second < 0xDC00 || *second > 0xDFFF) {
          return std::unexpected(error(SyntaxCode::lone_leading_surrogate));
        }
        // Each half carries ten bits. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
      }
      if (out != nullptr) append_utf8(*out, cp);
      return {};
    }
    default:
      return std::unexpected(error(SyntaxCode::invalid_escape));
  }
  if (out != nullptr) out->push_back(plain);
  return {};
}

// Follows the same grammar as number() but computes no value, so there is no range check: 1e999
// can be skipped, while number() refuses it.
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

// Checks and drops one value of whatever depth without recursion: stack_ holds the opening bracket
// of each container still open. For {"a":[1]} the brace is pushed, the key and colon are read, the
// bracket is pushed and 1 is read; then the inner loop pops both and returns on the empty stack.
ReadStatus Reader::skip_value() {
  // A call that failed may have left brackets behind.
  stack_.clear();
  for (;;) {
    // One value, or the opening of a container.
    int c = peek_significant();
    bool just_opened = false;
    switch (c) {
      case kEnd:
        return std::unexpected(end_error(SyntaxCode::eof_while_parsing_value));
      case 'n':
        consume();
        OSTREL_TRY(literal_rest("ull"));
        break;
      case 't':
        consume();
        OSTREL_TRY(literal_rest("rue"));
        break;
      case 'f':
        consume();
        OSTREL_TRY(literal_rest("alse"));
        break;
      case '"':
        consume();
        OSTREL_TRY(string_bytes(nullptr));
        break;
      case '[':
      case '{':
        stack_.push_back(static_cast<char>(c));
        consume();
        just_opened = true;
        break;
      default:
        if (c == '-' || is_digit(c)) {
          OSTREL_TRY(skip_number());
          break;
        }
        return std::unexpected(error(SyntaxCode::expected_value));
    }
    // Close what can be closed; stop at a comma or at the start of the next value.
    for (;;) {
      if (stack_.empty()) return {};
      char open = stack_.back();
      char close = open == '[' ? ']' : '}';
      c = peek_significant();
      if (c == kEnd) {
        return std::unexpected(end_error(open == '[' ? SyntaxCode::eof_while_parsing_list
                                                     : SyntaxCode::eof_while_parsing_object));
      }
      if (c == close) {
        consume();
        stack_.pop_back();
        // The container just closed is a complete value of its parent, so a comma or the parent's
        // own closing bracket must follow: "[[] 1]" is refused.
        just_opened = false;
        continue;
      }
      // Right after an opening bracket the first entry needs no comma.
      if (!just_opened) {
        if (c != ',') {
          return std::unexpected(error(open == '[' ? SyntaxCode::expected_list_comma_or_end
                                                   : SyntaxCode::expected_object_comma_or_end));
        }
        // A closing bracket after this comma is not accepted: in "[1,]" the next round finds no
        // value, and in an object the key check below fails.
        consume();
      }
      break;
    }
    // Inside an object the key and colon are read here, so that the outer loop always starts at a
    // value.
    if (stack_.back() == '{') {
      c = peek_significant();
      if (c == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_object));
      if (c != '"') return std::unexpected(error(SyntaxCode::key_must_be_a_string));
      consume();
      OSTREL_TRY(string_bytes(nullptr));
      OSTREL_TRY(colon());
    }
  }
}

// To be called after the top-level value: only insignificant characters may remain.
ReadStatus Reader::finish() {
  int c = peek_significant();
  if (c == kEnd) {
    // A failed read also shows up as kEnd, so without this test an input cut short after a
    // complete value would be accepted as whole.
    if (io_error_ != 0) return std::unexpected(ReadError::io(io_error_));
    return {};
  }
  return std::unexpected(error(SyntaxCode::trailing_characters));
}

// Accepts only well-formed UTF-8; an empty string is valid. The lead byte fixes the length and the
// range of the second byte, which is enough to rule out overlong forms, surrogates and values past
// U+10FFFF.
bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    // ASCII runs eight bytes at a time.
    while (end - p >= 8) {
      // Copied with memcpy because p may be unaligned. The mask tests the top bit of each byte, so
      // byte order does not matter.
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
      p += 8;
    }
    if (p == end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t len;
    // The default range is that of a plain continuation byte; four lead bytes narrow it. ED A0 80
    // would encode the surrogate U+D800 and fails because A0 is above 9F.
    std::uint32_t min_second = 0x80, max_second = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) min_second = 0xA0;  // no overlong forms
      if (c == 0xED) max_second = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) min_second = 0x90;  // no overlong forms
      if (c == 0xF4) max_second = 0x8F;  // nothing past U+10FFFF
    } else {
      // Reached by stray continuation bytes, by C0 and C1, which could only start overlong forms,
      // and by F5 and above.
      return false;
    }
    // Must come before the following bytes are read, as a sequence cut off by the end of the
    // string would otherwise be read past its end.
    if (static_cast<std::size_t>(end - p) < len) return false;
    if (p[1] < min_second || p[1] > max_second) return false;
    for (std::size_t i = 2; i < len; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += len;
  }
  return true;
}

}  // namespace ostrel::notebook
