// The compact writer: how generic values, strings and numbers are written. Knows JSON, nothing
// of notebooks. Every function appends to out and cannot fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/document.hpp"
#include "json/reader.hpp"

namespace ostrel::json {

// A JSON string: quotes around the bytes, with the seven short escapes, \u00xx (lower case) for
// the other bytes below 0x20, and every other byte (DEL and non-ASCII included) unchanged.
void write_string(std::string& out, std::string_view s);

void write_u64(std::string& out, std::uint64_t v);
void write_i64(std::string& out, std::int64_t v);

// Shortest round-trip digits laid out as "1.0", "1e16", "0.00001", "1e-6", "-0.0";
// non-finite values as "null".
void write_double(std::string& out, double v);

// Shortest round-trip digits written out in full, never with an exponent and without a fraction
// when integral; negative zero as "0". Used to name a number inside an error message.
void write_double_plain(std::string& out, double v);

// A string given by its text as written (quotes included), which the reader has accepted, in the
// form write_string gives its decoded text: copied as it is when it holds no escape.
void write_string_text(std::string& out, std::string_view text, bool escaped);

// A number given by its text as written, which the reader has accepted as of kind: integers as
// they are ("-0" as "0"), other numbers as write_double gives the double they stand for.
void write_number_text(std::string& out, std::string_view text, Number::Kind kind);

// A value of doc in compact form: no whitespace, object members in their (byte) order.
void write_value(std::string& out, const Document& doc, const Value& value);

}  // namespace ostrel::json
