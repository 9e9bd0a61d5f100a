// The command line of git-ostrel: a command, its options and its operands.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::git {

enum class Command : std::uint8_t {
  help,
  version,
  install,
  uninstall,
  status,
  clean,
  textconv,
  check,
  strip,
  refresh,
  filter_process,
  merge,
};

// Which git configuration install, uninstall and status work on.
enum class Scope : std::uint8_t { local, global, system };

struct Invocation {
  Command command = Command::help;
  Scope scope = Scope::local;
  bool scope_given = false;
  std::optional<std::string> attributes_file;  // --attributes FILE
  bool no_restore = false;                     // install --no-restore
  bool cached = false;                         // check --cached
  std::optional<std::string> rev;              // check --rev REV
  bool renormalize = false;                    // install --renormalize
  std::vector<std::string> operands;
};

// The arguments after the program name. A usage error is the sentence that says what is wrong.
std::expected<Invocation, std::string> parse_command_line(std::span<const std::string_view> args);

}  // namespace ostrel::git
