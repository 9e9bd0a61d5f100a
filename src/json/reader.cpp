#include "json/reader.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <fast_float/fast_float.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define OSTREL_HAVE_AVX2_SCAN 1
#endif

namespace ostrel::json {

namespace {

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

// A run of plain string content is scanned 32 bytes at a time where the processor can, else 16,
// and byte by byte in the last few bytes of a chunk. Besides the end of the run, the scan
// collects whether any byte of the run has its top bit set: a run without one is ASCII and
// needs no UTF-8 check.
#if defined(OSTREL_HAVE_AVX2_SCAN)
const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

__attribute__((target("avx2"))) const unsigned char* scan_string_run_avx2(const unsigned char* p,
                                                                          const unsigned char* end,
                                                                          unsigned& high) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i control_max = _mm256_set1_epi8(0x1F);
  while (end - p >= 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i hit = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, quote), _mm256_cmpeq_epi8(v, backslash)),
        _mm256_cmpeq_epi8(_mm256_min_epu8(v, control_max), v));
    auto top = static_cast<unsigned>(_mm256_movemask_epi8(v));
    if (auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hit)); mask != 0) {
      high |= top & ((mask & (0U - mask)) - 1);  // the bytes before the first special one
      return p + std::countr_zero(mask);
    }
    high |= top;
    p += 32;
  }
  return p;
}
#endif

// The first byte in [p, end) that ends a run of plain string content (a quote, a backslash or a
// raw control byte), or end. The top bits of the bytes passed over are or-ed into high.
[[gnu::always_inline]] inline const unsigned char* scan_string_run(const unsigned char* p,
                                                                   const unsigned char* end,
                                                                   unsigned& high) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control_max = _mm_set1_epi8(0x1F);
#if defined(OSTREL_HAVE_AVX2_SCAN)
  bool first_block = true;  // most runs end in it, without a call to the wider scan
#endif
  while (end - p >= 16) {
#if defined(OSTREL_HAVE_AVX2_SCAN)
    if (!first_block && kHasAvx2) {
      p = scan_string_run_avx2(p, end, high);
      if (end - p < 16) break;
    }
    first_block = false;
#endif
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                               _mm_cmpeq_epi8(_mm_min_epu8(v, control_max), v));
    auto top = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask != 0) {
      high |= top & ((mask & (0U - mask)) - 1);
      return p + std::countr_zero(mask);
    }
    high |= top;
    p += 16;
  }
#endif
  while (p < end && !kStringSpecial[*p]) {
    high |= *p & 0x80U;
    ++p;
  }
  return p;
}

constexpr int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

// Writes the UTF-8 form of cp (one to four bytes) at dst; returns the end.
[[gnu::always_inline]] inline char* put_utf8(char* dst, std::uint32_t cp) {
  if (cp < 0x80) {
    *dst++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *dst++ = static_cast<char>(0xC0 | (cp >> 6));
    *dst++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *dst++ = static_cast<char>(0xE0 | (cp >> 12));
    *dst++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *dst++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *dst++ = static_cast<char>(0xF0 | (cp >> 18));
    *dst++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *dst++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *dst++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return dst;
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

}  // namespace

bool Reader::refill() {
  if (ended_) return false;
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

ReadStatus Reader::colon() {
  int c = peek_significant();
  if (c == ':') {
    consume();
    return {};
  }
  if (c == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_object));
  return std::unexpected(error(SyntaxCode::expected_colon));
}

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

// A number that ends inside the current chunk, read straight from the buffer. It gives exactly
// what the byte-by-byte rule (number_slow) gives: integers that fit are the same 64-bit values,
// and every double is the correctly rounded value of the decimal text, which the rule obtains as
// well (by one exact operation or by the correctly rounded conversion of its digits). Anything
// else (an error, a number too long, one that reaches the end of the chunk, a double out of
// range) returns false and leaves the reader untouched, for the byte-by-byte rule.
bool Reader::number_in_chunk(Number& out) {
  const unsigned char* p = cur_;
  const unsigned char* const end = end_;
  const bool negative = *p == '-';
  if (negative) ++p;
  const unsigned char* const digits = p;
  if (p == end || !is_digit(*p)) return false;
  // The significant digits, integer and fraction, while they fit 64 bits.
  std::uint64_t significand = 0;
  bool significand_exact = true;
  int significand_digits = 0;
  auto append = [&](unsigned char c) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (significand_digits < 19) {
      significand = significand * 10 + d;
      ++significand_digits;
    } else if (significand_exact && !__builtin_mul_overflow(significand, 10, &significand) &&
               !__builtin_add_overflow(significand, d, &significand)) {
      ++significand_digits;
    } else {
      significand_exact = false;
    }
  };
  int fraction_digits = 0;
  if (*p == '0') {
    ++p;
    if (p != end && is_digit(*p)) return false;  // "invalid number"
  } else {
    while (p != end && is_digit(*p))
      append(*p++);
  }
  bool is_integer = true;
  if (p != end && *p == '.') {
    is_integer = false;
    ++p;
    if (p == end || !is_digit(*p)) return false;
    while (p != end && is_digit(*p)) {
      if (significand != 0 || *p != '0') append(*p);
      ++fraction_digits;
      ++p;
    }
  }
  int exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    is_integer = false;
    ++p;
    bool negative_exponent = false;
    if (p != end && (*p == '+' || *p == '-')) {
      negative_exponent = *p == '-';
      ++p;
    }
    const unsigned char* exponent_digits = p;
    while (p != end && is_digit(*p)) {
      // Longer exponents take the byte-by-byte path, before they could overflow an int.
      if (p - exponent_digits == 5) return false;
      exponent = exponent * 10 + (*p - '0');
      ++p;
    }
    if (p == exponent_digits) return false;
    if (negative_exponent) exponent = -exponent;
  }
  if (p == end || p - cur_ > 64) return false;

  constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
  if (is_integer && significand_exact && !negative) {
    out = Number{Number::Kind::unsigned_int, significand, 0, 0.0};
  } else if (is_integer && significand_exact && significand <= kMinMagnitude) {
    auto value = significand == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                              : -static_cast<std::int64_t>(significand);
    out = Number{Number::Kind::signed_int, 0, value, 0.0};
  } else {
    // A double: written with a fraction or an exponent, or an integer beyond the 64-bit kinds.
    double value;
    const int e = exponent - fraction_digits;
    if (significand_exact && significand <= (std::uint64_t{1} << 53) && e >= -22 && e <= 22) {
      value = static_cast<double>(significand);  // exact, as is the power: one rounding
      value = e >= 0 ? value * kExactPowersOfTen[static_cast<std::size_t>(e)]
                     : value / kExactPowersOfTen[static_cast<std::size_t>(-e)];
    } else {
      auto [ptr, ec] = fast_float::from_chars(reinterpret_cast<const char*>(digits),
                                              reinterpret_cast<const char*>(p), value);
      // Out of range (infinity, or zero from non-zero digits) takes the byte-by-byte path, which
      // reports or rounds it.
      if (ec != std::errc() || ptr != reinterpret_cast<const char*>(p) || std::isinf(value) ||
          value == 0.0) {
        return false;
      }
    }
    out = Number{Number::Kind::floating, 0, 0, negative ? -value : value};
  }
  // Leave the byte that ended the number looked at, as the byte-by-byte rule does.
  cur_ = p;
  peeked_ = false;
  peek();
  return true;
}

ReadResult<Number> Reader::number() {
  if (Number n; end_ != cur_ && number_in_chunk(n)) return n;
  return number_slow();
}

ReadResult<Number> Reader::number_slow() {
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
    if (significand_exact && significand <= (kMax - d) / 10) {
      significand = significand * 10 + d;
      if (fraction) --significand_exponent;
    } else {
      significand_exact = false;
    }
  };

  if (c == '0') {
    if (is_digit(peek())) return std::unexpected(error(SyntaxCode::invalid_number));
  } else {
    while (is_digit(c = peek())) {
      consume();
      digits.integer_digit(c);
      append(c, false);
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
      if (written > (std::numeric_limits<std::int32_t>::max() - d) / 10) {
        // The exponent no longer fits 32 bits.
        if (!digits.all_zero() && !negative_exponent) {
          return std::unexpected(error(SyntaxCode::number_out_of_range));
        }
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
    if (significand <= kMinMagnitude) {
      auto value = significand == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                : -static_cast<std::int64_t>(significand);
      return Number{Number::Kind::signed_int, 0, value, 0.0};
    }
    return Number{Number::Kind::floating, 0, 0, -static_cast<double>(significand)};
  }

  double value;
  std::int64_t e = significand_exponent + exponent;
  if (significand_exact && significand <= (std::uint64_t{1} << 53) && e >= -22 && e <= 22) {
    value = static_cast<double>(significand);
    value = e >= 0 ? value * kExactPowersOfTen[static_cast<std::size_t>(e)]
                   : value / kExactPowersOfTen[static_cast<std::size_t>(-e)];
  } else {
    value = digits.to_double(exponent);
    if (std::isinf(value)) return std::unexpected(error(SyntaxCode::number_out_of_range));
  }
  return Number{Number::Kind::floating, 0, 0, negative ? -value : value};
}

// A short string that ends in the chunk with neither escape nor non-ASCII byte, as keys and most
// short values are: its length, with the reader past its closing quote (a quote is no line
// feed, so only cur_ moves); or -1 with nothing consumed.
std::ptrdiff_t Reader::short_ascii_string() {
  constexpr std::ptrdiff_t kShort = 64;
  const unsigned char* const limit = end_ - cur_ > kShort ? cur_ + kShort : end_;
  unsigned high = 0;
  const unsigned char* run_end = scan_string_run(cur_, limit, high);
  if (run_end == limit || *run_end != '"' || high != 0) return -1;
  const std::ptrdiff_t length = run_end - cur_;
  cur_ = run_end + 1;
  return length;
}

ReadStatus Reader::string(std::string& out) {
  const unsigned char* const begin = cur_;
  if (const std::ptrdiff_t length = short_ascii_string(); length >= 0) {
    out.assign(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(length));
    return {};
  }
  out.clear();
  std::size_t check_from = kAllAscii;
  OSTREL_TRY(string_bytes<StringMode::keep>(&out, check_from));
  if (check_from != kAllAscii && !is_valid_utf8(std::string_view(out).substr(check_from)))
      [[unlikely]] {
    return std::unexpected(error(SyntaxCode::invalid_unicode_code_point));
  }
  return {};
}

ReadStatus Reader::check_string(std::string& scratch) {
  if (short_ascii_string() >= 0) return {};
  scratch.clear();
  std::size_t check_from = kAllAscii;
  OSTREL_TRY(string_bytes<StringMode::check>(&scratch, check_from));
  if (check_from != kAllAscii && !is_valid_utf8(scratch)) [[unlikely]] {
    return std::unexpected(error(SyntaxCode::invalid_unicode_code_point));
  }
  return {};
}

// Reads string content up to and including the closing quote. In keep mode every decoded byte is
// appended to out, and check_from becomes the offset of the first run or escape that holds a
// non-ASCII byte (the bytes before it are ASCII, so the UTF-8 check can start there). In check
// mode only the bytes from that run or escape on are appended, and check_from becomes 0. In skip
// mode nothing is appended or noted.
template <Reader::StringMode Mode>
ReadStatus Reader::string_bytes(std::string* out, std::size_t& check_from) {
  for (;;) {
    if (cur_ == end_ && !refill()) {
      return std::unexpected(end_error(SyntaxCode::eof_while_parsing_string));
    }
    if constexpr (Mode == StringMode::skip) {
      for (;;) {
        unsigned high = 0;
        cur_ = scan_string_run(cur_, end_, high);
        std::uint32_t cp;
        int length = 0;
        if (end_ - cur_ < 12 || *cur_ != '\\' || (length = escape_in_chunk(cur_, cp)) == 0) break;
        cur_ += length;
      }
    } else {
      decode_in_chunk<Mode>(*out, check_from);
    }
    if (cur_ == end_) continue;
    int c = next();
    if (c == '"') return {};
    if (c == '\\') {
      OSTREL_TRY(escape<Mode>(out, check_from));
    } else {
      return std::unexpected(error(SyntaxCode::control_character_in_string));
    }
  }
}

// A well-formed escape at p (the backslash), with at least 12 bytes of the chunk from p on:
// its character in cp and its length in bytes, as escape() decodes it byte by byte. Anything
// else, an error included, gives 0, for escape() to deal with. None of the bytes of a
// well-formed escape is a line feed, so passing over them needs no position bookkeeping.
[[gnu::always_inline]] inline int Reader::escape_in_chunk(const unsigned char* p,
                                                          std::uint32_t& cp) {
  static constexpr std::array<char, 256> kPlain = [] {
    std::array<char, 256> t{};
    t['"'] = '"';
    t['\\'] = '\\';
    t['/'] = '/';
    t['b'] = '\b';
    t['f'] = '\f';
    t['n'] = '\n';
    t['r'] = '\r';
    t['t'] = '\t';
    return t;
  }();
  if (char plain = kPlain[p[1]]; plain != 0) {
    cp = static_cast<unsigned char>(plain);
    return 2;
  }
  if (p[1] != 'u') return 0;
  // The value of four hexadecimal digits, or -1: a byte that is no digit has all bits set.
  static constexpr std::array<std::int32_t, 256> kHexValue = [] {
    std::array<std::int32_t, 256> t{};
    for (int c = 0; c < 256; ++c)
      t[static_cast<std::size_t>(c)] = hex_value(c);
    return t;
  }();
  auto hex4 = [](const unsigned char* h) -> std::int32_t {
    const std::int32_t a = kHexValue[h[0]], b = kHexValue[h[1]], c = kHexValue[h[2]],
                       d = kHexValue[h[3]];
    if ((a | b | c | d) < 0) return -1;
    return a << 12 | b << 8 | c << 4 | d;
  };
  std::int32_t unit = hex4(p + 2);
  if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return 0;
  cp = static_cast<std::uint32_t>(unit);
  if (cp < 0xD800 || cp > 0xDBFF) return 6;
  if (p[6] != '\\' || p[7] != 'u') return 0;
  std::int32_t second = hex4(p + 8);
  if (second < 0xDC00 || second > 0xDFFF) return 0;
  cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(second) - 0xDC00);
  return 12;
}

// Decodes string content from cur_ straight into out, over plain runs and well-formed escapes,
// and stops at the end of the chunk, at a quote, a control byte, or an escape that escape()
// must read byte by byte (one near the end of the chunk, or a wrong one). The decoded text is
// never longer than the bytes read, so out is grown once by what is left of the chunk. The
// bookkeeping of check_from is that of string_bytes.
template <Reader::StringMode Mode>
void Reader::decode_in_chunk(std::string& out, std::size_t& check_from) {
  const std::size_t old_size = out.size();
  out.resize_and_overwrite(
      old_size + static_cast<std::size_t>(end_ - cur_), [&](char* buf, std::size_t) noexcept {
        char* dst = buf + old_size;
        for (;;) {
          unsigned high = 0;
          const unsigned char* run_end = scan_string_run(cur_, end_, high);
          if (high != 0 && check_from == kAllAscii) {
            check_from = Mode == StringMode::keep ? static_cast<std::size_t>(dst - buf) : 0;
          }
          if (Mode == StringMode::keep || check_from != kAllAscii) {
            const auto run = static_cast<std::size_t>(run_end - cur_);
            if (run <= 16 && end_ - cur_ >= 16) {
              // A short run: 16 bytes copied at once. The room left at dst is at least what is
              // left of the chunk, and the bytes past the run are overwritten or cut off.
              std::memcpy(dst, cur_, 16);
            } else {
              std::memcpy(dst, cur_, run);
            }
            dst += run;
          }
          cur_ = run_end;
          std::uint32_t cp;
          int length = 0;
          if (end_ - cur_ < 12 || *cur_ != '\\' || (length = escape_in_chunk(cur_, cp)) == 0) {
            break;
          }
          if (cp >= 0x80 && check_from == kAllAscii) {
            check_from = Mode == StringMode::keep ? static_cast<std::size_t>(dst - buf) : 0;
          }
          if (Mode == StringMode::keep || check_from != kAllAscii) dst = put_utf8(dst, cp);
          cur_ += length;
        }
        return static_cast<std::size_t>(dst - buf);
      });
}

template <Reader::StringMode Mode>
ReadStatus Reader::escape(std::string* out, std::size_t& check_from) {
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
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
      }
      if constexpr (Mode != StringMode::skip) {
        if (cp >= 0x80 && check_from == kAllAscii) {
          check_from = Mode == StringMode::keep ? out->size() : 0;
        }
        if (Mode == StringMode::keep || check_from != kAllAscii) append_utf8(*out, cp);
      }
      return {};
    }
    default:
      return std::unexpected(error(SyntaxCode::invalid_escape));
  }
  if constexpr (Mode != StringMode::skip) {
    if (Mode == StringMode::keep || check_from != kAllAscii) out->push_back(plain);
  }
  return {};
}

ReadStatus Reader::skip_string() {
  std::size_t unused = kAllAscii;
  return string_bytes<StringMode::skip>(nullptr, unused);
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

ReadStatus Reader::skip_value() {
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
        OSTREL_TRY(skip_string());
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
        just_opened = false;
        continue;
      }
      if (!just_opened) {
        if (c != ',') {
          return std::unexpected(error(open == '[' ? SyntaxCode::expected_list_comma_or_end
                                                   : SyntaxCode::expected_object_comma_or_end));
        }
        consume();
      }
      break;
    }
    if (stack_.back() == '{') {
      c = peek_significant();
      if (c == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_object));
      if (c != '"') return std::unexpected(error(SyntaxCode::key_must_be_a_string));
      consume();
      OSTREL_TRY(skip_string());
      OSTREL_TRY(colon());
    }
  }
}

ReadStatus Reader::finish() {
  int c = peek_significant();
  if (c == kEnd) {
    if (io_error_ != 0) return std::unexpected(ReadError::io(io_error_));
    return {};
  }
  return std::unexpected(error(SyntaxCode::trailing_characters));
}

}  // namespace ostrel::json
