// Child processes started from an argument vector, never through a shell.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::sys {

struct ProcessResult {
  int status = 0;   // the exit status; 128 + the signal number when a signal ended it
  std::string out;  // what it wrote on standard output
};

// Runs the program argv[0], found on the PATH, with the arguments argv, standard input from the
// null device, standard output captured and standard error shared with this process (or sent
// to the null device when quiet). Waits for it to end. The error is the system's error number.
std::expected<ProcessResult, int> run_process(const std::vector<std::string>& argv, bool quiet);

// The same, with input written to the child's standard input, which is then closed; writing and
// reading take turns, so neither side waits on a full pipe.
std::expected<ProcessResult, int> run_process_with_input(const std::vector<std::string>& argv,
                                                         std::string_view input, bool quiet);

}  // namespace ostrel::sys
