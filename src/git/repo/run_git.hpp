// git run as a child process, with an argument vector.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "git/report.hpp"

namespace ostrel::git {

struct GitResult {
  int status = 0;
  std::string out;  // standard output
};

// Runs `git args...`. Failing to start git is a Failure; git's own status is in the result.
// git's standard error is shared, or sent to the null device when quiet.
std::expected<GitResult, Failure> run_git(const std::vector<std::string>& args, bool quiet = false);

// The same, with input on git's standard input.
std::expected<GitResult, Failure> run_git_with_input(const std::vector<std::string>& args,
                                                     std::string_view input, bool quiet = false);

// The same, where any status but 0 is a Failure naming the command; the output is trimmed of its
// final line feed.
std::expected<std::string, Failure> git_output(const std::vector<std::string>& args);

}  // namespace ostrel::git
