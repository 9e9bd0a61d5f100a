#include "json/block_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include <fast_float/fast_float.h>

#include "json/block_scan.hpp"
#include "json/cpu.hpp"
#include "json/string_scan.hpp"
#include "json/utf8.hpp"

namespace ostrel::json {

namespace {

// The line feeds of a block, counted by the processor's own instruction where it has one: without
// a target for it the compiler calls a library routine, a dozen instructions longer.
#if defined(OSTREL_HAVE_AVX2)
__attribute__((target("popcnt"))) std::uint64_t count_ones_popcnt(std::uint64_t bits) {
  return static_cast<std::uint64_t>(std::popcount(bits));
}
#endif

std::uint64_t count_ones(std::uint64_t bits) {
#if defined(OSTREL_HAVE_AVX2)
  if (kHasPopcnt) return count_ones_popcnt(bits);
#endif
  return static_cast<std::uint64_t>(std::popcount(bits));
}

constexpr bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

constexpr std::array<std::int8_t, 256> kHex = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  for (int c = 0; c < 10; ++c)
    t[static_cast<std::size_t>('0' + c)] = static_cast<std::int8_t>(c);
  for (int c = 0; c < 6; ++c) {
    t[static_cast<std::size_t>('a' + c)] = static_cast<std::int8_t>(10 + c);
    t[static_cast<std::size_t>('A' + c)] = static_cast<std::int8_t>(10 + c);
  }
  return t;
}();

// Four hexadecimal digits at p, or -1.
std::int32_t hex4(const unsigned char* p) {
  const std::int32_t a = kHex[p[0]], b = kHex[p[1]], c = kHex[p[2]], d = kHex[p[3]];
  if ((a | b | c | d) < 0) return -1;
  return a << 12 | b << 8 | c << 4 | d;
}

// The length of the well-formed escape at p (its backslash), of which the bytes up to end are
// known: a known letter, or four hexadecimal digits that are no lone surrogate; 0 for anything
// else. No byte of a well-formed escape is an unescaped quote, so the escape ends before the
// string does.
int escape_length(const unsigned char* p, const unsigned char* end) {
  if (end - p < 2) return 0;
  switch (p[1]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return 2;
    case 'u':
      break;
    default:
      return 0;
  }
  if (end - p < 6) return 0;
  const std::int32_t unit = hex4(p + 2);
  if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return 0;
  if (unit < 0xD800 || unit > 0xDBFF) return 6;
  if (end - p < 12 || p[6] != '\\' || p[7] != 'u') return 0;
  const std::int32_t second = hex4(p + 8);
  return second < 0xDC00 || second > 0xDFFF ? 0 : 12;
}

// What the walk over a string found in it.
struct StringBits {
  std::uint64_t high = 0;
  std::uint64_t control = 0;
  bool escaped = false;
  bool bad_escape = false;
  std::size_t escape_end = 0;  // where the last escape checked ends
};

}  // namespace

// The second step: the walk over the positions of the first, block by block, with no index kept.
class BlockWalker {
 public:
  BlockWalker(DocumentBuilder& builder, std::span<const unsigned char> bytes, std::uint64_t origin,
              unsigned nesting_left, MoreBytes* more = nullptr)
      : b_(builder),
        data_(bytes.data()),
        size_(bytes.size()),
        origin_(origin),
        nesting_left_(nesting_left),
        more_(more) {}

  // The next position, false at the end of the bytes.
  bool next(std::size_t& pos) {
    while (bits_ == 0) {
      if (!advance()) return false;
    }
    pos = last_ = base_ + static_cast<std::size_t>(std::countr_zero(bits_));
    bits_ &= bits_ - 1;
    return true;
  }
  // The last position taken.
  [[nodiscard]] std::size_t last() const { return last_; }

  template <bool Keep>
  bool value(std::size_t pos, Value& out, unsigned depth);
  template <bool Keep>
  bool container(std::size_t pos, Value& out, unsigned depth);

  // The line feeds before end (the byte after the last position taken), and the last of them.
  void lines_before(std::size_t end, BlockRead& read) const {
    const std::size_t in_block = end - base_;
    const std::uint64_t below =
        in_block >= blocks::kBlock ? ~std::uint64_t{0} : (std::uint64_t{1} << in_block) - 1;
    const std::uint64_t here = block_.line_feed & below;
    read.line_feeds = line_feeds_before_ + count_ones(here);
    read.last_line_feed =
        here != 0 ? base_ + 63 - static_cast<std::size_t>(std::countl_zero(here)) : last_line_feed_;
  }

  [[nodiscard]] bool truncated() const { return truncated_; }
  [[nodiscard]] std::size_t size() const { return size_; }

 private:
  bool advance() {
    if (started_) leave_block();
    started_ = true;
    // A block is classified whole: the last bytes are padded only at the end of the input.
    while (size_ - std::min(base_, size_) < blocks::kBlock && more_ != nullptr) {
      std::span<const unsigned char> bytes(data_, size_);
      const bool came = more_->more(bytes);
      data_ = bytes.data();
      size_ = bytes.size();
      if (!came) more_ = nullptr;
    }
    if (base_ >= size_) {
      truncated_ = true;
      return false;
    }
    blocks::ByteMasks masks;
    if (size_ - base_ >= blocks::kBlock) {
      blocks::classify(data_ + base_, masks);
    } else {
      // The last bytes, followed by spaces.
      unsigned char last[blocks::kBlock];
      std::memset(last, ' ', sizeof last);
      std::memcpy(last, data_ + base_, size_ - base_);
      blocks::classify(last, masks);
    }
    blocks::find_strings(masks, carry_, block_);
    bits_ = block_.walk;
    return true;
  }

  // The closing quote of the string opened at open (the position just taken), and the bits of
  // what lies between.
  bool string_close(std::size_t open, std::size_t& close, StringBits& s) {
    const std::size_t at = open - base_;
    std::uint64_t from = at == 63 ? 0 : ~std::uint64_t{0} << (at + 1);
    for (;;) {
      if (bits_ != 0) {
        const int c = std::countr_zero(bits_);
        take(s, from & ((std::uint64_t{1} << c) - 1));
        bits_ &= bits_ - 1;
        close = last_ = base_ + static_cast<std::size_t>(c);
        return true;
      }
      take(s, from);
      from = ~std::uint64_t{0};
      skip_plain_blocks(s);
      if (!advance()) return false;
    }
  }
  // Inside a long string, the whole blocks that follow the current one and hold no quote,
  // backslash or control byte are passed over by the string scan alone, which is cheaper than
  // classifying them. The current block has no positions left.
  void skip_plain_blocks(StringBits& s) {
    if (carry_.escaped != 0 || carry_.in_string == 0) return;
    while (size_ - base_ >= 2 * blocks::kBlock) {
      const unsigned char* next = data_ + base_ + blocks::kBlock;
      unsigned high = 0;
      if (scan::scan_plain(next, next + blocks::kBlock, high) != next + blocks::kBlock) return;
      s.high |= high;
      leave_block();
      block_ = blocks::Block{};  // what the block holds that the walk needs: nothing
    }
  }
  // Counts the current block's line feeds and moves to the next block.
  void leave_block() {
    if (block_.line_feed != 0) {
      line_feeds_before_ += count_ones(block_.line_feed);
      last_line_feed_ = base_ + 63 - static_cast<std::size_t>(std::countl_zero(block_.line_feed));
    }
    base_ += blocks::kBlock;
  }
  // The bits of the current block in range, and its escapes checked.
  void take(StringBits& s, std::uint64_t range) const {
    s.high |= block_.high & range;
    s.control |= block_.control & range;
    for (std::uint64_t escapes = block_.backslash & range; escapes != 0; escapes &= escapes - 1) {
      const std::size_t at = base_ + static_cast<std::size_t>(std::countr_zero(escapes));
      if (at < s.escape_end) continue;  // a backslash escaped by the one before
      s.escaped = true;
      const int length = escape_length(data_ + at, data_ + size_);
      s.bad_escape |= length == 0;
      s.escape_end = at + static_cast<std::size_t>(length);
    }
  }

  bool string(std::size_t pos, Value& out);
  bool number(std::size_t pos, Value& out) const;
  bool literal(std::size_t pos, Value& out) const;
  // Whether a number or literal may end before the byte at end.
  [[nodiscard]] bool ends_scalar(std::size_t end) const;

  DocumentBuilder& b_;
  const unsigned char* data_;
  std::size_t size_;
  std::uint64_t origin_;
  unsigned nesting_left_;
  MoreBytes* more_;
  std::size_t base_ = 0;  // the offset of the current block in the bytes
  std::size_t last_ = 0;
  bool started_ = false;
  bool truncated_ = false;
  std::uint64_t bits_ = 0;  // positions of the current block not taken yet
  blocks::Block block_;
  blocks::Carry carry_;
  std::uint64_t line_feeds_before_ = 0;  // in the blocks before the current one
  std::size_t last_line_feed_ = 0;
};

bool BlockWalker::ends_scalar(std::size_t end) const {
  if (end >= size_) return false;  // it may go on past the bytes given
  switch (data_[end]) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case ',':
    case ':':
    case ']':
    case '}':
    case '[':
    case '{':
      return true;
    default:
      return false;
  }
}

bool BlockWalker::string(std::size_t pos, Value& out) {
  std::size_t close = 0;
  StringBits s;
  if (!string_close(pos, close, s) || s.control != 0 || s.bad_escape) return false;
  const unsigned char* inside = data_ + pos + 1;
  if (s.high != 0 && !utf8::is_valid({reinterpret_cast<const char*>(inside), close - pos - 1})) {
    return false;
  }
  out = Value{Value::Kind::string, b_.kept(static_cast<std::size_t>(origin_ + pos)),
              close + 1 - pos, s.escaped ? Value::kEscaped : std::uint8_t{0}};
  return true;
}

// The kind of a number as the reader tells it. A magnitude that may be out of range is converted
// to tell; an exponent of more than five digits is left to the byte-at-a-time reader.
bool BlockWalker::number(std::size_t pos, Value& out) const {
  constexpr std::int64_t kMaxDecimalExponent = 308;
  const unsigned char* const end = data_ + size_;
  const unsigned char* p = data_ + pos;
  const bool negative = *p == '-';
  if (negative) ++p;
  const unsigned char* const digits = p;
  if (p == end || !is_digit(*p)) return false;
  if (*p == '0') {
    ++p;
  } else {
    while (p != end && is_digit(*p))
      ++p;
  }
  const auto integer_digits = static_cast<std::int64_t>(p - digits);
  bool is_integer = true;
  if (p != end && *p == '.') {
    is_integer = false;
    ++p;
    if (p == end || !is_digit(*p)) return false;
    while (p != end && is_digit(*p))
      ++p;
  }
  std::int64_t exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    is_integer = false;
    ++p;
    const bool negative_exponent = p != end && *p == '-';
    if (p != end && (*p == '+' || *p == '-')) ++p;
    const unsigned char* const exponent_digits = p;
    while (p != end && is_digit(*p) && p - exponent_digits < 5)
      exponent = exponent * 10 + (*p++ - '0');
    if (p == exponent_digits) return false;
    if (negative_exponent) exponent = -exponent;
  }
  const auto size = static_cast<std::size_t>(p - (data_ + pos));
  if (!ends_scalar(pos + size)) return false;
  Number::Kind kind = Number::Kind::floating;
  if (integer_digits + exponent > kMaxDecimalExponent) {
    // Possibly out of range: the correctly rounded value tells, as it does for the reader.
    double value = 0.0;
    const auto* first = reinterpret_cast<const char*>(digits);
    const auto* last = reinterpret_cast<const char*>(p);
    auto [ptr, ec] = fast_float::from_chars(first, last, value);
    if (ptr != last || std::isinf(value)) return false;
    is_integer = false;
  }
  if (is_integer) kind = integer_kind(digits, integer_digits, negative);
  out = Value{Value::Kind::number, b_.kept(static_cast<std::size_t>(origin_ + pos)), size,
              static_cast<std::uint8_t>(kind)};
  return true;
}

bool BlockWalker::literal(std::size_t pos, Value& out) const {
  const auto is = [&](std::string_view word) {
    return size_ - pos >= word.size() && std::memcmp(data_ + pos, word.data(), word.size()) == 0 &&
           ends_scalar(pos + word.size());
  };
  switch (data_[pos]) {
    case 'n':
      out = Value{Value::Kind::null, 0, 0};
      return is("null");
    case 't':
      out = Value{Value::Kind::yes, 0, 0};
      return is("true");
    default:
      out = Value{Value::Kind::no, 0, 0};
      return is("false");
  }
}

template <bool Keep>
bool BlockWalker::value(std::size_t pos, Value& out, unsigned depth) {
  switch (data_[pos]) {
    case '"':
      return string(pos, out);
    case '[':
    case '{':
      return container<Keep>(pos, out, depth);
    case 'n':
    case 't':
    case 'f':
      return literal(pos, out);
    default:
      return number(pos, out);
  }
}

// An array or object at pos, its closing bracket the last position taken.
template <bool Keep>
bool BlockWalker::container(std::size_t pos, Value& out, unsigned depth) {
  if (depth + 1 >= nesting_left_) return false;  // the reader decides at the limit
  const bool is_object = data_[pos] == '{';
  const char close = is_object ? '}' : ']';
  const std::size_t base = is_object ? b_.member_stack_.size() : b_.element_stack_.size();
  std::size_t at = 0;
  if (!next(at)) return false;
  if (data_[at] != close) {
    for (;;) {
      Member m;
      if (is_object) {
        if (data_[at] != '"' || !string(at, m.key) || !next(at) || data_[at] != ':' || !next(at)) {
          return false;
        }
        if constexpr (Keep) m.key = b_.stored(m.key);
      }
      if (!value<Keep>(at, m.value, depth + 1)) return false;
      if constexpr (Keep) {
        if (is_object) {
          b_.member_stack_.push_back(m);
        } else {
          b_.element_stack_.push_back(m.value);
        }
      }
      if (!next(at)) return false;
      if (data_[at] == close) break;
      if (data_[at] != ',' || !next(at)) return false;
    }
  }
  if constexpr (Keep) {
    out = is_object ? b_.close_object(base) : b_.close_array(base);
  } else {
    out = Value{};
  }
  return true;
}

// Gives back what a walk that gave up added to the builder.
class BlockUndo {
 public:
  explicit BlockUndo(DocumentBuilder& builder)
      : b_(builder),
        mark_(builder.mark()),
        elements_(builder.element_stack_.size()),
        members_(builder.member_stack_.size()) {}
  void operator()() const {
    b_.truncate(mark_);
    b_.element_stack_.resize(elements_);
    b_.member_stack_.resize(members_);
  }

 private:
  DocumentBuilder& b_;
  DocumentBuilder::Mark mark_;
  std::size_t elements_;
  std::size_t members_;
};

template <bool Keep>
std::expected<BlockRead, std::size_t> read_block_value(DocumentBuilder& builder,
                                                       std::span<const unsigned char> bytes,
                                                       std::uint64_t origin, unsigned nesting_left,
                                                       MoreBytes* more) {
  const BlockUndo undo(builder);
  BlockWalker walk(builder, bytes, origin, nesting_left, more);
  std::size_t at = 0;
  BlockRead read;
  if (bytes.empty() || (bytes[0] != '[' && bytes[0] != '{') || !walk.next(at) ||
      !walk.container<Keep>(0, read.value, 0)) {
    undo();
    return std::unexpected(walk.truncated() ? walk.size() : walk.last() + 1);
  }
  read.size = walk.last() + 1;
  walk.lines_before(read.size, read);
  return read;
}

template std::expected<BlockRead, std::size_t> read_block_value<true>(
    DocumentBuilder&, std::span<const unsigned char>, std::uint64_t, unsigned, MoreBytes*);
template std::expected<BlockRead, std::size_t> read_block_value<false>(
    DocumentBuilder&, std::span<const unsigned char>, std::uint64_t, unsigned, MoreBytes*);

std::optional<Value> read_block_document(DocumentBuilder& builder, std::string_view input) {
  const auto bytes = std::span(reinterpret_cast<const unsigned char*>(input.data()), input.size());
  // The root's first byte, after leading whitespace.
  std::size_t first = 0;
  while (first < bytes.size() && (bytes[first] == ' ' || bytes[first] == '\n' ||
                                  bytes[first] == '\r' || bytes[first] == '\t')) {
    ++first;
  }
  const BlockUndo undo(builder);
  BlockWalker walk(builder, bytes.subspan(first), first, Reader::kNestingBudget);
  std::size_t at = 0;
  Value root;
  if (first == bytes.size() || (bytes[first] != '[' && bytes[first] != '{') || !walk.next(at) ||
      !walk.container<true>(0, root, 0) || walk.next(at)) {
    undo();
    return std::nullopt;
  }
  return root;
}

}  // namespace ostrel::json
