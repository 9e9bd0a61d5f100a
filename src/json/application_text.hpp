// The notebook application's own spelling of JSON strings and numbers, as its writer produces
// them: strings in raw UTF-8 with only `"`, `\` and the control characters escaped (the short
// escapes where there is one, else \u00xx in lower case); integers digit for digit; other
// numbers in the shortest form that reads back, laid out as "100000.0", "1.5", "1e+16",
// "1e-05". Knows JSON, nothing of notebooks. The input is text the reader has accepted.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::json {

// Appends the string (its JSON text, quotes included) in the application's spelling. A string
// without a backslash is already spelt so and is copied as it is; a lone surrogate escape, which
// the application cannot write, stays as written.
void append_application_string(std::string& out, std::string_view text);

// Appends the number (its JSON text) in the application's spelling. Integers stay digit for
// digit ("-0" is the integer 0); a number beyond the range of a double stays as written.
void append_application_number(std::string& out, std::string_view text);

}  // namespace ostrel::json
