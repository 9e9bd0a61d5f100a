// The process's standard streams, read and written as bytes: no translation, no locale.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace ostrel::sys {

// Errors are the system's error numbers.

// Reads what is available of standard input, at most into.size() bytes; 0 at its end.
std::expected<std::size_t, int> read_stdin(std::span<char> into);
// Reads standard input to its end.
std::expected<std::string, int> read_all_stdin();

// Writes all of bytes, repeating short and interrupted writes.
std::expected<void, int> write_stdout(std::string_view bytes);
// The same on standard error, where a failure cannot be reported anywhere.
void write_stderr(std::string_view bytes);

// A write into a closed pipe becomes an ordinary write error instead of ending the process.
void ignore_broken_pipe();

}  // namespace ostrel::sys
