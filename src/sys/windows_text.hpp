// What the Windows parts of the system layer share: text between UTF-8 and UTF-16, and the
// system's error codes as errno values. Only files of src/sys/ include it, and only on Windows.
#pragma once

#include "sys/platform.hpp"

#if defined(OSTREL_SYS_WINDOWS)

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::sys::windows {

// UTF-8 to UTF-16. The three-byte form of a surrogate, which `narrow` gives a surrogate without
// its pair, gives that code unit back, so a name that is not valid UTF-16 survives the round trip.
// nullopt for any other byte that is not UTF-8, and for a NUL, which no system call can carry.
std::optional<std::wstring> widen(std::string_view text);

// UTF-16 to UTF-8. A surrogate without its pair gets the three-byte form of its code unit (ED
// A0..BF xx): bytes that are not UTF-8, so that the program's own UTF-8 checks report it.
std::string narrow(std::wstring_view text);

// The errno value of a system error code (GetLastError), so that errors read as on POSIX systems;
// EIO for a code without a near equivalent.
int errno_from(unsigned long code);

}  // namespace ostrel::sys::windows

#endif  // OSTREL_SYS_WINDOWS
