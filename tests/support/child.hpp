// Runs the built binary with its standard output wired as a fault test needs it: captured, closed
// outright, or any descriptor the test holds (a pipe whose reader has gone, /dev/full); optionally
// under a limit on its address space, set in the child before exec.
#pragma once

#include <sys/resource.h>

#include <optional>
#include <string>
#include <vector>

namespace ostrel::testing {

struct ChildOptions {
  enum class Stdout { capture, closed, descriptor };
  Stdout stdout_kind = Stdout::capture;
  int stdout_fd = -1;  // Stdout::descriptor: handed to the child as its standard output
  std::optional<rlim_t> address_space_limit;  // bytes, RLIMIT_AS
  std::string cwd;                            // empty: inherit
};

struct ChildResult {
  std::string out;  // only with Stdout::capture
  std::string err;
  int status = -1;  // exit status, or -1 when a signal ended it
  int signal = 0;
};

ChildResult run_child(const std::vector<std::string>& args, const ChildOptions& options = {});

}  // namespace ostrel::testing
