/*
 * Reads standard input through the platform's own read call, with no stdio buffer between.
 * read_all_stdin repeats read_stdin until it gives 0; an error ends the loop and drops what was
 * read.
 */
#include "sys/standard_input.hpp"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>

namespace ostrel::sys {

std::expected<std::size_t, int> read_stdin(std::span<char> into) {
#if defined(_WIN32)
  // Binary (as use_binary_streams also sets it), so that no CR is taken out and a Ctrl+Z does
  // not end the input.
  static const bool binary = _setmode(0, _O_BINARY) != -1;
  (void)binary;
  // _read returns its count as an int, so one request is held to 1 GiB; a caller that wants more
  // calls again.
  constexpr std::size_t kMaxRead = std::size_t{1} << 30;
  const int n = _read(0, into.data(), static_cast<unsigned>(std::min(into.size(), kMaxRead)));
  if (n < 0) return std::unexpected(errno);
  return static_cast<std::size_t>(n);
#else
  for (;;) {
    const ssize_t n = ::read(0, into.data(), into.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(errno);
  }
#endif
}

std::expected<std::string, int> read_all_stdin() {
  constexpr std::size_t kStep = 65536;
  std::string all;
  std::size_t used = 0;
  for (;;) {
    // Keeps at least 64 KiB of room, because a read into no room would also give 0 and look like
    // the end.
    if (all.size() - used < kStep) all.resize(all.size() + std::max(all.size(), kStep));
    auto n = read_stdin(std::span<char>(all.data() + used, all.size() - used));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    used += *n;
  }
  all.resize(used);
  return all;
}

}  // namespace ostrel::sys
