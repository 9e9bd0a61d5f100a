// The JSON reader: one forward pass over a byte source with one byte of look-ahead, line and
// column bookkeeping, and the tokens that the document builder and the notebook records ask for.
// Knows JSON, nothing of notebooks. The structure is in reader.cpp, numbers in
// reader_number.cpp, strings in reader_string.cpp.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "json/read_error.hpp"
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

// The kind of an integer whose count digits start at digits (after any minus sign): its value is
// computed only when it has 19 or 20 digits, to tell whether it fits 64 bits.
inline Number::Kind integer_kind(const unsigned char* digits, std::int64_t count, bool negative) {
  constexpr int kAlwaysFits = 19;  // below 10^18 * 10: fits both 64-bit kinds
  std::uint64_t magnitude = 0;
  bool fits = count < kAlwaysFits;
  if (!fits && count <= 20) {
    fits = true;
    for (const unsigned char* d = digits; d != digits + count && fits; ++d) {
      fits = !__builtin_mul_overflow(magnitude, 10U, &magnitude) &&
             !__builtin_add_overflow(magnitude, static_cast<unsigned>(*d - '0'), &magnitude);
    }
  }
  constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
  if (fits && !negative) return Number::Kind::unsigned_int;
  if (fits && negative && (count < kAlwaysFits || magnitude <= kMinMagnitude)) {
    return Number::Kind::signed_int;
  }
  return Number::Kind::floating;
}

// What a value is, told by its first byte.
enum class ValueStart : std::uint8_t { null, true_, false_, string, array, object, number, none };

constexpr ValueStart value_start(int c) {
  switch (c) {
    case 'n':
      return ValueStart::null;
    case 't':
      return ValueStart::true_;
    case 'f':
      return ValueStart::false_;
    case '"':
      return ValueStart::string;
    case '[':
      return ValueStart::array;
    case '{':
      return ValueStart::object;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return ValueStart::number;
    default:
      return ValueStart::none;
  }
}

class Reader {
 public:
  static constexpr int kEnd = -1;  // no byte: the input has ended (or a read failed)
  static constexpr std::uint8_t kNestingBudget = 128;

  explicit Reader(sys::ByteSource& source) : source_(source) {}
  Reader(const Reader&) = delete;

  // From now on, a surrogate escape that is not half of a pair (`"\ud800"`) is let through, as
  // the notebook application reads and writes it, rather than refused; it decodes to the three
  // bytes that UTF-8's pattern gives the code unit. Only for a source that gives its whole input
  // as one chunk (a high surrogate at the end of a chunk is taken as lone).
  void let_lone_surrogates_through() { lone_surrogates_ = true; }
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

  // One nesting level, held while an array or object is read and given back when it ends.
  class [[nodiscard]] Level {
   public:
    explicit Level(std::uint8_t& budget) : budget_(&budget) {}
    Level(Level&& other) noexcept : budget_(std::exchange(other.budget_, nullptr)) {}
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
    Level& operator=(Level&&) = delete;
    ~Level() {
      if (budget_ != nullptr) ++*budget_;
    }

   private:
    std::uint8_t* budget_;
  };
  // Takes a level before an array or object is read (the opening bracket looked at); fails when
  // the values are nested too deeply.
  ReadResult<Level> enter() {
    if (--nesting_ == 0) [[unlikely]]
      return std::unexpected(error(SyntaxCode::recursion_limit_exceeded));
    return Level(nesting_);
  }

  // An array from its looked-at opening bracket: each element read by element(), then the
  // end-of-array check, which runs even after an element failed (it can decide the error).
  template <typename Element>
  ReadStatus array(Element element) {
    auto level = enter();
    if (!level) return std::unexpected(std::move(level.error()));
    consume();
    ReadStatus v;
    for (bool first = true;;) {
      auto more = next_element(first);
      if (!more) {
        v = std::unexpected(std::move(more.error()));
        break;
      }
      if (!*more) break;
      if (v = element(); !v) break;
    }
    auto end = end_array();
    if (v && !end) v = std::move(end);
    return v;
  }

  // Array walk: true when an element starts, false when the closing bracket is next.
  ReadResult<bool> next_element(bool& first);
  ReadStatus end_array();

  // Object walk: true with the decoded key in key, false when the closing brace is next.
  ReadResult<bool> next_key(bool& first, std::string& key);
  // The same up to the key's opening quote, which it consumes: the key is read by the caller.
  ReadResult<bool> next_key_start(bool& first);
  // The offset in the whole input of the opening quote of the key next_key last read.
  [[nodiscard]] std::uint64_t key_offset() const { return key_offset_; }
  ReadStatus colon();
  ReadStatus end_object();

  // null, true or false from its looked-at first letter.
  ReadStatus literal(ValueStart which);
  // A whole number, from a looked-at minus sign or digit; the byte that ended it stays looked at.
  ReadResult<Number> number();
  // The same checks and errors, giving only the number's kind: cheaper where no conversion is
  // needed to tell whether the number is in range.
  ReadResult<Number::Kind> number_kind();
  // A string after its opening quote: decoded into out, checked to be UTF-8.
  ReadStatus string(std::string& out);
  // The same checks with the same errors, keeping nothing: scratch is left with unspecified
  // content.
  ReadStatus check_string(std::string& scratch);
  // A string after its opening quote, checked by the same rules as string() but the UTF-8 one,
  // which is left to the caller (the reader keeps none of its bytes), and kept nowhere.
  struct StringTraits {
    bool escaped = false;    // it holds an escape
    bool non_ascii = false;  // a byte of its text is beyond ASCII
  };
  ReadResult<StringTraits> string_traits();
  // One whole value of any kind, kept nowhere, at any depth.
  ReadStatus skip_value();
  // After the document: only whitespace may follow.
  ReadStatus finish();

  // Offset in the whole input of the next byte not consumed (the looked-at one, if any): with an
  // input held in memory, the exact text of a value read is the bytes between two offsets.
  [[nodiscard]] std::uint64_t input_offset() const { return offset(); }

  // The bytes of the current chunk from the next byte not consumed on were moved down by count
  // (the chunk's earlier bytes are gone): the reader goes on from their new place.
  void chunk_moved_down(std::size_t count) {
    const std::uint64_t at = offset();
    cur_ -= count;
    end_ -= count;
    begin_ = cur_;
    chunk_offset_ = at;
  }

  // The bytes of the current chunk from the next byte not consumed on.
  [[nodiscard]] std::span<const unsigned char> chunk_rest() const {
    return {cur_, static_cast<std::size_t>(end_ - cur_)};
  }
  // Reads the next chunk of source, which must be the retaining source this reader reads: it keeps
  // the chunk right after the current one, and the current chunk grows by it (from the next byte
  // not consumed on, which stays where it is in the input). False at the end of the input or on a
  // read error, which is then met as at a refill.
  bool extend(sys::RetainingSource& source);
  // The nesting levels that may still be entered, plus one.
  [[nodiscard]] unsigned nesting_left() const { return nesting_; }
  // Passes over the next count bytes of the chunk, read elsewhere and found well-formed: among
  // them are line_feeds line feeds, the last at last_line_feed from the next byte not consumed.
  void skip_read(std::size_t count, std::uint64_t line_feeds, std::size_t last_line_feed) {
    if (line_feeds != 0) {
      line_ += line_feeds;
      line_start_ = offset() + last_line_feed + 1;
    }
    cur_ += count;
    peeked_ = false;
  }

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

  ReadStatus literal_rest(std::string_view rest);

  bool number_in_chunk(Number& out);
  [[gnu::noinline]] ReadResult<Number::Kind> whole_number_kind();
  [[gnu::noinline]] ReadResult<Number> number_bytewise();
  struct Exponent {
    std::int64_t value = 0;
    // Beyond 32 bits, and negative or on digits all zero: the value is zero.
    bool vanishes = false;
  };
  ReadResult<Exponent> exponent_bytewise(bool zero_digits);

  enum class StringMode : std::uint8_t { keep, check, skip };
  // Where the UTF-8 check of a string starts, and which decoded bytes are appended. In keep mode
  // every byte is appended, and the check starts at the first run or escape that holds a non-ASCII
  // byte (the bytes before it are ASCII). In check mode only the bytes from that run or escape on
  // are appended, and the check covers all of them. In skip mode nothing is appended or noted.
  template <StringMode Mode>
  class CheckStart {
   public:
    // A run or escape with a non-ASCII byte, decoded at offset at of the output.
    void non_ascii_at(std::size_t at) {
      if (Mode != StringMode::skip && from_ == kAllAscii) from_ = Mode == StringMode::keep ? at : 0;
    }
    [[nodiscard]] bool appends() const {
      return Mode == StringMode::keep || (Mode == StringMode::check && from_ != kAllAscii);
    }
    [[nodiscard]] bool all_ascii() const { return from_ == kAllAscii; }
    [[nodiscard]] std::size_t from() const { return from_; }

   private:
    static constexpr std::size_t kAllAscii = static_cast<std::size_t>(-1);
    std::size_t from_ = kAllAscii;
  };
  template <StringMode Mode>
  ReadStatus string_bytes(std::string* out, CheckStart<Mode>& check);
  template <StringMode Mode>
  ReadStatus escape(std::string* out, CheckStart<Mode>& check);
  static int escape_in_chunk(const unsigned char* p, std::uint32_t& cp);
  // Whether the chunk goes on with an escape of a low surrogate.
  [[nodiscard]] bool low_surrogate_next() const;
  template <StringMode Mode>
  void decode_in_chunk(std::string& out, CheckStart<Mode>& check);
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
  bool lone_surrogates_ = false;
  int io_error_ = 0;
  std::uint8_t nesting_ = kNestingBudget;
  std::uint64_t key_offset_ = 0;
  std::string stack_;  // open brackets of a value being skipped
};

}  // namespace ostrel::json
