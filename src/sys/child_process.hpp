// Child processes started from an argument vector, never through a shell.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::sys {

struct ProcessResult {
  int status = 0;   // the exit status; 128 + the signal number when a signal ended it
  std::string out;  // what it wrote on standard output
};

// Runs the program argv[0], found on the PATH (on Windows: along the PATH only, trying ".exe"
// after a name without an extension, never in the current folder unless the PATH names it), with
// the arguments argv, standard input from the null device, standard output captured and standard
// error shared with this process (or sent to the null device when quiet). Waits for it to end. The
// error is the system's error number.
std::expected<ProcessResult, int> run_process(const std::vector<std::string>& argv, bool quiet);

// The same, with input written to the child's standard input, which is then closed; writing and
// reading take turns, so neither side waits on a full pipe.
std::expected<ProcessResult, int> run_process_with_input(const std::vector<std::string>& argv,
                                                         std::string_view input, bool quiet);

// The command line from which a Windows program gets argv back, split by the rules of
// CommandLineToArgvW and of the C runtime. argv[0] is put in quotes when it holds a blank or a
// tab, or is empty. Every other argument goes as it is unless it is empty or holds a blank, a
// tab, a line feed, a vertical tab or a quote; then it goes in quotes, each quote in it escaped
// by a backslash and the backslashes before a quote, or before the closing quote, doubled.
// nullopt when argv[0] holds a quote or any argument a NUL, which no command line can carry. Used
// on Windows; plain text work, so it is there (and tested) everywhere.
std::optional<std::string> windows_command_line(const std::vector<std::string>& argv);

}  // namespace ostrel::sys
