// The room left on a file system.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace ostrel::sys {

// The bytes that this process may still write on the file system that holds path (a folder or a
// file that exists): statvfs's blocks available to unprivileged users on POSIX systems,
// GetDiskFreeSpaceExW's bytes available to the caller on Windows (quotas included). The error is
// the system's error number.
std::expected<std::uint64_t, int> free_space(const std::string& path);

}  // namespace ostrel::sys
