// Writing a finished text to a standard stream, and the status that a failed run ends with.
#pragma once

#include <string_view>

namespace ostrel::sys {

enum class Stream : unsigned char { out, err };

// The exit status of a run that ended with a failure report.
inline constexpr int kFailureStatus = 1;

// Writes all of text to the stream, repeating writes that a signal interrupts or that come back
// short. Returns 0, or the system's error number. A stream that is not open at all counts as
// written.
[[nodiscard]] int write_all(Stream stream, std::string_view text);

// Whether the stream is a terminal.
[[nodiscard]] bool is_terminal(Stream stream);

}  // namespace ostrel::sys
