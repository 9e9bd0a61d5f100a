// How a system error is shown.
#pragma once

#include <string>

namespace ostrel::sys {

// "<the system's description> (os error <n>)", the one form in which every system error is shown.
// Error numbers are the C library's errno values on every platform: on Windows the system layer
// maps the few system codes it meets to them (see output_windows.cpp and source_windows.cpp), so
// a missing file, a directory, a closed pipe or a full disk read the same as on POSIX systems.
[[nodiscard]] std::string system_error_text(int error_number);

}  // namespace ostrel::sys
