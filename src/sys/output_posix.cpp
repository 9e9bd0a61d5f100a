/*
 * Writes finished text straight to the POSIX descriptors for standard output and error, with no
 * buffer of its own to flush.
 */
#include "sys/output.hpp"
#include "sys/platform.hpp"

#if defined(OSTREL_SYS_POSIX)

#include <unistd.h>

#include <cerrno>

namespace ostrel::sys {

namespace {

int descriptor(Stream stream) {
  return stream == Stream::out ? STDOUT_FILENO : STDERR_FILENO;
}

}  // namespace

int write_all(Stream stream, std::string_view text) {
  const int fd = descriptor(stream);
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EBADF ? 0 : errno;
    }
    // After a short write only the rest is sent: 10 bytes taken of 25 leave 15 for the next round.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

bool is_terminal(Stream stream) {
  return ::isatty(descriptor(stream)) != 0;
}

bool enable_escape_sequences(Stream) {
  return true;
}

void use_binary_streams() {}

}  // namespace ostrel::sys

#endif  // OSTREL_SYS_POSIX
