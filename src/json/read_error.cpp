/*
 * Turns a read failure into the one line of text that is shown for it. The kind of the error
 * selects the base text: a fixed string for a syntax code, the system's own wording for an error
 * number, or the stored message. The position, if there is one, is appended last.
 */
#include "json/read_error.hpp"

#include "sys/error_text.hpp"

#include <cstring>

namespace ostrel::json {

// The pointer leads to a string literal, so it stays valid for the whole run and must not be
// freed.
const char* message(SyntaxCode code) {
  switch (code) {
    case SyntaxCode::eof_while_parsing_list:
      return "EOF while parsing a list";
    case SyntaxCode::eof_while_parsing_object:
      return "EOF while parsing an object";
    case SyntaxCode::eof_while_parsing_string:
      return "EOF while parsing a string";
    case SyntaxCode::eof_while_parsing_value:
      return "EOF while parsing a value";
    case SyntaxCode::expected_colon:
      return "expected `:`";
    case SyntaxCode::expected_list_comma_or_end:
      return "expected `,` or `]`";
    case SyntaxCode::expected_object_comma_or_end:
      return "expected `,` or `}`";
    case SyntaxCode::expected_ident:
      return "expected ident";
    case SyntaxCode::expected_value:
      return "expected value";
    case SyntaxCode::invalid_escape:
      return "invalid escape";
    case SyntaxCode::invalid_number:
      return "invalid number";
    case SyntaxCode::number_out_of_range:
      return "number out of range";
    case SyntaxCode::invalid_unicode_code_point:
      return "invalid unicode code point";
    case SyntaxCode::control_character_in_string:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case SyntaxCode::key_must_be_a_string:
      return "key must be a string";
    case SyntaxCode::lone_leading_surrogate:
      return "lone leading surrogate in hex escape";
    case SyntaxCode::trailing_comma:
      return "trailing comma";
    case SyntaxCode::trailing_characters:
      return "trailing characters";
    case SyntaxCode::unexpected_end_of_hex_escape:
      return "unexpected end of hex escape";
    case SyntaxCode::recursion_limit_exceeded:
      return "recursion limit exceeded";
  }
  // Reached only by a value that matches no enumerator; it keeps control from running off the end
  // of the function.
  return "unknown error";
}

std::string ReadError::shown() const {
  std::string out;
  switch (kind) {
    case Kind::syntax:
      out = message(code);
      break;
    case Kind::io:
      out = sys::system_error_text(os_error);
      break;
    case Kind::message:
      out = text;
      break;
  }
  if (has_position()) {
    out += " at line ";
    out += std::to_string(line);
    out += " column ";
    out += std::to_string(column);
  }
  return out;
}

}  // namespace ostrel::json
