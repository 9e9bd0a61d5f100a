/*
 * Implements the file source on a POSIX descriptor, which is held from open to the destructor and
 * read without stdio.
 */
#include "sys/platform.hpp"
#include "sys/source.hpp"

#include <algorithm>

#if defined(OSTREL_SYS_POSIX)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace ostrel::sys {

FileSource::FileSource(int fd) : fd_(fd) {}

// The moved-from source is left with -1, which its destructor skips, so the descriptor is closed
// once. The buffer's bytes are not carried over.
FileSource::FileSource(FileSource&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<FileSource, int> FileSource::open(const std::string& path) {
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor out of programs this process may execute; O_NOCTTY keeps a
    // terminal opened by path from becoming the controlling one.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  return FileSource(fd);
}

std::expected<std::size_t, int> FileSource::read_into(std::span<unsigned char> room) {
  for (;;) {
    const ssize_t n = ::read(fd_, room.data(), std::min(room.size(), kBufferSize));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

std::size_t FileSource::size_hint() const {
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    return static_cast<std::size_t>(st.st_size);
  }
  return 0;
}

}  // namespace ostrel::sys

#endif  // OSTREL_SYS_POSIX
