// Standard input read as bytes: no translation, no locale.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace ostrel::sys {

// Reads what is available of standard input, at most into.size() bytes; 0 at its end. The error
// is the system's error number.
std::expected<std::size_t, int> read_stdin(std::span<char> into);

// Reads standard input to its end.
std::expected<std::string, int> read_all_stdin();

}  // namespace ostrel::sys
