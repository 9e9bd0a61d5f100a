/*
 * Gives a POSIX run its arguments and turns off the broken-pipe signal.
 */
#include "sys/platform.hpp"
#include "sys/process.hpp"

#if defined(OSTREL_SYS_POSIX)

#include <csignal>

namespace ostrel::sys {

void ignore_broken_pipe() {
  std::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string_view> arguments(int argc, const char* const* argv) {
  std::vector<std::string_view> args;
  args.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  // The views point into argv's own strings, so nothing is copied; a null entry ends the list
  // early.
  for (int i = 0; i < argc && argv[i] != nullptr; ++i)
    args.emplace_back(argv[i]);
  return args;
}

}  // namespace ostrel::sys

#endif  // OSTREL_SYS_POSIX
