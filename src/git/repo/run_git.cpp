/*
 * Each call puts "git" in front of the arguments and returns the exit status with the captured
 * output. A git that cannot be run is a Failure; git_output, built on run_git, makes one of a
 * non-zero status too.
 */
#include "git/repo/run_git.hpp"

#include "sys/child_process.hpp"
#include "sys/error_text.hpp"

namespace ostrel::git {

std::expected<GitResult, Failure> run_git(const std::vector<std::string>& args, bool quiet) {
  std::vector<std::string> argv{"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto ran = sys::run_process(argv, quiet);
  if (!ran)
    return std::unexpected(
        Failure{joined({"cannot run git: ", sys::system_error_text(ran.error())})});
  return GitResult{ran->status, std::move(ran->out)};
}

std::expected<GitResult, Failure> run_git_with_input(const std::vector<std::string>& args,
                                                     std::string_view input, bool quiet) {
  std::vector<std::string> argv{"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto ran = sys::run_process_with_input(argv, input, quiet);
  if (!ran)
    return std::unexpected(
        Failure{joined({"cannot run git: ", sys::system_error_text(ran.error())})});
  return GitResult{ran->status, std::move(ran->out)};
}

std::expected<std::string, Failure> git_output(const std::vector<std::string>& args) {
  auto ran = run_git(args);
  if (!ran) return std::unexpected(ran.error());
  if (ran->status != 0) {
    std::string command = "git";
    // Names the command up to the first option after it, so {"config", "--get", "x"} gives "git
    // config"; an option that comes first is kept, so {"-C", "d", "config", "--get"} gives "git -C
    // d config".
    for (const std::string& a : args) {
      if (a.starts_with('-') && command != "git") break;
      command += ' ';
      command += a;
    }
    return std::unexpected(
        Failure{joined({command, " ended with status ", std::to_string(ran->status)})});
  }
  // One line feed goes, no more: output ending in two keeps one.
  if (ran->out.ends_with('\n')) ran->out.pop_back();
  return std::move(ran->out);
}

}  // namespace ostrel::git
