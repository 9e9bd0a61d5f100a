// Generic JSON values: everything in a notebook that the model carries without interpreting it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ostrel::json {

// A number as read: every integer >= 0 is unsigned, negative integers are signed, the rest is a
// finite double. An integer therefore never has two representations.
using JsonNumber = std::variant<std::uint64_t, std::int64_t, double>;

class JsonValue;
using JsonArray = std::vector<JsonValue>;

// A map with unique keys, held and iterated in ascending byte order of the keys. Stored as a
// sorted vector: notebooks are usually written with sorted keys, so inserting at the back is the
// common case and costs no search.
class JsonObject {
 public:
  using Entry = std::pair<std::string, JsonValue>;

  // Sets key to value; a value already under key is replaced and keeps its place.
  void insert_or_assign(std::string key, JsonValue value);

  // Defined below, once JsonValue is complete: every use of the entries needs it.
  using const_iterator = std::vector<Entry>::const_iterator;
  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] bool empty() const;
  [[nodiscard]] const_iterator begin() const;
  [[nodiscard]] const_iterator end() const;
  friend bool operator==(const JsonObject& a, const JsonObject& b);

 private:
  std::vector<Entry> entries_;
};

class JsonValue {
 public:
  using Storage =
      std::variant<std::nullptr_t, bool, JsonNumber, std::string, JsonArray, JsonObject>;

  JsonValue() = default;
  template <typename T>
  requires std::is_constructible_v<Storage, T&&> &&
      (!std::is_same_v<std::remove_cvref_t<T>, JsonValue>)JsonValue(T&& v)
      : storage_(std::forward<T>(v)) {}  // NOLINT: implicit by design

  [[nodiscard]] const Storage& storage() const { return storage_; }
  [[nodiscard]] Storage& storage() { return storage_; }
  [[nodiscard]] bool is_null() const { return std::holds_alternative<std::nullptr_t>(storage_); }

  friend bool operator==(const JsonValue&, const JsonValue&) = default;

 private:
  Storage storage_;  // null: the first alternative. No initializer here: clang would then look
                     // into JsonObject, and so into JsonValue, before this class is complete.
};

inline std::size_t JsonObject::size() const {
  return entries_.size();
}
inline bool JsonObject::empty() const {
  return entries_.empty();
}
inline JsonObject::const_iterator JsonObject::begin() const {
  return entries_.begin();
}
inline JsonObject::const_iterator JsonObject::end() const {
  return entries_.end();
}
inline bool operator==(const JsonObject& a, const JsonObject& b) {
  return a.entries_ == b.entries_;
}

inline void JsonObject::insert_or_assign(std::string key, JsonValue value) {
  if (entries_.empty() || entries_.back().first < key) {
    entries_.emplace_back(std::move(key), std::move(value));
    return;
  }
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, const std::string& k) { return e.first < k; });
  if (it != entries_.end() && it->first == key) {
    it->second = std::move(value);
  } else {
    entries_.emplace(it, std::move(key), std::move(value));
  }
}

}  // namespace ostrel::json
