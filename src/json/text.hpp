// The byte-level pieces of notebook text: how strings and numbers are written. Knows JSON,
// nothing of notebooks. Every function appends to out and cannot fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::json::text {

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

// A decoded string as an error message quotes it: between double quotes, with \t \r \n, a
// backslash before \ " and ', and \u{hex} for characters that are not printable or that extend a
// grapheme; everything else unchanged.
void write_quoted(std::string& out, std::string_view utf8);

}  // namespace ostrel::json::text
