// Whole files: read at once, and replaced at once through a temporary file beside them.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "sys/platform.hpp"

namespace ostrel::sys {

// Whether '\\' separates the folders of a path, as '/' does (on Windows), rather than being a
// character that a name may hold.
#if defined(OSTREL_SYS_WINDOWS)
inline constexpr bool kBackslashSeparatesFolders = true;
#else
inline constexpr bool kBackslashSeparatesFolders = false;
#endif

// Errors are the system's error numbers.

// The whole content of the file at path.
std::expected<std::string, int> read_file(const std::string& path);

// Gives the file at path the content bytes, atomically: the bytes go to a temporary file in the
// same folder and are flushed to the disk, and the temporary file then takes the file's place by
// a rename. A file that exists keeps its permission bits (a symbolic link is followed, and the
// file it names is replaced); a new one gets the default permissions. The signals that end a
// process by request are held back from the creation of the temporary file to the rename, so the
// temporary file does not stay behind. On Windows the rename is MoveFileExW, replacing the file;
// its attributes stand for the permission bits (a read-only file stays read-only), and Ctrl+C
// and the console's other stop requests for the signals.
std::expected<void, int> replace_file(const std::string& path, std::string_view bytes);

// Removes the file at path.
std::expected<void, int> remove_file(const std::string& path);

// Creates the folders leading to path, as far as they are missing.
std::expected<void, int> make_parent_folders(const std::string& path);

// Whether path names a regular file the process may execute (on Windows: one whose name ends in
// ".exe" or ".com", which CreateProcessW starts by itself).
bool is_executable_file(const std::string& path);

}  // namespace ostrel::sys
