// Folders walked for the files below them.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::sys {

// Whether path names a folder (a symbolic link to one counts).
bool is_folder(const std::string& path);

// The regular files below the folder at path whose names end with suffix, as path + "/" + their
// place under it (their place alone for "."), in name order within each folder. Folders named skip
// are not entered; symbolic links to folders are not followed. The error is the system's error
// number.
std::expected<std::vector<std::string>, int> files_below(const std::string& path,
                                                         std::string_view suffix,
                                                         std::string_view skip);

}  // namespace ostrel::sys
