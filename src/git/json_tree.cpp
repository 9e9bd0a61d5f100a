/*
 * Builds the flat tree in one recursive pass over the text and then answers lookups on it. read()
 * starts value(), which picks the kind by the first character and goes through array() or object()
 * back to itself for nested values. Scalars with text keep just their place in the input; a
 * container names a range in the tree's lists, filled when it closes, so inner containers are
 * stored before outer ones. find() depends on the key order that close_object() leaves.
 */
#include "git/json_tree.hpp"

#include <algorithm>
#include <utility>

#include "sys/source.hpp"

namespace ostrel::git {

using json::Reader;
using json::ReadResult;
using json::ReadStatus;
using json::SyntaxCode;
using json::ValueStart;

// Reads values recursively (the reader's nesting budget bounds the depth). The elements and
// members of the containers still open wait on two stacks; when a container closes, its own are
// moved to the end of the tree's lists, so that every container's items lie side by side.
class TreeBuilder {
 public:
  TreeBuilder(JsonTree& tree, Reader& reader) : tree_(tree), r_(reader) {}

  ReadResult<Value> value() {
    const int c = r_.peek_significant();
    if (c == Reader::kEnd)
      return std::unexpected(r_.end_error(SyntaxCode::eof_while_parsing_value));
    // Taken before anything of the value is consumed, so that a string's range includes its
    // opening quote.
    const std::size_t at = offset();
    switch (const ValueStart start = json::value_start(c)) {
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
        // The decoded text is not kept: the value records where the quoted text lies, and
        // decoded() works it out on request.
        OSTREL_TRY(r_.check_string(scratch_));
        return Value{Value::Kind::string, at, offset() - at};
      case ValueStart::number:
        if (auto n = r_.number(); !n) return std::unexpected(std::move(n.error()));
        return Value{Value::Kind::number, at, offset() - at};
      case ValueStart::array:
        return array();
      case ValueStart::object:
        return object();
      case ValueStart::none:
        break;
    }
    return std::unexpected(r_.error(SyntaxCode::expected_value));
  }

 private:
  [[nodiscard]] std::size_t offset() const { return static_cast<std::size_t>(r_.input_offset()); }

  ReadResult<Value> array() {
    // Elements of the arrays still open lie below base. In [1,[2,3]] the inner array starts at
    // base 1, moves 2 and 3 to the tree, cuts the stack back to 1 and is then pushed as the outer
    // array's second element.
    const std::size_t base = element_stack_.size();
    OSTREL_TRY(r_.array([this]() -> ReadStatus {
      auto item = value();
      if (!item) return std::unexpected(std::move(item.error()));
      element_stack_.push_back(*item);
      return {};
    }));
    auto& out = tree_.elements_;
    // Made before the insert, while the size of out is still the index of the first element to
    // come.
    const Value array{Value::Kind::array, out.size(), element_stack_.size() - base};
    out.insert(out.end(), element_stack_.begin() + static_cast<std::ptrdiff_t>(base),
               element_stack_.end());
    element_stack_.resize(base);
    return array;
  }

  ReadResult<Value> object() {
    auto level = r_.enter();
    if (!level) return std::unexpected(std::move(level.error()));
    r_.consume();
    const std::size_t base = member_stack_.size();
    bool first = true;
    for (;;) {
      const std::size_t before_key = offset();
      auto more = r_.next_key(first, key_);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      // This has to come before colon(), because the key's length is measured up to the reader's
      // present offset, and before value(), because a nested object reads its own keys into key_.
      Member m = key_member(before_key);
      OSTREL_TRY(r_.colon());
      auto item = value();
      if (!item) return item;
      m.value = *item;
      member_stack_.push_back(m);
    }
    OSTREL_TRY(r_.end_object());
    return close_object(base);
  }

  // The member for the key just read: between before_key and the key's opening quote there is
  // only whitespace and a comma.
  Member key_member(std::size_t before_key) {
    const std::string_view input = tree_.input_;
    Member m;
    m.key_at = input.find('"', before_key);
    m.key_size = offset() - m.key_at;
    const std::string_view inner = input.substr(m.key_at + 1, m.key_size - 2);
    if (inner == key_) {
      m.decoded_at = m.key_at + 1;
    } else {
      m.decoded_stored = true;
      m.decoded_at = tree_.stored_keys_.size();
      tree_.stored_keys_ += key_;
    }
    m.decoded_size = key_.size();
    return m;
  }

  // Moves the object's members to the tree, sorted by key, the last of equal keys kept.
  Value close_object(std::size_t base) {
    auto& out = tree_.members_;
    const std::size_t first = out.size();
    out.insert(out.end(), member_stack_.begin() + static_cast<std::ptrdiff_t>(base),
               member_stack_.end());
    member_stack_.resize(base);
    const auto begin = out.begin() + static_cast<std::ptrdiff_t>(first);
    const auto less = [this](const Member& a, const Member& b) {
      return tree_.key(a) < tree_.key(b);
    };
    const auto not_less = [&less](const Member& a, const Member& b) { return !less(a, b); };
    // Finds neighbours that are out of order or equal. Keys already strictly ascending skip the
    // sort; past this test there are at least two members, so begin + 1 and kept are valid.
    if (std::adjacent_find(begin, out.end(), not_less) != out.end()) {
      // Stability keeps equal keys in document order, so that the later one overwrites the
      // earlier. {"b":1,"a":2,"b":3} sorts to a:2, b:1, b:3 and ends as a:2, b:3.
      std::stable_sort(begin, out.end(), less);
      auto kept = begin;
      for (auto it = begin + 1; it < out.end(); ++it) {
        if (tree_.key(*it) == tree_.key(*kept)) {
          *kept = *it;
        } else {
          *++kept = *it;
        }
      }
      // Only this object's surplus goes, since its members are the last in the list.
      out.erase(kept + 1, out.end());
    }
    return Value{Value::Kind::object, first, out.size() - first};
  }

  JsonTree& tree_;
  Reader& r_;
  std::vector<Value> element_stack_;
  std::vector<Member> member_stack_;
  std::string key_;
  std::string scratch_;
};

ReadResult<JsonTree> JsonTree::read(std::string_view input) {
  JsonTree tree;
  tree.input_ = input;
  sys::MemorySource source(input);
  Reader reader(source);
  TreeBuilder builder(tree, reader);
  auto root = builder.value();
  if (!root) return std::unexpected(std::move(root.error()));
  OSTREL_TRY(reader.finish());
  // Set only after finish() has accepted what follows the value; on any failure the partly built
  // tree is dropped.
  tree.root_ = *root;
  return tree;
}

const Member* JsonTree::find(const Value& object, std::string_view key) const {
  const auto all = members(object);
  const auto it =
      std::lower_bound(all.begin(), all.end(), key,
                       [this](const Member& m, std::string_view k) { return this->key(m) < k; });
  // lower_bound gives the first key not less than the one sought, which may be a different key.
  // The pointer leads into the tree's own list, as set_value() and without_member() need to
  // compute an index from it.
  return it != all.end() && this->key(*it) == key ? &*it : nullptr;
}

// The value must be of kind string: from a number's text the first digit would be dropped as if it
// were the quote.
std::string JsonTree::decoded(const Value& string) const {
  sys::MemorySource source(text(string));
  Reader reader(source);
  std::string out;
  reader.next();  // the opening quote; the text was read as a string once already
  (void)reader.string(out);
  return out;
}

}  // namespace ostrel::git
