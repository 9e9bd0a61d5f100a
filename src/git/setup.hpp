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

inline constexpr std::array<Setting, 5> kSettings{{
    {"filter.ostrel.process", "git-ostrel filter-process"},
    {"filter.ostrel.required", "true"},
    {"diff.ostrel.textconv", "git-ostrel textconv"},
    {"diff.ostrel.cachetextconv", "true"},
    // Merges clean all three sides first, so that a branch from before the filter, whose
    // notebooks hold outputs, conflicts only where sources differ.
    {"merge.renormalize", "true"},
}};

inline constexpr std::string_view kAttributeLine = "*.ipynb filter=ostrel diff=ostrel";

// "--local", "--global" or "--system".
std::string scope_option(Scope scope);

// The attributes file of a scope: the repository's info/attributes, git's global attributes file
// (core.attributesFile, else the one under the XDG configuration folder), or the system's.
std::expected<std::string, Failure> attributes_file(Scope scope);

// Whether text holds kAttributeLine as one of its lines.
bool has_attribute_line(std::string_view text);

// Whether git has the ostrel filter configured here (in any scope).
bool filter_configured();

std::expected<int, Failure> install_command(const Invocation& inv);
std::expected<int, Failure> uninstall_command(const Invocation& inv);
std::expected<int, Failure> status_command(const Invocation& inv);

}  // namespace ostrel::git
