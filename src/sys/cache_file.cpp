#include "sys/cache_file.hpp"

#include "sys/platform.hpp"

#if defined(OSTREL_SYS_WINDOWS)

#include "sys/files.hpp"

namespace ostrel::sys {

std::expected<void, int> replace_cache_file(const std::string& path, std::string_view bytes) {
  return replace_file(path, bytes);
}

}  // namespace ostrel::sys

#else

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ostrel::sys {

std::expected<void, int> replace_cache_file(const std::string& path, std::string_view bytes) {
  const std::size_t slash = path.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::string temporary = path.substr(0, base) + '.' + path.substr(base) + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return std::unexpected(errno);
  int error = 0;
  ::fchmod(fd, [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
  }());
  while (error == 0 && !bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  }
  return {};
}

}  // namespace ostrel::sys

#endif
