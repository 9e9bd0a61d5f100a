#include "sys/output.hpp"
#include "sys/platform.hpp"

#if defined(OSTREL_SYS_WINDOWS)

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace ostrel::sys {

namespace {

HANDLE handle(Stream stream) {
  return ::GetStdHandle(stream == Stream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// The errno value that a failed write reports. A pipe whose reader has gone (ERROR_NO_DATA, or
// ERROR_BROKEN_PIPE) is EPIPE, as on POSIX systems once SIGPIPE is ignored; a full disk ENOSPC.
// Anything else is reported as an input/output error.
int write_error(DWORD code) {
  switch (code) {
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE:
      return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    default:
      return EIO;
  }
}

}  // namespace

int write_all(Stream stream, std::string_view text) {
  const HANDLE h = handle(stream);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return 0;  // not open at all
  constexpr std::size_t kMaxWrite = std::size_t{1} << 30;
  while (!text.empty()) {
    const auto size = static_cast<DWORD>(std::min(text.size(), kMaxWrite));
    DWORD written = 0;
    if (::WriteFile(h, text.data(), size, &written, nullptr) == 0) {
      const DWORD code = ::GetLastError();
      return code == ERROR_INVALID_HANDLE ? 0 : write_error(code);
    }
    text.remove_prefix(written);
  }
  return 0;
}

bool is_terminal(Stream stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle(stream), &mode) != 0;
}

bool enable_escape_sequences(Stream stream) {
  const HANDLE h = handle(stream);
  DWORD mode = 0;
  if (::GetConsoleMode(h, &mode) == 0) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  return ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void use_binary_streams() {
  // Only the streams the process was given: some C runtimes stop the process when asked to
  // change the mode of a descriptor that is not open.
  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int fd = 0; fd < 3; ++fd) {
    const HANDLE h = ::GetStdHandle(streams[fd]);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) (void)::_setmode(fd, _O_BINARY);
  }
}

}  // namespace ostrel::sys

#endif  // OSTREL_SYS_WINDOWS
