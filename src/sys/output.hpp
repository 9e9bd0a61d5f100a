// Writing a finished text to a standard stream, and the status that a failed run ends with.
#pragma once

#include <string_view>

namespace ostrel::sys {

enum class Stream : unsigned char { out, err };

// The exit status of a run that ended with a failure report.
inline constexpr int kFailureStatus = 1;

// Writes all of text to the stream, repeating writes that a signal interrupts or that come back
// short. Returns 0, or the system's error number. A stream that is not open at all counts as
// written. A pipe whose reader has gone gives the broken-pipe error number on every platform.
[[nodiscard]] int write_all(Stream stream, std::string_view text);

// Whether the stream is a terminal (on Windows: a console).
[[nodiscard]] bool is_terminal(Stream stream);

// Makes the terminal behind the stream act on escape sequences (colours); whether it does. Always
// true on POSIX systems; on Windows it turns on the console's virtual-terminal processing.
[[nodiscard]] bool enable_escape_sequences(Stream stream);

// Puts the three standard streams in binary mode, so that a line feed is written as it is, and
// input comes in as it is: no CR taken out, no end at a Ctrl+Z. Nothing to do on POSIX systems.
void use_binary_streams();

}  // namespace ostrel::sys
