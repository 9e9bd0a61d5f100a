/*
 * Walks JSON text through a cursor over the current chunk of input and checks the punctuation
 * between values. chunk_offset_ is the input offset of begin_, so positions keep counting across
 * chunks. The next_ functions say whether an element or key follows and leave the closing bracket
 * for end_array or end_object. A failed read is stored and looks like the end of input from then
 * on, until finish tells the two apart.
 */
#include "json/reader.hpp"

namespace ostrel::json {

// Drops the current chunk, so it must be used up first: its full length goes into chunk_offset_,
// 100 plus a 50-byte chunk giving 150. An empty chunk means the end, and once ended_ is set the
// source is not asked again.
bool Reader::refill() {
  if (ended_) return false;
  chunk_offset_ += static_cast<std::uint64_t>(end_ - begin_);
  begin_ = cur_ = end_ = nullptr;
  auto chunk = source_.next_chunk();
  if (!chunk || chunk->empty()) {
    if (!chunk) io_error_ = chunk.error();
    ended_ = true;
    return false;
  }
  begin_ = cur_ = chunk->data();
  end_ = begin_ + chunk->size();
  return true;
}

// Unlike refill, this keeps unread bytes: the cursor is set again even when the read fails or
// ends.
bool Reader::extend(sys::RetainingSource& source) {
  if (ended_) return false;
  // Taken before the read, because the old pointers may dangle once the kept bytes move.
  const std::uint64_t at = offset();
  auto chunk = source.next_chunk();
  // The kept bytes may have moved, whatever the read gave.
  const std::string_view kept = source.kept();
  const auto* data = reinterpret_cast<const unsigned char*>(kept.data());
  begin_ = cur_ = data + source.kept_offset(at);
  end_ = data + kept.size();
  // begin_ now equals the cursor, so the chunk's offset has to be the cursor's offset.
  chunk_offset_ = at;
  if (!chunk || chunk->empty()) {
    if (!chunk) io_error_ = chunk.error();
    ended_ = true;
    return false;
  }
  return true;
}

// True means a value is to be read next. On false the ']' is still unread.
ReadResult<bool> Reader::next_element(bool& first) {
  int c = peek_significant();
  if (c == ']') return false;
  if (c == ',' && !first) {
    consume();
    c = peek_significant();
    if (c == ']') return std::unexpected(error(SyntaxCode::trailing_comma));
    if (c == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_value));
    return true;
  }
  if (c == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_list));
  // A comma before the first element passes through here: for "[,1]" the result is true and the
  // value's reader meets the comma.
  if (!first) return std::unexpected(error(SyntaxCode::expected_list_comma_or_end));
  first = false;
  return true;
}

ReadStatus Reader::end_array() {
  int c = peek_significant();
  if (c == ']') {
    consume();
    return {};
  }
  if (c == ',') {
    consume();
    c = peek_significant();
    if (c == ']') return std::unexpected(error(SyntaxCode::trailing_comma));
    return std::unexpected(end_error(SyntaxCode::trailing_characters));
  }
  if (c == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_list));
  return std::unexpected(error(SyntaxCode::trailing_characters));
}

// On true the opening quote is consumed and key_offset_ holds its offset, so the caller goes on
// with the string's body. In "{,", first is cleared and the comma then fails the quote test.
ReadResult<bool> Reader::next_key_start(bool& first) {
  int c = peek_significant();
  if (c == '}') return false;
  if (c == ',' && !first) {
    consume();
    c = peek_significant();
    if (c == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_value));
    if (c == '}') return std::unexpected(error(SyntaxCode::trailing_comma));
  } else if (c == kEnd) {
    return std::unexpected(end_error(SyntaxCode::eof_while_parsing_object));
  } else if (first) {
    first = false;
  } else {
    return std::unexpected(error(SyntaxCode::expected_object_comma_or_end));
  }
  if (c != '"') return std::unexpected(error(SyntaxCode::key_must_be_a_string));
  key_offset_ = offset();
  consume();
  return true;
}

ReadResult<bool> Reader::next_key(bool& first, std::string& key) {
  auto more = next_key_start(first);
  if (!more || !*more) return more;
  OSTREL_TRY(string(key));
  return true;
}

ReadStatus Reader::colon() {
  int c = peek_significant();
  if (c == ':') {
    consume();
    return {};
  }
  if (c == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_object));
  return std::unexpected(error(SyntaxCode::expected_colon));
}

ReadStatus Reader::end_object() {
  int c = peek_significant();
  if (c == '}') {
    consume();
    return {};
  }
  if (c == ',') return std::unexpected(error(SyntaxCode::trailing_comma));
  if (c == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_object));
  return std::unexpected(error(SyntaxCode::trailing_characters));
}

// The caller has seen only the first letter. Any value other than null or true_ is read as the
// rest of "false".
ReadStatus Reader::literal(ValueStart which) {
  consume();
  switch (which) {
    case ValueStart::null:
      return literal_rest("ull");
    case ValueStart::true_:
      return literal_rest("rue");
    default:
      return literal_rest("alse");
  }
}

// Stops after the last expected letter: in "nullx" the x is left for the next read.
ReadStatus Reader::literal_rest(std::string_view rest) {
  for (char expected : rest) {
    int c = next();
    if (c == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_value));
    if (c != static_cast<unsigned char>(expected)) {
      return std::unexpected(error(SyntaxCode::expected_ident));
    }
  }
  return {};
}

// Open brackets are kept in stack_ instead of in recursive calls, so deep nesting does not use up
// the call stack.
ReadStatus Reader::skip_value() {
  stack_.clear();
  for (;;) {
    // One value, or the opening of a container.
    int c = peek_significant();
    if (c == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_value));
    // Right after an opening bracket no comma is due. Closing a container clears the flag, as that
    // container is itself an element of the outer one: in "[[],1]" the inner ']' makes the comma
    // required.
    bool just_opened = false;
    switch (const ValueStart start = value_start(c)) {
      case ValueStart::null:
      case ValueStart::true_:
      case ValueStart::false_:
        OSTREL_TRY(literal(start));
        break;
      case ValueStart::string:
        consume();
        OSTREL_TRY(skip_string());
        break;
      case ValueStart::array:
      case ValueStart::object:
        stack_.push_back(static_cast<char>(c));
        consume();
        just_opened = true;
        break;
      case ValueStart::number:
        OSTREL_TRY(skip_number());
        break;
      case ValueStart::none:
        return std::unexpected(error(SyntaxCode::expected_value));
    }
    // Close what can be closed; stop at a comma or at the start of the next value.
    for (;;) {
      // The outermost value is complete; what follows it is not looked at.
      if (stack_.empty()) return {};
      char open = stack_.back();
      char close = open == '[' ? ']' : '}';
      c = peek_significant();
      if (c == kEnd) {
        return std::unexpected(end_error(open == '[' ? SyntaxCode::eof_while_parsing_list
                                                     : SyntaxCode::eof_while_parsing_object));
      }
      if (c == close) {
        consume();
        stack_.pop_back();
        just_opened = false;
        continue;
      }
      if (!just_opened) {
        if (c != ',') {
          return std::unexpected(error(open == '[' ? SyntaxCode::expected_list_comma_or_end
                                                   : SyntaxCode::expected_object_comma_or_end));
        }
        consume();
      }
      break;
    }
    // The key and colon are taken here, so the next pass starts at the member's value as it would
    // in an array.
    if (stack_.back() == '{') {
      c = peek_significant();
      if (c == kEnd) return std::unexpected(end_error(SyntaxCode::eof_while_parsing_object));
      if (c != '"') return std::unexpected(error(SyntaxCode::key_must_be_a_string));
      consume();
      OSTREL_TRY(skip_string());
      OSTREL_TRY(colon());
    }
  }
}

ReadStatus Reader::finish() {
  int c = peek_significant();
  if (c == kEnd) {
    if (io_error_ != 0) return std::unexpected(ReadError::io(io_error_));
    return {};
  }
  return std::unexpected(error(SyntaxCode::trailing_characters));
}

}  // namespace ostrel::json
