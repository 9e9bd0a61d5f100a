// Files that only speed things up (a cache), which a crash may lose but never mix up.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace ostrel::sys {

// Gives the file at path the content bytes, atomically as replace_file does (a temporary file in
// the same folder, then a rename), but without waiting for the bytes to reach the disk: after a
// crash the file may be old, empty or cut short, so its readers must check what they read. New
// files get the permissions 0666 less the umask. The error is the system's error number.
std::expected<void, int> replace_cache_file(const std::string& path, std::string_view bytes);

}  // namespace ostrel::sys
