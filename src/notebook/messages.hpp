// The texts of the mapping's messages: how a value met where another was expected is described,
// how a string inside a message is quoted, and each message the records can give.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "json/read_error.hpp"
#include "json/reader.hpp"

namespace ostrel::notebook::messages {

// "integer `5`" or "floating point `2.5`".
[[nodiscard]] std::string describe(const json::Number& n);

// "string " and the text quoted as write_quoted does.
[[nodiscard]] std::string describe_string(std::string_view utf8);

// A decoded string as a message quotes it: between double quotes, with \t \r \n, a backslash
// before \ " and ', and \u{hex} for characters that are not printable or that extend a grapheme;
// everything else unchanged.
void write_quoted(std::string& out, std::string_view utf8);

// "invalid type: <found>, expected <expected>"
[[nodiscard]] json::ReadError invalid_type(std::string_view found, std::string_view expected);
// "invalid value: integer `<digits>`, expected <expected>"
[[nodiscard]] json::ReadError invalid_integer(std::string_view digits, std::string_view expected);
[[nodiscard]] json::ReadError duplicate_field(std::string_view key);
[[nodiscard]] json::ReadError missing_field(std::string_view key);
// "invalid length <n>, expected struct <record> with <fields> elements"
[[nodiscard]] json::ReadError invalid_length(std::size_t n, std::string_view record,
                                             std::size_t fields);
// "unknown variant `<name>`, expected one of `a`, `b`, `c`"
[[nodiscard]] json::ReadError unknown_variant(std::string_view name,
                                              std::span<const std::string_view> names);

}  // namespace ostrel::notebook::messages
