// The process as the program meets it: its arguments and its signals.
#pragma once

#include <string_view>
#include <vector>

namespace ostrel::sys {

// Makes a write into a closed pipe an ordinary write error instead of a silent death.
void ignore_broken_pipe();

// The process arguments as raw bytes, program path first.
[[nodiscard]] std::vector<std::string_view> arguments(int argc, const char* const* argv);

}  // namespace ostrel::sys
