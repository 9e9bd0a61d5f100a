#include "sys/platform.hpp"
#include "sys/source.hpp"

#include <algorithm>
#include "sys/windows_text.hpp"

#if defined(OSTREL_SYS_WINDOWS)

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <utility>

namespace ostrel::sys {

FileSource::FileSource(int fd) : fd_(fd) {}

FileSource::FileSource(FileSource&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileSource::~FileSource() {
  if (fd_ >= 0) ::_close(fd_);
}

std::expected<FileSource, int> FileSource::open(const std::string& path) {
  const std::optional<std::wstring> name = windows::widen(path);
  if (!name) return std::unexpected(EINVAL);
  if (name->empty()) return std::unexpected(ENOENT);
  const std::wstring& wide = *name;
  const int fd = ::_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd >= 0) return FileSource(fd);
  const int error = errno;
  // Windows does not open a directory as a file and says "access denied". POSIX systems open it
  // and fail the first read with EISDIR; the nearest faithful report is that same EISDIR, "Is a
  // directory (os error 21)", given at the open.
  if (error == EACCES) {
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return std::unexpected(EISDIR);
    }
  }
  return std::unexpected(error);
}

std::expected<std::size_t, int> FileSource::read_into(std::span<unsigned char> room) {
  for (;;) {
    const int n =
        ::_read(fd_, room.data(), static_cast<unsigned>(std::min(room.size(), kBufferSize)));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

std::size_t FileSource::size_hint() const {
  struct _stat64 st {};
  if (::_fstat64(fd_, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG && st.st_size > 0) {
    return static_cast<std::size_t>(st.st_size);
  }
  return 0;
}

}  // namespace ostrel::sys

#endif  // OSTREL_SYS_WINDOWS
