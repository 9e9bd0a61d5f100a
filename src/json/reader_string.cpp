// Strings: decoded straight from the buffer over plain runs and well-formed escapes, byte by
// byte where a chunk ends or an escape is wrong; the UTF-8 check runs once per string, from its
// first non-ASCII byte on.
#include <array>
#include <cstring>

#include "json/reader.hpp"
#include "json/string_scan.hpp"
#include "json/utf8.hpp"

namespace ostrel::json {

namespace {

constexpr int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character of each one-letter escape, after its backslash; 0 for the other bytes.
constexpr std::array<char, 256> kPlainEscape = [] {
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

}  // namespace

// A short string that ends in the chunk with neither escape nor non-ASCII byte, as keys and most
// short values are: its length, with the reader past its closing quote (a quote is no line
// feed, so only cur_ moves); or -1 with nothing consumed.
std::ptrdiff_t Reader::short_ascii_string() {
  constexpr std::ptrdiff_t kShort = 64;
  const unsigned char* const limit = end_ - cur_ > kShort ? cur_ + kShort : end_;
  unsigned high = 0;
  const unsigned char* run_end = scan::scan_plain(cur_, limit, high);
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
  CheckStart<StringMode::keep> check;
  OSTREL_TRY(string_bytes(&out, check));
  if (!check.all_ascii() && !utf8::is_valid(std::string_view(out).substr(check.from())))
      [[unlikely]] {
    return std::unexpected(error(SyntaxCode::invalid_unicode_code_point));
  }
  return {};
}

ReadStatus Reader::check_string(std::string& scratch) {
  if (short_ascii_string() >= 0) return {};
  scratch.clear();
  CheckStart<StringMode::check> check;
  OSTREL_TRY(string_bytes(&scratch, check));
  if (!check.all_ascii() && !utf8::is_valid(scratch)) [[unlikely]] {
    return std::unexpected(error(SyntaxCode::invalid_unicode_code_point));
  }
  return {};
}

// Reads string content up to and including the closing quote, appending to out as check says.
template <Reader::StringMode Mode>
ReadStatus Reader::string_bytes(std::string* out, CheckStart<Mode>& check) {
  for (;;) {
    if (cur_ == end_ && !refill()) {
      return std::unexpected(end_error(SyntaxCode::eof_while_parsing_string));
    }
    if constexpr (Mode == StringMode::skip) {
      for (;;) {
        unsigned high = 0;
        cur_ = scan::scan_plain(cur_, end_, high);
        std::uint32_t cp;
        int length = 0;
        if (end_ - cur_ < 12 || *cur_ != '\\' || (length = escape_in_chunk(cur_, cp)) == 0) break;
        cur_ += length;
      }
    } else {
      decode_in_chunk(*out, check);
    }
    if (cur_ == end_) continue;
    int c = next();
    if (c == '"') return {};
    if (c == '\\') {
      OSTREL_TRY(escape(out, check));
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
  if (char plain = kPlainEscape[p[1]]; plain != 0) {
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
// never longer than the bytes read, so out is grown once by what is left of the chunk.
template <Reader::StringMode Mode>
void Reader::decode_in_chunk(std::string& out, CheckStart<Mode>& check) {
  const std::size_t old_size = out.size();
  out.resize_and_overwrite(
      old_size + static_cast<std::size_t>(end_ - cur_), [&](char* buf, std::size_t) noexcept {
        char* dst = buf + old_size;
        for (;;) {
          unsigned high = 0;
          const unsigned char* run_end = scan::scan_plain(cur_, end_, high);
          if (high != 0) check.non_ascii_at(static_cast<std::size_t>(dst - buf));
          if (check.appends()) {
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
          if (cp >= 0x80) check.non_ascii_at(static_cast<std::size_t>(dst - buf));
          if (check.appends()) dst = utf8::encode(dst, cp);
          cur_ += length;
        }
        return static_cast<std::size_t>(dst - buf);
      });
}

bool Reader::low_surrogate_next() const {
  if (end_ - cur_ < 6 || cur_[0] != '\\' || cur_[1] != 'u') return false;
  std::uint32_t unit = 0;
  for (int i = 2; i < 6; ++i) {
    const int v = hex_value(cur_[i]);
    if (v < 0) return false;
    unit = unit << 4 | static_cast<std::uint32_t>(v);
  }
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

template <Reader::StringMode Mode>
ReadStatus Reader::escape(std::string* out, CheckStart<Mode>& check) {
  const int c = next();
  if (c == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_string));
  if (const char plain = kPlainEscape[static_cast<std::size_t>(c)]; plain != 0) {
    if constexpr (Mode != StringMode::skip) {
      if (check.appends()) out->push_back(plain);
    }
    return {};
  }
  if (c != 'u') return std::unexpected(error(SyntaxCode::invalid_escape));
  auto hex4 = [this]() -> ReadResult<std::uint32_t> {
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = next();
      if (h == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_string));
      const int v = hex_value(h);
      if (v < 0) return std::unexpected(error(SyntaxCode::invalid_escape));
      unit = unit << 4 | static_cast<std::uint32_t>(v);
    }
    return unit;
  };
  auto first = hex4();
  if (!first) return std::unexpected(std::move(first.error()));
  std::uint32_t cp = *first;
  if (lone_surrogates_ && cp >= 0xD800 && cp <= 0xDFFF && !(cp <= 0xDBFF && low_surrogate_next())) {
    // A lone one, kept as a code unit of its own.
  } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
    return std::unexpected(error(SyntaxCode::lone_leading_surrogate));
  } else if (cp >= 0xD800 && cp <= 0xDBFF) {
    for (char expected : {'\\', 'u'}) {
      const int e = next();
      if (e == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_string));
      if (e != expected) return std::unexpected(error(SyntaxCode::unexpected_end_of_hex_escape));
    }
    auto second = hex4();
    if (!second) return std::unexpected(std::move(second.error()));
    if (*second < 0xDC00 || *second > 0xDFFF) {
      return std::unexpected(error(SyntaxCode::lone_leading_surrogate));
    }
    cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
  }
  if constexpr (Mode != StringMode::skip) {
    if (cp >= 0x80) check.non_ascii_at(out->size());
    if (check.appends()) utf8::append(*out, cp);
  }
  return {};
}

ReadResult<Reader::StringTraits> Reader::string_traits() {
  StringTraits traits;
  if (short_ascii_string() >= 0) return traits;
  for (;;) {
    if (cur_ == end_ && !refill()) {
      return std::unexpected(end_error(SyntaxCode::eof_while_parsing_string));
    }
    for (;;) {
      unsigned high = 0;
      cur_ = scan::scan_plain(cur_, end_, high);
      traits.non_ascii |= high != 0;
      std::uint32_t cp;
      int length = 0;
      if (end_ - cur_ < 12 || *cur_ != '\\' || (length = escape_in_chunk(cur_, cp)) == 0) break;
      traits.escaped = true;
      cur_ += length;
    }
    if (cur_ == end_) continue;
    const int c = next();
    if (c == '"') return traits;
    if (c != '\\') return std::unexpected(error(SyntaxCode::control_character_in_string));
    traits.escaped = true;
    CheckStart<StringMode::skip> nothing;
    OSTREL_TRY(escape(nullptr, nothing));
  }
}

ReadStatus Reader::skip_string() {
  CheckStart<StringMode::skip> nothing;
  return string_bytes(nullptr, nothing);
}

}  // namespace ostrel::json
