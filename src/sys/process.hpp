// The process as the program meets it: its arguments and its signals.
#pragma once

#include <string_view>
#include <vector>

namespace ostrel::sys {

// Makes a write into a closed pipe an ordinary write error instead of a silent death. (Windows
// has no such signal: there it already is one.)
void ignore_broken_pipe();

// The process arguments as raw bytes, program path first. On Windows they are taken from the
// UTF-16 command line, not from argv: each becomes UTF-8, and a surrogate without its pair gets
// the three-byte form of its code unit, which no UTF-8 check accepts. The program path there uses
// '/' between its parts and loses a final ".exe", so that it names the program as elsewhere.
[[nodiscard]] std::vector<std::string_view> arguments(int argc, const char* const* argv);

}  // namespace ostrel::sys
