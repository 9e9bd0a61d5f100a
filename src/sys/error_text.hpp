// How a system error is shown.
#pragma once

#include <string>

namespace ostrel::sys {

// "<the system's description> (os error <n>)", the one form in which every system error is shown.
[[nodiscard]] std::string system_error_text(int error_number);

}  // namespace ostrel::sys
