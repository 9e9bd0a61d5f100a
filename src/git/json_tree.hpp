// A JSON document held in memory, read by the core reader (so malformed input gets its exact
// messages and positions) into a flat tree that points into the input: numbers and strings keep
// the exact text they had there. Object members are sorted by key at the close of their object,
// by the decoded key, which for UTF-8 is code point order; of duplicate keys the last one stays.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.hpp"

namespace ostrel::git {

struct Value {
  enum class Kind : std::uint8_t { null, yes, no, number, string, array, object };
  Kind kind = Kind::null;
  // number, string: where the text is in the input (quotes included) and its length.
  // array, object: index of the first element or member, and their count.
  std::size_t first = 0;
  std::size_t size = 0;
};

struct Member {
  std::size_t key_at = 0;      // the key as written, quotes included: offset in the input
  std::size_t key_size = 0;    // and length
  std::size_t decoded_at = 0;  // the decoded key: offset in the input, or in the stored keys
  std::size_t decoded_size = 0;
  bool decoded_stored = false;  // the key held an escape: its decoded form is stored apart
  Value value;
};

class JsonTree {
 public:
  // Reads a whole document (only whitespace may follow it). The tree points into input, which
  // must outlive it.
  static json::ReadResult<JsonTree> read(std::string_view input);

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
    return Value{Value::Kind::object, object.first, object.size - 1};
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

  [[nodiscard]] std::string_view text(const Value& scalar) const {
    return input_.substr(scalar.first, scalar.size);
  }
  [[nodiscard]] std::string_view raw_key(const Member& m) const {
    return input_.substr(m.key_at, m.key_size);
  }
  [[nodiscard]] std::string_view key(const Member& m) const {
    return (m.decoded_stored ? std::string_view(stored_keys_) : input_)
        .substr(m.decoded_at, m.decoded_size);
  }
  // The decoded text of a string value.
  [[nodiscard]] std::string decoded(const Value& string) const;

  [[nodiscard]] std::size_t input_size() const { return input_.size(); }

 private:
  friend class TreeBuilder;

  std::string_view input_;
  Value root_;
  std::vector<Value> elements_;
  std::vector<Member> members_;
  std::string stored_keys_;
};

}  // namespace ostrel::git
