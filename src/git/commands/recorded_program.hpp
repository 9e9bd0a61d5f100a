// The git-ostrel that git runs: install records the absolute path of the program that ran it, as
// found on the PATH (links are not followed, so that a program upgraded in place is still the one
// run), in the commands of the filter, diff and merge drivers; git runs those through `sh -c`, so
// the path is quoted for the shell. status reads the path back and checks that it runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "git/commands/setup.hpp"

namespace ostrel::git {

// The program started as argv0: made absolute from the current folder when it names a folder,
// else the first of that name along the PATH (git puts its own folder of programs first there);
// "git-ostrel" when neither finds it.
std::string running_program(std::string_view argv0);

// path as one shell word: as it is when it holds only letters, digits and "+,-./:=@_", else
// between single quotes, each single quote in it written '\''.
std::string shell_word(std::string_view path);

// Whether the setting's value is a command that starts with the program ("git-ostrel ...").
bool is_command(const Setting& s);

// The value install gives the setting when program runs git-ostrel.
std::string setting_value(const Setting& s, std::string_view program);

// The program of a command setting's value when it is one install gives (with any program whose
// name starts with "git-ostrel", or the bare name of older installs); nothing otherwise. For any
// other setting, its value itself (as an empty program) when it is the one install gives.
std::optional<std::string> recorded_program(const Setting& s, std::string_view value);

}  // namespace ostrel::git
