// The generic value reader: any JSON value at the reader's position, as a JsonValue, or checked
// by exactly the same rules (every check, error and position) and kept nowhere.
#pragma once

#include <string>
#include <type_traits>

#include "json/json_value.hpp"
#include "json/reader.hpp"

namespace ostrel::json {

// What a value read but not kept gives: nothing.
struct Dropped {};
template <bool Keep>
using Kept = std::conditional_t<Keep, JsonValue, Dropped>;

class ValueReader {
 public:
  explicit ValueReader(Reader& reader) : r_(reader) {}

  // One value at the reader's position (the rest of the input is left unread).
  template <bool Keep = true>
  ReadResult<Kept<Keep>> value();

 private:
  template <bool Keep>
  ReadResult<Kept<Keep>> array();
  template <bool Keep>
  ReadResult<Kept<Keep>> object();

  Reader& r_;
  std::string key_;      // the key of an object's entry being read
  std::string scratch_;  // each string as it is decoded, before it is copied out or dropped
};

extern template ReadResult<JsonValue> ValueReader::value<true>();
extern template ReadResult<Dropped> ValueReader::value<false>();

// One generic value at the reader's position.
[[nodiscard]] inline ReadResult<JsonValue> read_value(Reader& reader) {
  return ValueReader(reader).value();
}

}  // namespace ostrel::json
