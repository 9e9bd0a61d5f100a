// install, uninstall and status: the filter and diff drivers in git's configuration (set with
// git config) and the attribute line that sends notebooks through them.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "git/command_line.hpp"
#include "git/report.hpp"

namespace ostrel::git {

struct Setting {
  std::string_view key;
  std::string_view value;
};

// The merge driver asks for git's labels too, which git before 2.44 leaves as they are; `--`
// keeps a path that starts with a dash an operand.
inline constexpr std::array<Setting, 6> kSettings{{
    {"filter.ostrel.process", "git-ostrel filter-process"},
    {"filter.ostrel.required", "true"},
    {"diff.ostrel.textconv", "git-ostrel textconv"},
    {"diff.ostrel.cachetextconv", "true"},
    {"merge.ostrel.name", "notebooks merged cell by cell by git ostrel"},
    {"merge.ostrel.driver", "git-ostrel merge -- %O %A %B %L %P %S %X %Y"},
}};

inline constexpr std::string_view kAttributeLine = "*.ipynb filter=ostrel diff=ostrel merge=ostrel";
// The line of installs made before the merge driver: recognised, upgraded and removed.
inline constexpr std::string_view kOlderAttributeLine = "*.ipynb filter=ostrel diff=ostrel";

// What install --no-restore sets: the outputs store off (see restore.hpp).
inline constexpr Setting kRestoreOff{"ostrel.restore", "false"};
// Every setting install may add, which uninstall takes away.
inline constexpr auto kAllSettings = [] {
  std::array<Setting, kSettings.size() + 1> all{};
  for (std::size_t i = 0; i < kSettings.size(); ++i)
    all[i] = kSettings[i];
  all.back() = kRestoreOff;
  return all;
}();

// "--local", "--global" or "--system".
std::string scope_option(Scope scope);

// The attributes file of a scope: the repository's info/attributes, git's global attributes file
// (core.attributesFile, else the one under the XDG configuration folder), or the system's.
std::expected<std::string, Failure> attributes_file(Scope scope);

// Whether text holds kAttributeLine (or, when older, kOlderAttributeLine) as one of its lines.
bool has_attribute_line(std::string_view text, bool older = false);

// Whether git has the ostrel filter configured here (in any scope).
bool filter_configured();

// argv0: how git-ostrel was started (see running_program).
std::expected<int, Failure> install_command(const Invocation& inv, std::string_view argv0);
std::expected<int, Failure> uninstall_command(const Invocation& inv);
std::expected<int, Failure> status_command(const Invocation& inv);

}  // namespace ostrel::git
