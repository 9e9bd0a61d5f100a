/*
 * Moves raw bytes between the program and descriptors 0, 1 and 2. The platform differences sit in
 * read_fd and write_fd; the public functions add the descriptor number and, for a whole input, a
 * growing buffer. Failures travel up as errno values, except on standard error.
 */
#include "sys/standard_streams.hpp"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace ostrel::sys {

namespace {

#if defined(_WIN32)
std::expected<std::size_t, int> read_fd(int fd, std::span<char> into) {
  // Text mode would turn CR LF into LF and end the input at a Ctrl+Z.
  _setmode(fd, _O_BINARY);
  const int n = _read(fd, into.data(), static_cast<unsigned>(into.size()));
  if (n < 0) return std::unexpected(errno);
  return static_cast<std::size_t>(n);
}
std::expected<void, int> write_fd(int fd, std::string_view bytes) {
  _setmode(fd, _O_BINARY);
  while (!bytes.empty()) {
    const int n = _write(fd, bytes.data(), static_cast<unsigned>(bytes.size()));
    if (n < 0) return std::unexpected(errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}
#else
std::expected<std::size_t, int> read_fd(int fd, std::span<char> into) {
  for (;;) {
    const ssize_t n = ::read(fd, into.data(), into.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    // EINTR means that a signal came before any byte was read, so reading again loses nothing.
    if (errno != EINTR) return std::unexpected(errno);
  }
}
std::expected<void, int> write_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}
#endif

}  // namespace

std::expected<std::size_t, int> read_stdin(std::span<char> into) {
  return read_fd(0, into);
}

std::expected<std::string, int> read_all_stdin() {
  std::string all;
  std::size_t used = 0;
  for (;;) {
    // The first `used` bytes are input, the rest is room. The string starts at 64 KiB and doubles
    // when less than that is free: after a first read of 10 bytes it grows to 128 KiB.
    if (all.size() - used < 65536)
      all.resize(all.size() + std::max<std::size_t>(all.size(), 65536));
    auto n = read_fd(0, std::span<char>(all.data() + used, all.size() - used));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    used += *n;
  }
  all.resize(used);
  return all;
}

std::expected<void, int> write_stdout(std::string_view bytes) {
  return write_fd(1, bytes);
}

void write_stderr(std::string_view bytes) {
  (void)write_fd(2, bytes);
}

void ignore_broken_pipe() {
#if !defined(_WIN32)
  // The setting holds for the whole process and has to be made before the first write that may
  // meet a closed pipe; write_fd then returns EPIPE.
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace ostrel::sys
