#include "json/document.hpp"

#include <array>
#include <cstring>
#include <utility>

#include "json/block_reader.hpp"
#include "json/utf8.hpp"
#include "sys/source.hpp"

namespace ostrel::json {

// ---- Reading ----------------------------------------------------------------------------------

// Values are read recursively (the reader's nesting budget bounds the depth). The elements and
// members of the containers still open wait on two stacks; when a container closes, its own are
// moved to the end of the document's lists, so that every container's items lie side by side.
template <bool Keep>
ReadResult<Value> DocumentBuilder::value() {
  const int c = r_.peek_significant();
  if (c == Reader::kEnd) return std::unexpected(r_.end_error(SyntaxCode::eof_while_parsing_value));
  const std::size_t at = offset();
  ReadResult<Value> v;
  switch (const ValueStart start = value_start(c)) {
    case ValueStart::null:
    case ValueStart::true_:
    case ValueStart::false_:
      OSTREL_TRY(r_.literal(start));
      return Value{start == ValueStart::null    ? Value::Kind::null
                   : start == ValueStart::true_ ? Value::Kind::yes
                                                : Value::Kind::no,
                   0, 0};
    case ValueStart::string:
      r_.consume();
      return string_from(at);
    case ValueStart::number: {
      auto kind = r_.number_kind();
      if (!kind) return std::unexpected(std::move(kind.error()));
      return Value{Value::Kind::number, kept(at), offset() - at, static_cast<std::uint8_t>(*kind)};
    }
    case ValueStart::array:
      if (auto read = block_value<Keep>(at)) return *read;
      v = array<Keep>();
      break;
    case ValueStart::object:
      if (auto read = block_value<Keep>(at)) return *read;
      v = object<Keep>();
      break;
    case ValueStart::none:
      return std::unexpected(r_.error(SyntaxCode::expected_value));
  }
  if (!v) r_.fix_position(v.error());
  return v;
}

namespace {

// The reader's chunk grown by the next chunk of the retaining source it reads.
class MoreKept final : public MoreBytes {
 public:
  MoreKept(Reader& reader, sys::RetainingSource& source) : r_(reader), source_(source) {}
  bool more(std::span<const unsigned char>& bytes) override {
    const bool read = r_.extend(source_);
    bytes = r_.chunk_rest();  // where they are now, whether more came or not
    return read;
  }

 private:
  Reader& r_;
  sys::RetainingSource& source_;
};

}  // namespace

template <bool Keep>
std::optional<Value> DocumentBuilder::block_value(std::size_t at) {
  if (at < block_from_) return std::nullopt;
  std::optional<MoreKept> more;
  if (retained_ != nullptr) more.emplace(r_, *retained_);
  auto read = read_block_value<Keep>(*this, r_.chunk_rest(), at, r_.nesting_left(),
                                     more ? &*more : nullptr);
  if (!read) {
    block_from_ = at + read.error();
    return std::nullopt;
  }
  r_.skip_read(read->size, read->line_feeds, read->last_line_feed);
  return read->value;
}

ReadResult<Value> DocumentBuilder::string_from(std::size_t at) {
  auto traits = r_.string_traits();
  if (!traits) return std::unexpected(std::move(traits.error()));
  const std::size_t end = offset();
  // The UTF-8 check runs over the text as written: an escape stands for a whole character and
  // is ASCII itself, so the text and its decoded form are well-formed alike.
  if (traits->non_ascii && !utf8::is_valid(input().substr(kept(at) + 1, end - at - 2))) [[unlikely]]
    return std::unexpected(r_.error(SyntaxCode::invalid_unicode_code_point));
  return Value{Value::Kind::string, kept(at), end - at,
               traits->escaped ? Value::kEscaped : std::uint8_t{0}};
}

template <bool Keep>
ReadResult<Value> DocumentBuilder::array() {
  const std::size_t base = element_stack_.size();
  OSTREL_TRY(r_.array([this]() -> ReadStatus {
    auto item = value<Keep>();
    if (!item) return std::unexpected(std::move(item.error()));
    if constexpr (Keep) element_stack_.push_back(*item);
    return {};
  }));
  if constexpr (!Keep) return Value{};
  return close_array(base);
}

Value DocumentBuilder::close_array(std::size_t base) {
  auto& out = doc_.elements_;
  const Value array{Value::Kind::array, out.size(), element_stack_.size() - base};
  out.insert(out.end(), element_stack_.begin() + static_cast<std::ptrdiff_t>(base),
             element_stack_.end());
  element_stack_.resize(base);
  return array;
}

template <bool Keep>
ReadResult<Value> DocumentBuilder::object() {
  return members<Keep>([this](const Value&) { return value<Keep>(); });
}

Value DocumentBuilder::stored(const Value& key) {
  if (!key.escaped()) return key;
  // The decoded form of a key with an escape is kept, for comparisons.
  const std::size_t at = doc_.stored_keys_.size();
  append_decoded(doc_.stored_keys_, input().substr(key.first + 1, key.size - 2U));
  doc_.stored_at_.push_back({key.first, at, doc_.stored_keys_.size() - at});
  return key;
}

// Moves the object's members to the document, sorted by key, the last of equal keys kept.
Value DocumentBuilder::close_object(std::size_t base) {
  const Document& doc = document();  // the keys compared below are read from it
  auto& out = doc_.members_;
  const std::size_t first = out.size();
  out.insert(out.end(), member_stack_.begin() + static_cast<std::ptrdiff_t>(base),
             member_stack_.end());
  member_stack_.resize(base);
  const auto begin = out.begin() + static_cast<std::ptrdiff_t>(first);
  const auto less = [&doc](const Member& a, const Member& b) { return doc.key(a) < doc.key(b); };
  const auto not_less = [&less](const Member& a, const Member& b) { return !less(a, b); };
  if (std::adjacent_find(begin, out.end(), not_less) != out.end()) {
    std::stable_sort(begin, out.end(), less);
    auto kept = begin;
    for (auto it = begin + 1; it < out.end(); ++it) {
      if (doc.key(*it) == doc.key(*kept)) {
        *kept = *it;
      } else {
        *++kept = *it;
      }
    }
    out.erase(kept + 1, out.end());
  }
  return Value{Value::Kind::object, first, out.size() - first};
}

template ReadResult<Value> DocumentBuilder::value<true>();
template ReadResult<Value> DocumentBuilder::value<false>();

ReadResult<Document> Document::read(std::string_view input, DocumentOptions options) {
  Document document(input);
  // Room for a value per 16 bytes of text, which a notebook seldom exceeds: the lists then do not
  // grow by copying, and the room a document leaves unused is never touched.
  document.elements_.reserve(input.size() / 16);
  document.members_.reserve(input.size() / 32);
  sys::MemorySource source(input);
  Reader reader(source);
  if (options.lone_surrogates) reader.let_lone_surrogates_through();
  DocumentBuilder builder(document, reader);
  if (!options.blocks) {
    builder.byte_by_byte();
  } else if (auto root = read_block_document(builder, input)) {
    builder.set_root(*root);
    return document;
  }
  auto root = builder.value();
  if (!root) return std::unexpected(std::move(root.error()));
  OSTREL_TRY(reader.finish());
  builder.set_root(*root);
  return document;
}

bool same_values(const Document& da, const Value& a, const Document& db, const Value& b) {
  if (a.kind != b.kind || a.flags != b.flags || a.size != b.size) return false;
  switch (a.kind) {
    case Value::Kind::array:
      return std::ranges::equal(
          da.elements(a), db.elements(b),
          [&](const Value& x, const Value& y) { return same_values(da, x, db, y); });
    case Value::Kind::object:
      return std::ranges::equal(
          da.members(a), db.members(b), [&](const Member& x, const Member& y) {
            return same_values(da, x.key, db, y.key) && da.key(x) == db.key(y) &&
                   same_values(da, x.value, db, y.value);
          });
    default:
      return a.first == b.first;
  }
}

// ---- Looking up -------------------------------------------------------------------------------

const Member* Document::find(const Value& object, std::string_view key) const {
  const auto all = members(object);
  constexpr std::size_t kFew = 16;  // a look at each is quicker than a search
  if (all.size() <= kFew) {
    for (const Member& m : all) {
      if (this->key(m) == key) return &m;
    }
    return nullptr;
  }
  const auto it =
      std::lower_bound(all.begin(), all.end(), key,
                       [this](const Member& m, std::string_view k) { return this->key(m) < k; });
  return it != all.end() && this->key(*it) == key ? &*it : nullptr;
}

std::string_view Document::stored_key(const Value& string) const {
  const auto it =
      std::lower_bound(stored_at_.begin(), stored_at_.end(), string.first,
                       [](const StoredKey& k, std::uint64_t at) { return k.text_at < at; });
  return std::string_view(stored_keys_).substr(it->at, it->size);
}

std::string Document::decoded(const Value& string) const {
  const std::string_view inside = input_.substr(string.first + 1, string.size - 2U);
  if (!string.escaped()) return std::string(inside);
  std::string out;
  out.reserve(inside.size());
  append_decoded(out, inside);
  return out;
}

namespace {

// The value of each hexadecimal digit; the reader let no other byte through in an escape.
constexpr std::array<std::uint8_t, 256> kHexDigit = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 10; ++c)
    t[static_cast<std::size_t>('0' + c)] = static_cast<std::uint8_t>(c);
  for (int c = 0; c < 6; ++c) {
    t[static_cast<std::size_t>('a' + c)] = static_cast<std::uint8_t>(10 + c);
    t[static_cast<std::size_t>('A' + c)] = static_cast<std::uint8_t>(10 + c);
  }
  return t;
}();

std::uint32_t hex4(const char* p) {
  const auto digit = [p](int i) {
    return static_cast<std::uint32_t>(kHexDigit[static_cast<unsigned char>(p[i])]);
  };
  return digit(0) << 12 | digit(1) << 8 | digit(2) << 4 | digit(3);
}

}  // namespace

std::uint32_t escaped_code_point(const char*& p) {
  std::uint32_t cp = hex4(p);
  p += 4;
  // The reader let only whole pairs through, but where it was told to let lone ones through.
  if (cp >= 0xD800 && cp <= 0xDBFF && p[0] == '\\' && p[1] == 'u') {
    const std::uint32_t low = hex4(p + 2);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      p += 6;
    }
  }
  return cp;
}

void append_decoded(std::string& out, std::string_view inside) {
  append_rewritten(out, inside, [](char letter, const char*& p, char* dst) {
    switch (letter) {
      case 'b':
        *dst++ = '\b';
        break;
      case 'f':
        *dst++ = '\f';
        break;
      case 'n':
        *dst++ = '\n';
        break;
      case 'r':
        *dst++ = '\r';
        break;
      case 't':
        *dst++ = '\t';
        break;
      case 'u':
        dst = utf8::encode(dst, escaped_code_point(p));
        break;
      default:  // '"', '\\', '/'
        *dst++ = letter;
        break;
    }
    return dst;
  });
}

}  // namespace ostrel::json
