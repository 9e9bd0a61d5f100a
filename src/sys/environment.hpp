// The environment as the git companion needs it: variables as UTF-8, the home folder, and
// programs found along the PATH, each by this system's own rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::sys {

// The variable's value as UTF-8; nullopt when it is not set.
std::optional<std::string> environment_variable(const char* name);

// The user's home folder as git finds it: HOME; on Windows, when HOME is unset or empty,
// HOMEDRIVE followed by HOMEPATH, then USERPROFILE. Empty when there is none.
std::string home_folder();

// The folders of the PATH, in order. On POSIX systems entries are split at ':' and an empty one
// is the current folder ("."); on Windows they are split at ';', quotes around an entry are
// dropped and empty entries are skipped.
std::vector<std::string> path_folders();

// The program called name in folder, when one is there: folder + '/' + name where that is an
// executable file. On Windows a name without an extension is tried with ".exe", and the path
// uses '/' between its parts (as git shows paths there).
std::optional<std::string> program_in(std::string_view folder, std::string_view name);

// The program name is run as: name itself when it holds a folder separator, else the first
// program of that name along the PATH (the current folder is searched only where the PATH says
// so, on every system).
std::optional<std::string> find_program(std::string_view name);

}  // namespace ostrel::sys
