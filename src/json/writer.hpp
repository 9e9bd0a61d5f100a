// The compact writer: how generic values, strings and numbers are written. Knows JSON, nothing
// of notebooks. Every function appends to out and cannot fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/json_value.hpp"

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

// A generic value in compact form: no whitespace, object entries in their (byte) order.
void write_value(std::string& out, const JsonValue& value);

}  // namespace ostrel::json
