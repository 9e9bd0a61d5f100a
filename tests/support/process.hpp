// Runs the built binary as a child process and captures what it writes and how it ends.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::testing {

struct RunOptions {
  std::string program = OSTREL_BINARY;  // path to execute
  std::optional<std::string> argv0;     // argv[0]; defaults to program
  std::string cwd;                      // empty: inherit
  std::vector<std::pair<std::string, std::optional<std::string>>>
      env;                    // set (value) or unset (nullopt)
  bool close_stdout = false;  // start the child with descriptor 1 closed
  std::string stdout_path;    // redirect standard output to this file instead of capturing
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;
};

RunResult run(const std::vector<std::string>& args, const RunOptions& options = {});

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace ostrel::testing
