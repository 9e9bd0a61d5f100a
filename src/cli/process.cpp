// The command line's contact with the process: the environment that decides colour, the one write
// of a final text, and the exit.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.hpp"

namespace ostrel::cli {

namespace {

// Writes all of text to fd with one write, repeated only when a signal interrupts it or it comes
// back short. Returns 0 or the error number; a descriptor that is not open counts as written.
int write_whole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EBADF ? 0 : errno;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::string system_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

}  // namespace

bool colour_wanted() {
  if (::isatty(STDERR_FILENO) == 0) return false;
  const char* term = std::getenv("TERM");
  if (term == nullptr || std::string_view(term) == "dumb") return false;
  return std::getenv("NO_COLOR") == nullptr;
}

void finish(const Termination& t) {
  const int fd = t.stream == Termination::Stream::out ? STDOUT_FILENO : STDERR_FILENO;
  int status = t.status;
  if (const int error = write_whole(fd, t.text); error != 0) {
    status = kFailureStatus;
    if (!t.write_failure.empty()) {
      (void)write_whole(STDERR_FILENO, t.write_failure + system_error_text(error) + "\n");
    }
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

ParsedArgs parse_or_exit(const CommandSpec& command, int argc, const char* const* argv) {
  std::vector<std::string_view> args;
  args.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc && argv[i] != nullptr; ++i)
    args.emplace_back(argv[i]);
  ParseOutcome outcome = parse(command, args, colour_wanted());
  if (const auto* end = std::get_if<Termination>(&outcome)) finish(*end);
  return std::get<ParsedArgs>(std::move(outcome));
}

}  // namespace ostrel::cli
