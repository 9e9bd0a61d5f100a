/*
 * Asks the system how many bytes the caller may still use on the file system holding a path,
 * through one call per platform.
 */
#include "sys/free_space.hpp"

#include "sys/platform.hpp"

#if defined(OSTREL_SYS_WINDOWS)

#include <windows.h>

#include <cerrno>

#include "sys/windows_text.hpp"

namespace ostrel::sys {

std::expected<std::uint64_t, int> free_space(const std::string& path) {
  const auto name = windows::widen(path);
  if (!name) return std::unexpected(EINVAL);
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(name->c_str(), &available, nullptr, nullptr)) {
    return std::unexpected(windows::errno_from(GetLastError()));
  }
  return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace ostrel::sys

#else

#include <sys/statvfs.h>

#include <cerrno>

namespace ostrel::sys {

std::expected<std::uint64_t, int> free_space(const std::string& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return std::unexpected(errno);
  // f_bavail counts units of f_frsize bytes: 1000 units of 4096 give 4096000. Widening both
  // factors first keeps the product from overflowing where those types are narrower.
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

}  // namespace ostrel::sys

#endif
