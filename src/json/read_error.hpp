// The one failure value of the read step: a syntax error, a system error met while reading, or a
// message of the notebook mapping, with the line and column where the reader stood.
#pragma once

#include <cstdint>
#include <string>

namespace ostrel::json {

enum class SyntaxCode : std::uint8_t {
  eof_while_parsing_list,
  eof_while_parsing_object,
  eof_while_parsing_string,
  eof_while_parsing_value,
  expected_colon,
  expected_list_comma_or_end,
  expected_object_comma_or_end,
  expected_ident,
  expected_value,
  invalid_escape,
  invalid_number,
  number_out_of_range,
  invalid_unicode_code_point,
  control_character_in_string,
  key_must_be_a_string,
  lone_leading_surrogate,
  trailing_comma,
  trailing_characters,
  unexpected_end_of_hex_escape,
  recursion_limit_exceeded,
};

// The fixed text of a syntax code.
[[nodiscard]] const char* message(SyntaxCode code);

struct ReadError {
  enum class Kind : std::uint8_t { syntax, io, message };

  Kind kind = Kind::syntax;
  SyntaxCode code = SyntaxCode::expected_value;  // kind == syntax
  int os_error = 0;                              // kind == io
  std::string text;                              // kind == message
  std::uint64_t line = 0;                        // 0: no position
  std::uint64_t column = 0;

  static ReadError syntax(SyntaxCode code, std::uint64_t line, std::uint64_t column) {
    return {Kind::syntax, code, 0, {}, line, column};
  }
  static ReadError io(int error_number) { return {Kind::io, {}, error_number, {}, 0, 0}; }
  static ReadError mapping(std::string text) {
    return {Kind::message, {}, 0, std::move(text), 0, 0};
  }

  [[nodiscard]] bool has_position() const { return line != 0; }

  // The text, then " at line L column C" when the error has a position.
  [[nodiscard]] std::string shown() const;
};

}  // namespace ostrel::json
