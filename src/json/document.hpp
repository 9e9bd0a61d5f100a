// A JSON document held as one flat tape over its input, the one representation both executables
// read into. Every value is one 16-byte entry: a scalar points at its exact text in the input (a
// string's quotes included), an array at its elements and an object at its members, by index and
// count, in two flat lists that grow for the whole document (no allocation per value). Nothing is
// copied out of the input: a string is decoded only where a caller asks for its text (keys
// holding an escape excepted, whose decoded form is kept once, for sorting and lookup).
//
// Object members are sorted by decoded key (byte order, which for UTF-8 is code point order) when
// their object closes; of duplicate keys the last one stays, in the place of its key.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.hpp"
#include "sys/source.hpp"

namespace ostrel::json {

class Value {
 public:
  enum class Kind : std::uint8_t { null, yes, no, number, string, array, object };
  // flags of a string: its text holds an escape.
  static constexpr std::uint8_t kEscaped = 1;

  constexpr Value() = default;
  // number, string: the offset of the text in the input and its length; array, object: the
  // index of the first element or member and their count. flags: a string's kEscaped, a
  // number's Number::Kind.
  constexpr Value(Kind of, std::size_t at, std::size_t count, std::uint8_t bits = 0)
      : first(at), size(static_cast<std::uint32_t>(count)), kind(of), flags(bits) {
    if (count > UINT32_MAX) throw std::bad_alloc();  // a single value of 4 GiB or more
  }

  [[nodiscard]] constexpr bool is(Kind k) const { return kind == k; }
  [[nodiscard]] constexpr bool escaped() const { return (flags & kEscaped) != 0; }
  [[nodiscard]] constexpr Number::Kind number_kind() const {
    return static_cast<Number::Kind>(flags);
  }

  std::uint64_t first = 0;
  std::uint32_t size = 0;
  Kind kind = Kind::null;
  std::uint8_t flags = 0;
};
static_assert(sizeof(Value) == 16);

struct Member {
  Value key;  // a string
  Value value;
};

// How Document::read reads.
struct DocumentOptions {
  bool lone_surrogates = false;  // see Reader::let_lone_surrogates_through
  bool blocks = true;            // the block reader first (see read_block_document)
};

class Document {
 public:
  Document() = default;
  explicit Document(std::string_view input) : input_(input) {}

  // Reads a whole document (only whitespace may follow it). The document points into input,
  // which must outlive it. options.blocks false: by the byte-at-a-time reader alone, the
  // reference that the tests hold the block reader against.
  static ReadResult<Document> read(std::string_view input, DocumentOptions options = {});

  [[nodiscard]] const Value& root() const { return root_; }
  [[nodiscard]] std::span<const Value> elements(const Value& array) const {
    return {elements_.data() + array.first, array.size};
  }
  [[nodiscard]] std::span<const Member> members(const Value& object) const {
    return {members_.data() + object.first, object.size};
  }
  // The member under key in object, or null; replace its value through set_value.
  [[nodiscard]] const Member* find(const Value& object, std::string_view key) const;
  void set_value(const Member& member, Value value) {
    members_[static_cast<std::size_t>(&member - members_.data())].value = value;
  }
  // The object without its member m: the members after m move up one place (so pointers to
  // them shift too); the caller puts the returned object where the old one was.
  [[nodiscard]] Value without_member(const Value& object, const Member& m) {
    const auto at = static_cast<std::size_t>(&m - members_.data());
    std::copy(members_.begin() + static_cast<std::ptrdiff_t>(at + 1),
              members_.begin() + static_cast<std::ptrdiff_t>(object.first + object.size),
              members_.begin() + static_cast<std::ptrdiff_t>(at));
    return Value{Value::Kind::object, object.first, object.size - 1U};
  }
  // The array with only the elements for which keep is true, in their order.
  template <class Keep>
  [[nodiscard]] Value kept_elements(const Value& array, Keep keep) {
    std::size_t kept = array.first;
    for (std::size_t i = array.first; i < array.first + array.size; ++i) {
      if (keep(elements_[i])) elements_[kept++] = elements_[i];
    }
    return Value{Value::Kind::array, array.first, kept - array.first};
  }

  // A number's or string's text as written (a string's quotes included).
  [[nodiscard]] std::string_view text(const Value& scalar) const {
    return {input_.data() + scalar.first, scalar.size};
  }
  [[nodiscard]] std::string_view raw_key(const Member& m) const { return text(m.key); }
  // The decoded key.
  [[nodiscard]] std::string_view key(const Member& m) const { return decoded_view(m.key); }
  // The decoded text of a string value.
  [[nodiscard]] std::string decoded(const Value& string) const;
  // The decoded text of a string without an escape (a view into the input), or of a key.
  [[nodiscard]] std::string_view decoded_view(const Value& string) const {
    if (!string.escaped()) return {input_.data() + string.first + 1, string.size - 2U};
    return stored_key(string);
  }

  [[nodiscard]] std::string_view input() const { return input_; }
  [[nodiscard]] std::size_t input_size() const { return input_.size(); }

 private:
  friend class DocumentBuilder;

  [[nodiscard]] std::string_view stored_key(const Value& key) const;

  // A key that held an escape: where its text is in the input, and its decoded form in
  // stored_keys_.
  struct StoredKey {
    std::uint64_t text_at;
    std::uint64_t at;
    std::uint64_t size;
  };

  std::string_view input_;
  Value root_;
  std::vector<Value> elements_;
  std::vector<Member> members_;
  std::string stored_keys_;
  std::vector<StoredKey> stored_at_;  // in the order of text_at: keys are read front to back
};

// Reads values at a reader's position into a document. The reader reads the document's own
// input as one chunk, so that its offsets are offsets into that input; or it reads a retaining
// source, whose kept bytes become the document's input once the reading is done.
class DocumentBuilder {
 public:
  DocumentBuilder(Document& document, Reader& reader) : doc_(document), r_(reader) {}
  DocumentBuilder(Document& document, Reader& reader, sys::RetainingSource& retained)
      : doc_(document), r_(reader), retained_(&retained) {}

  // One value at the reader's position (the rest of the input is left unread). Not kept: checked
  // by exactly the same rules (every check, error and position), and nothing added.
  template <bool Keep = true>
  ReadResult<Value> value();

  // A string whose opening quote was just consumed (at is the offset of that quote in the whole
  // input).
  ReadResult<Value> string_from(std::size_t at);

  // An array put together by the caller: open_array(), then push() for each element (values
  // read by this builder in between may hold arrays and objects of their own), then
  // close_array() with what open_array() gave.
  [[nodiscard]] std::size_t open_array() const { return element_stack_.size(); }
  void push(const Value& element) { element_stack_.push_back(element); }
  Value close_array(std::size_t base);

  // The object at the reader's looked-at opening brace, read as value() reads it, but for the
  // value of each member: member_value(key, *this), with the decoded key, reads it at the
  // reader's position (by value() or as the caller will) and gives back what the object keeps.
  // Read by this reader alone, not the block reader.
  template <class MemberValue>
  ReadResult<Value> object_with(MemberValue member_value);

  [[nodiscard]] Reader& reader() { return r_; }

  // The document's size, and giving back everything added since: for a caller done with a part
  // of the document that nothing points into any more.
  struct Mark {
    std::size_t elements = 0;
    std::size_t members = 0;
    std::size_t stored_keys = 0;
    std::size_t stored_at = 0;
  };
  [[nodiscard]] Mark mark() const {
    return {doc_.elements_.size(), doc_.members_.size(), doc_.stored_keys_.size(),
            doc_.stored_at_.size()};
  }
  void truncate(const Mark& mark) {
    doc_.elements_.resize(mark.elements);
    doc_.members_.resize(mark.members);
    doc_.stored_keys_.resize(mark.stored_keys);
    doc_.stored_at_.resize(mark.stored_at);
  }

  // The document, its input the bytes read so far.
  [[nodiscard]] const Document& document() {
    doc_.input_ = input();
    return doc_;
  }

  // Makes input the document's input: the retained source's kept bytes, once the reading is done.
  void set_input(std::string_view input) { doc_.input_ = input; }

  // Makes root the document's root.
  void set_root(const Value& root) { doc_.root_ = root; }

  // Reads everything with the byte-at-a-time reader.
  void byte_by_byte() { block_from_ = SIZE_MAX; }

 private:
  friend class BlockWalker;
  friend class BlockUndo;

  [[nodiscard]] std::size_t offset() const { return static_cast<std::size_t>(r_.input_offset()); }
  // The array or object at the reader's position (at in the whole input) by the block reader,
  // when it lies whole in the reader's chunk and is well-formed.
  template <bool Keep>
  std::optional<Value> block_value(std::size_t at);
  // Where the byte at offset at of the whole input is in the document's input.
  [[nodiscard]] std::size_t kept(std::size_t at) const {
    return retained_ == nullptr ? at : static_cast<std::size_t>(retained_->kept_offset(at));
  }
  [[nodiscard]] std::string_view input() const {
    return retained_ == nullptr ? doc_.input_ : retained_->kept();
  }
  template <bool Keep>
  ReadResult<Value> array();
  template <bool Keep>
  ReadResult<Value> object();
  // The object at the reader's looked-at opening brace, each member's value read by
  // member_value(key) (the key as read, stored when kept); nothing added when not kept.
  template <bool Keep, class MemberValue>
  ReadResult<Value> members(MemberValue member_value);
  // A key just read, its decoded form stored when it holds an escape.
  Value stored(const Value& key);
  Value close_object(std::size_t base);

  Document& doc_;
  Reader& r_;
  sys::RetainingSource* retained_ = nullptr;
  std::vector<Value> element_stack_;  // the elements of the arrays still open
  std::vector<Member> member_stack_;  // the members of the objects still open
  // Where the block reader last gave up: the values that begin before are read byte by byte.
  std::size_t block_from_ = 0;
};

template <bool Keep, class MemberValue>
ReadResult<Value> DocumentBuilder::members(MemberValue member_value) {
  auto level = r_.enter();
  if (!level) return std::unexpected(std::move(level.error()));
  r_.consume();
  const std::size_t base = member_stack_.size();
  ReadStatus v;
  for (bool first = true;;) {
    auto more = r_.next_key_start(first);
    if (!more) {
      v = std::unexpected(std::move(more.error()));
      break;
    }
    if (!*more) break;
    Member m;
    auto key = string_from(static_cast<std::size_t>(r_.key_offset()));
    if (!key) {
      v = std::unexpected(std::move(key.error()));
      break;
    }
    if constexpr (Keep) m.key = stored(*key);
    if (v = r_.colon(); !v) break;
    auto item = member_value(m.key);
    if (!item) {
      v = std::unexpected(std::move(item.error()));
      break;
    }
    if constexpr (Keep) {
      m.value = *item;
      member_stack_.push_back(m);
    }
  }
  // The end-of-object check runs even after an entry failed.
  auto end = r_.end_object();
  if (!v || !end) {
    member_stack_.resize(base);
    return std::unexpected(std::move(!v ? v.error() : end.error()));
  }
  if constexpr (!Keep) return Value{};
  return close_object(base);
}

template <class MemberValue>
ReadResult<Value> DocumentBuilder::object_with(MemberValue member_value) {
  return members<true>([&](const Value& key) {
    doc_.input_ = input();
    return member_value(doc_.decoded_view(key), *this);
  });
}

extern template ReadResult<Value> DocumentBuilder::value<true>();
extern template ReadResult<Value> DocumentBuilder::value<false>();

// Whether value a of document da and value b of db are the same: the same kinds and flags, at the
// same places of their inputs, with the same elements or members.
bool same_values(const Document& da, const Value& a, const Document& db, const Value& b);

// Appends the inside of a string the reader has accepted (its text without the quotes): each run
// between escapes as it is, and each escape as rewrite writes it. rewrite(letter, p, dst) is given
// the letter after the backslash, p just after that letter (to be moved past the rest of the
// escape) and where to write; it returns the end of what it wrote, which must not be longer than
// the escape.
template <typename Rewrite>
void append_rewritten(std::string& out, std::string_view inside, Rewrite rewrite) {
  const std::size_t old = out.size();
  out.resize_and_overwrite(old + inside.size(), [&](char* buf, std::size_t) noexcept {
    char* dst = buf + old;
    const char* p = inside.data();
    const char* const end = p + inside.size();
    for (;;) {
      const auto* slash =
          static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
      const char* const run_end = slash != nullptr ? slash : end;
      std::memcpy(dst, p, static_cast<std::size_t>(run_end - p));
      dst += run_end - p;
      if (slash == nullptr) return static_cast<std::size_t>(dst - buf);
      p = slash + 2;
      dst = rewrite(slash[1], p, dst);
    }
  });
}

// Appends the decoded text of a string's inside (its text without the quotes), which the reader
// has accepted.
void append_decoded(std::string& out, std::string_view inside);

// The character of a \u escape that the reader has accepted, from p (its first digit), which
// moves past the escape: its four digits, or a surrogate pair's ten characters (a lone surrogate,
// where the reader let one through, is its own code unit).
std::uint32_t escaped_code_point(const char*& p);

}  // namespace ostrel::json
