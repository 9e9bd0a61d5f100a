#include "sys/files.hpp"
#include "sys/platform.hpp"

#if defined(OSTREL_SYS_WINDOWS)

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>

#include "sys/windows_text.hpp"

namespace ostrel::sys {

namespace {

using windows::errno_from;

// Owns a handle and closes it.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) ::CloseHandle(h_);
  }
  [[nodiscard]] HANDLE get() const { return h_; }
  [[nodiscard]] bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  // Closes now; 0 or the errno value of the failure.
  int close() {
    const BOOL closed = ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return closed != 0 ? 0 : errno_from(::GetLastError());
  }

 private:
  HANDLE h_;
};

int last_error() {
  return errno_from(::GetLastError());
}

bool is_folder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The error of a failed open: Windows says "access denied" for a folder, where POSIX systems
// give EISDIR ("Is a directory"), which reads the same on both.
int open_error(const std::wstring& path) {
  const DWORD code = ::GetLastError();
  if (code == ERROR_ACCESS_DENIED && is_folder(path)) return EISDIR;
  return errno_from(code);
}

std::expected<std::wstring, int> wide(const std::string& path) {
  std::optional<std::wstring> w = windows::widen(path);
  if (!w) return std::unexpected(EINVAL);
  if (w->empty()) return std::unexpected(ENOENT);
  return std::move(*w);
}

int write_all(HANDLE h, std::string_view bytes) {
  constexpr std::size_t kMaxWrite = std::size_t{1} << 30;
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min(bytes.size(), kMaxWrite));
    if (::WriteFile(h, bytes.data(), size, &written, nullptr) == 0) return last_error();
    bytes.remove_prefix(written);
  }
  return 0;
}

// The file a path ends at after its symbolic links (and junctions); the path itself when it is
// none, or does not exist.
std::wstring final_target(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return path;
  }
  Handle h(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return path;
  std::wstring target(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        ::GetFinalPathNameByHandleW(h.get(), target.data(), static_cast<DWORD>(target.size()), 0);
    if (n == 0) return path;
    if (n < target.size()) {
      target.resize(n);
      return target;
    }
    target.resize(n + 1);
  }
}

// Ctrl+C and the console's other stop requests, held back from the creation of the temporary
// file to the rename; one that came meanwhile ends the process afterwards, as it would have.
std::atomic<bool> stop_requested{false};

BOOL WINAPI hold_stop(DWORD) {
  stop_requested = true;
  return TRUE;
}

class HeldStops {
 public:
  HeldStops() { ::SetConsoleCtrlHandler(hold_stop, TRUE); }
  HeldStops(const HeldStops&) = delete;
  HeldStops& operator=(const HeldStops&) = delete;
  ~HeldStops() {
    ::SetConsoleCtrlHandler(hold_stop, FALSE);
    if (stop_requested) ::ExitProcess(STATUS_CONTROL_C_EXIT);
  }
};

// Creates a new file beside target, named ".<name>.<random>"; its path goes to temporary.
std::expected<HANDLE, int> create_temporary(const std::wstring& target, std::wstring& temporary) {
  const std::size_t slash = target.find_last_of(L"/\\:");
  const std::size_t base = slash == std::wstring::npos ? 0 : slash + 1;
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const unsigned long long tag = ::GetTickCount64() ^ (::GetCurrentProcessId() * 2654435761ULL) ^
                                   (static_cast<unsigned long long>(++counter) << 40);
    temporary = target.substr(0, base) + L'.' + target.substr(base) + L'.' +
                std::to_wstring(tag % 1000000000ULL);
    const HANDLE h = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    const DWORD code = ::GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)
      return std::unexpected(errno_from(code));
  }
  return std::unexpected(EEXIST);
}

// Moves temporary over target. A file that another program holds open may refuse for a moment
// (an indexer or a virus scanner): a few tries, a little apart.
int move_over(const std::wstring& temporary, const std::wstring& target) {
  DWORD pause = 1;
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(temporary.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
      return 0;
    }
    const DWORD code = ::GetLastError();
    if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || attempt == 6) {
      return errno_from(code);
    }
    ::Sleep(pause);
    pause *= 4;
  }
}

// Writes bytes to the temporary file, makes them durable, and gives it the attributes kept from
// the file it replaces. A read-only file stays read-only: the attribute is lifted from the old
// file for the move (Windows refuses to replace a read-only file) and set on the new one.
int fill_and_move(HANDLE h, std::string_view bytes, const std::wstring& temporary,
                  const std::wstring& target, DWORD kept) {
  Handle file(h);
  int error = write_all(file.get(), bytes);
  if (error == 0 && ::FlushFileBuffers(file.get()) == 0) error = last_error();
  if (error == 0) error = file.close();
  if (error != 0) return error;
  if (kept == INVALID_FILE_ATTRIBUTES) return move_over(temporary, target);
  constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                    FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD attributes = kept & kKeptAttributes;
  if (attributes != 0 && ::SetFileAttributesW(temporary.c_str(), attributes) == 0) {
    return last_error();
  }
  const bool read_only = (kept & FILE_ATTRIBUTE_READONLY) != 0;
  if (read_only) ::SetFileAttributesW(target.c_str(), kept & ~DWORD{FILE_ATTRIBUTE_READONLY});
  error = move_over(temporary, target);
  if (error != 0) {
    if (read_only) ::SetFileAttributesW(target.c_str(), kept);
    ::SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);  // so that it can go
  }
  return error;
}

}  // namespace

std::expected<std::string, int> read_file(const std::string& path) {
  auto name = wide(path);
  if (!name) return std::unexpected(name.error());
  Handle h(::CreateFileW(name->c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h.valid()) return std::unexpected(open_error(*name));
  std::string all;
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(h.get(), &size) != 0 && size.QuadPart > 0) {
    all.reserve(static_cast<std::size_t>(size.QuadPart) + 1);
  }
  char block[65536];
  for (;;) {
    DWORD n = 0;
    if (::ReadFile(h.get(), block, sizeof block, &n, nullptr) == 0) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) break;  // a pipe's writer left
      return std::unexpected(errno_from(code));
    }
    if (n == 0) break;
    all.append(block, n);
  }
  return all;
}

std::expected<void, int> replace_file(const std::string& path, std::string_view bytes) {
  auto name = wide(path);
  if (!name) return std::unexpected(name.error());
  const std::wstring target = final_target(*name);
  const DWORD kept = ::GetFileAttributesW(target.c_str());
  if (kept == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) return std::unexpected(errno_from(code));
  } else if ((kept & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::unexpected(EISDIR);
  }
  HeldStops held;
  std::wstring temporary;
  auto created = create_temporary(target, temporary);
  if (!created) return std::unexpected(created.error());
  if (const int error = fill_and_move(*created, bytes, temporary, target, kept); error != 0) {
    ::DeleteFileW(temporary.c_str());
    return std::unexpected(error);
  }
  return {};
}

std::expected<void, int> remove_file(const std::string& path) {
  auto name = wide(path);
  if (!name) return std::unexpected(name.error());
  if (::DeleteFileW(name->c_str()) == 0) return std::unexpected(open_error(*name));
  return {};
}

std::expected<void, int> make_parent_folders(const std::string& path) {
  auto name = wide(path);
  if (!name) return std::unexpected(name.error());
  const std::wstring& p = *name;
  // The root is never made: "C:\", "\\server\share\", "\\?\C:\" or a leading separator.
  std::size_t start = 1;
  if (p.starts_with(L"\\\\") || p.starts_with(L"//")) {
    start = p.find_first_of(L"/\\", 2);
    if (start != std::wstring::npos) start = p.find_first_of(L"/\\", start + 1);
    if (start == std::wstring::npos) return {};
    ++start;
  } else if (p.size() >= 2 && p[1] == L':') {
    start = 3;
  }
  for (std::size_t slash = p.find_first_of(L"/\\", start); slash != std::wstring::npos;
       slash = p.find_first_of(L"/\\", slash + 1)) {
    const std::wstring folder = p.substr(0, slash);
    if (::CreateDirectoryW(folder.c_str(), nullptr) != 0) continue;
    const DWORD code = ::GetLastError();
    if (is_folder(folder)) continue;
    return std::unexpected(code == ERROR_ALREADY_EXISTS ? ENOTDIR : errno_from(code));
  }
  return {};
}

bool is_executable_file(const std::string& path) {
  const std::optional<std::wstring> name = windows::widen(path);
  if (!name || name->size() < 4) return false;
  const DWORD attributes = ::GetFileAttributesW(name->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  // Windows runs a file by its extension; CreateProcessW starts these two kinds itself.
  std::wstring tail = name->substr(name->size() - 4);
  for (wchar_t& c : tail) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return tail == L".exe" || tail == L".com";
}

}  // namespace ostrel::sys

#endif  // OSTREL_SYS_WINDOWS
