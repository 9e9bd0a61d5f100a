// The JSON reader: one forward pass over a byte source with one byte of look-ahead, line and
// column bookkeeping, and the tokens the notebook mapping asks for. Knows JSON, nothing of
// notebooks.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>

#include "json/read_error.hpp"
#include "json/utf8.hpp"
#include "sys/source.hpp"

namespace ostrel::json {

template <typename T>
using ReadResult = std::expected<T, ReadError>;
using ReadStatus = std::expected<void, ReadError>;

// Propagates the error of a ReadResult/ReadStatus expression out of the enclosing function.
#define OSTREL_TRY(expr)                                                  \
  do {                                                                    \
    if (auto ostrel_try_result = (expr); !ostrel_try_result) [[unlikely]] \
      return std::unexpected(std::move(ostrel_try_result.error()));       \
  } while (false)

// A number as the reader hands it over: unsigned for integers without a minus sign that fit 64
// bits, signed for those with a minus sign whose magnitude fits (so "-0" is signed zero), and a
// finite double for everything else.
struct Number {
  enum class Kind : std::uint8_t { unsigned_int, signed_int, floating };
  Kind kind = Kind::unsigned_int;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0.0;
};

class Reader {
 public:
  static constexpr int kEnd = -1;  // no byte: the input has ended (or a read failed)
  static constexpr std::uint8_t kNestingBudget = 128;

  explicit Reader(sys::ByteSource& source) : source_(source) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Skips whitespace and returns the next byte, left in the look-ahead slot; kEnd at the end.
  int peek_significant() {
    for (;;) {
      if (cur_ == end_ && !refill()) return kEnd;
      unsigned char c = *cur_;
      if (c > ' ' || (c != ' ' && c != '\t' && c != '\r' && c != '\n')) {
        peeked_ = true;  // not a line feed, so the line count is unchanged
        return c;
      }
      if (c == '\n' && !peeked_) new_line(offset());
      ++cur_;
      peeked_ = false;
      skip_spaces();
    }
  }

  // Returns the next byte, taking it into the look-ahead slot; kEnd at the end.
  int peek() {
    if (cur_ == end_ && !refill()) return kEnd;
    if (!peeked_) {
      peeked_ = true;
      if (*cur_ == '\n') new_line(offset());
    }
    return *cur_;
  }

  // Drops the byte in the look-ahead slot.
  void consume() {
    ++cur_;
    peeked_ = false;
  }

  // Takes and consumes the next byte; kEnd at the end.
  int next() {
    int c = peek();
    if (c != kEnd) consume();
    return c;
  }

  // A syntax error at the current position.
  [[nodiscard]] ReadError error(SyntaxCode code) const {
    return ReadError::syntax(code, line_, column());
  }
  // The error for meeting the end of the input: the read error that ended it, if any (without a
  // position), else the syntax error at the current position.
  [[nodiscard]] ReadError end_error(SyntaxCode code) const {
    return io_error_ != 0 ? ReadError::io(io_error_) : error(code);
  }
  // Gives a positionless error the current position.
  void fix_position(ReadError& e) const {
    if (!e.has_position()) {
      e.line = line_;
      e.column = column();
    }
  }

  // Nesting levels, taken before an array or object is read (the opening bracket looked at).
  ReadStatus enter() {
    if (--nesting_ == 0) [[unlikely]]
      return std::unexpected(error(SyntaxCode::recursion_limit_exceeded));
    return {};
  }
  void leave() { ++nesting_; }

  // Array walk: true when an element starts, false when the closing bracket is next.
  ReadResult<bool> next_element(bool& first);
  ReadStatus end_array();

  // Object walk: true with the decoded key in key, false when the closing brace is next.
  ReadResult<bool> next_key(bool& first, std::string& key);
  ReadStatus colon();
  ReadStatus end_object();

  // The letters of null, true or false after the first one (looked at and consumed).
  ReadStatus literal_rest(std::string_view rest);
  // A whole number, from a looked-at minus sign or digit; the byte that ended it stays looked at.
  ReadResult<Number> number();
  // A string after its opening quote: decoded into out, checked to be UTF-8.
  ReadStatus string(std::string& out);
  // The same checks with the same errors, keeping nothing: scratch is left with unspecified
  // content.
  ReadStatus check_string(std::string& scratch);
  // One whole value of any kind, kept nowhere, at any depth.
  ReadStatus skip_value();
  // After the document: only whitespace may follow.
  ReadStatus finish();

  [[nodiscard]] std::uint64_t line() const { return line_; }
  [[nodiscard]] std::uint64_t column() const { return offset() + (peeked_ ? 1 : 0) - line_start_; }

 private:
  [[nodiscard]] std::uint64_t offset() const {
    return chunk_offset_ + static_cast<std::uint64_t>(cur_ - begin_);
  }
  void new_line(std::uint64_t lf_offset) {
    ++line_;
    line_start_ = lf_offset + 1;
  }
  bool refill();

  // Passes over the spaces at cur_ eight at a time (the indentation after a line feed), while
  // eight bytes are left in the chunk; the loop of peek_significant takes the rest.
  void skip_spaces() {
    constexpr std::uint64_t kSpaces = 0x2020202020202020;
    while (end_ - cur_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, cur_, 8);
      if (std::uint64_t other = word ^ kSpaces; other != 0) {
        if constexpr (std::endian::native == std::endian::little) {
          cur_ += std::countr_zero(other) / 8;
        }
        return;
      }
      cur_ += 8;
    }
  }

  bool number_in_chunk(Number& out);
  [[gnu::noinline]] ReadResult<Number> number_slow();

  enum class StringMode : std::uint8_t { keep, check, skip };
  static constexpr std::size_t kAllAscii = static_cast<std::size_t>(-1);
  template <StringMode Mode>
  ReadStatus string_bytes(std::string* out, std::size_t& check_from);
  template <StringMode Mode>
  ReadStatus escape(std::string* out, std::size_t& check_from);
  static int escape_in_chunk(const unsigned char* p, std::uint32_t& cp);
  template <StringMode Mode>
  void decode_in_chunk(std::string& out, std::size_t& check_from);
  ReadStatus skip_string();
  std::ptrdiff_t short_ascii_string();
  ReadStatus skip_number();

  sys::ByteSource& source_;
  const unsigned char* begin_ = nullptr;
  const unsigned char* cur_ = nullptr;
  const unsigned char* end_ = nullptr;
  std::uint64_t chunk_offset_ = 0;  // offset of begin_ in the whole input
  std::uint64_t line_ = 1;
  std::uint64_t line_start_ = 0;  // offset of the first byte of the current line
  bool peeked_ = false;           // the byte at cur_ has been taken into the look-ahead slot
  bool ended_ = false;
  int io_error_ = 0;
  std::uint8_t nesting_ = kNestingBudget;
  std::string stack_;  // open brackets of a value being skipped
};

}  // namespace ostrel::json
