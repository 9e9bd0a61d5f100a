// The texts the command line ends with: the help screen, the version line and the argument error
// messages. Each is composed whole in memory; nothing here writes or exits.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.hpp"

namespace ostrel::cli {

// How an argument is named in help screens, usage lines and messages: "<input>", "--clear_code",
// "--filter <filter_cells>".
[[nodiscard]] std::string display_form(const ArgSpec& arg);

// "ostrel 1.0", or the invocation name with blanks turned into "-" when it has a blank.
[[nodiscard]] std::string version_line(const CommandSpec& command, std::string_view invocation);

[[nodiscard]] std::string help_screen(const CommandSpec& command, std::string_view invocation);

// "ostrel [FLAGS] [OPTIONS] <input>".
[[nodiscard]] std::string full_usage(const CommandSpec& command, std::string_view invocation);

// The invocation name, the required positionals, then the display forms of the given arguments
// that are not positional; the full form when no such argument is given.
[[nodiscard]] std::string context_usage(const CommandSpec& command, std::string_view invocation,
                                        std::span<const ArgSpec* const> given);

struct ArgumentError {
  enum class Kind : std::uint8_t {
    missing_argument,
    unexpected_argument,
    empty_value,
    given_twice
  };
  Kind kind = Kind::unexpected_argument;
  // missing_argument: the display forms of the missing arguments; otherwise one element: the
  // argument as the message names it (valid UTF-8).
  std::vector<std::string> names;
  std::string suggestion;  // unexpected long option only: the suggested long name, or empty
  std::string usage;       // the usage line to show
};

[[nodiscard]] std::string error_message(const ArgumentError& error, bool colour);

}  // namespace ostrel::cli
