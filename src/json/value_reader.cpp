/*
 * Reads one JSON value by looking at its first significant byte and branching on the kind that
 * starts there. Arrays and objects come back into value() for their contents, so the recursion
 * follows the nesting of the input. Keep decides at compile time whether a JsonValue is built or
 * an empty Dropped returned, while both forms make matching checks on the same Reader. The key and
 * string buffers are shared by all nesting levels, so text to be kept is copied out before another
 * value is read.
 */
#include "json/value_reader.hpp"

#include <utility>

namespace ostrel::json {

namespace {

// The value that make() builds, or nothing when it is not kept (make() is then not called).
template <bool Keep, typename Make>
Kept<Keep> kept(Make make) {
  if constexpr (Keep) {
    return make();
  } else {
    return Dropped{};
  }
}

JsonNumber to_json_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::unsigned_int:
      return n.u;
    case Number::Kind::signed_int:
      if (n.i == 0) return std::uint64_t{0};  // "-0" is the integer zero
      return n.i;
    case Number::Kind::floating:
      return n.d;
  }
  // Reached just when kind holds none of the listed values; it gives the function a result on that
  // path too.
  return n.d;
}

}  // namespace

template <bool Keep>
ReadResult<Kept<Keep>> ValueReader::value() {
  const int c = r_.peek_significant();
  if (c == Reader::kEnd) return std::unexpected(r_.end_error(SyntaxCode::eof_while_parsing_value));
  ReadResult<Kept<Keep>> v;
  switch (const ValueStart start = value_start(c)) {
    case ValueStart::null:
    case ValueStart::true_:
    case ValueStart::false_:
      OSTREL_TRY(r_.literal(start));
      return kept<Keep>([start] {
        return start == ValueStart::null ? JsonValue(nullptr)
                                         : JsonValue(start == ValueStart::true_);
      });
    case ValueStart::string:
      r_.consume();
      if constexpr (Keep) {
        OSTREL_TRY(r_.string(scratch_));
        return JsonValue(std::string(scratch_));  // exactly sized
      } else {
        OSTREL_TRY(r_.check_string(scratch_));
        return Dropped{};
      }
    case ValueStart::number: {
      auto n = r_.number();
      if (!n) return std::unexpected(std::move(n.error()));
      return kept<Keep>([&] { return JsonValue(to_json_number(*n)); });
    }
    case ValueStart::array:
      v = array<Keep>();
      break;
    case ValueStart::object:
      v = object<Keep>();
      break;
    case ValueStart::none:
      return std::unexpected(r_.error(SyntaxCode::expected_value));
  }
  // Scalars have returned by now, with their errors. A failure inside a container passes here once
  // for each enclosing container as the recursion unwinds: twice for the bad x in [[x]].
  if (!v) r_.fix_position(v.error());
  return v;
}

template <bool Keep>
ReadResult<Kept<Keep>> ValueReader::array() {
  [[maybe_unused]] std::conditional_t<Keep, JsonArray, Dropped> items;
  OSTREL_TRY(r_.array([&]() -> ReadStatus {
    auto item = value<Keep>();
    if (!item) return std::unexpected(std::move(item.error()));
    if constexpr (Keep) items.push_back(std::move(*item));
    return {};
  }));
  if constexpr (Keep) {
    return JsonValue(std::move(items));
  } else {
    return Dropped{};
  }
}

template <bool Keep>
ReadResult<Kept<Keep>> ValueReader::object() {
  // level lives until the function returns, so it spans the entries and end_object(). A failed
  // enter() leaves the opening brace unread.
  auto level = r_.enter();
  if (!level) return std::unexpected(std::move(level.error()));
  r_.consume();
  [[maybe_unused]] std::conditional_t<Keep, JsonObject, Dropped> object;
  ReadStatus v;
  for (bool first = true;;) {
    auto more = r_.next_key(first, key_);
    if (!more) {
      v = std::unexpected(std::move(more.error()));
      break;
    }
    if (!*more) break;
    if (v = r_.colon(); !v) break;
    if constexpr (Keep) {
      std::string kept_key(key_);  // exactly sized, before the value reuses the buffer
      auto item = value<Keep>();
      if (!item) {
        v = std::unexpected(std::move(item.error()));
        break;
      }
      // A repeated key replaces the earlier value: {"a":1,"a":2} keeps 2.
      object.insert_or_assign(std::move(kept_key), std::move(*item));
    } else if (auto item = value<Keep>(); !item) {
      v = std::unexpected(std::move(item.error()));
      break;
    }
  }
  // The end-of-object check runs even after an entry failed.
  auto end = r_.end_object();
  // An entry's error wins over one from end_object(), since it was met first.
  if (!v) return std::unexpected(std::move(v.error()));
  if (!end) return std::unexpected(std::move(end.error()));
  if constexpr (Keep) {
    return JsonValue(std::move(object));
  } else {
    return Dropped{};
  }
}

template ReadResult<JsonValue> ValueReader::value<true>();
template ReadResult<Dropped> ValueReader::value<false>();

}  // namespace ostrel::json
