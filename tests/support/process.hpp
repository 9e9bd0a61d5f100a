// The one way tests run the built binary: as a child process, through the launcher that CMake
// fills (the binary itself, or an emulator), capturing what it writes and how it ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launcher.hpp"

namespace ostrel::testing {

// Environment changes: a name set to a value, or unset (nullopt).
using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Where a standard stream of the child goes.
struct Redirect {
  enum class Kind { capture, closed, file, descriptor };
  Kind kind = Kind::capture;
  std::string path;  // file: created or truncated
  int fd = -1;       // descriptor: one the test holds, handed over as it is (POSIX only)

  static Redirect closed() { return {Kind::closed, {}, -1}; }
  static Redirect file(std::string path) { return {Kind::file, std::move(path), -1}; }
  static Redirect descriptor(int fd) { return {Kind::descriptor, {}, fd}; }
};

struct RunOptions {
  std::string program = kBinary;  // the built binary, or a copy or link of it
  std::string cwd;                // empty: inherit
  Env env;
  std::optional<std::string> in;  // written to standard input through a pipe; nullopt: inherit
  Redirect out;
  Redirect err;
  std::optional<std::uint64_t> address_space_limit;  // bytes (POSIX only)
};

struct RunResult {
  std::string out;  // what was captured
  std::string err;
  int status = -1;  // exit status, or -1 when a signal ended it
  int signal = 0;
};

RunResult run(const std::vector<std::string>& args, const RunOptions& options = {});

// Whether the binary runs under an emulator (which may not enforce every limit of the system).
bool runs_under_emulator();

// An argument that is not UTF-8 in the form this platform can pass: raw bytes on POSIX systems,
// a surrogate without its pair on Windows (whose arguments are UTF-16), which the binary receives
// as the three bytes ED A0 80.
std::string not_utf8_argument();

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace ostrel::testing
