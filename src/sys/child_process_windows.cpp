#include "sys/child_process.hpp"
#include "sys/platform.hpp"

#if defined(OSTREL_SYS_WINDOWS)

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string_view>
#include <thread>

#include "sys/environment.hpp"
#include "sys/windows_text.hpp"

namespace ostrel::sys {

namespace {

using windows::errno_from;

// Owns a handle and closes it.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  [[nodiscard]] HANDLE get() const { return h_; }
  HANDLE* out() { return &h_; }
  void reset(HANDLE h = nullptr) {
    if (h_ != nullptr) ::CloseHandle(h_);
    h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
  }

 private:
  HANDLE h_ = nullptr;
};

// The null device, opened for the child to inherit.
HANDLE null_device(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// An inheritable copy of this process's standard error; none when it has none.
HANDLE inherited_error() {
  const HANDLE own = ::GetStdHandle(STD_ERROR_HANDLE);
  HANDLE copy = nullptr;
  if (own == nullptr || own == INVALID_HANDLE_VALUE ||
      ::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS) == 0) {
    return nullptr;
  }
  return copy;
}

// Reads the pipe to its end (its writer gone) into out; 0 or an errno value.
int read_to_end(HANDLE pipe, std::string& out) {
  char block[65536];
  for (;;) {
    DWORD n = 0;
    if (::ReadFile(pipe, block, sizeof block, &n, nullptr) == 0) {
      const DWORD code = ::GetLastError();
      return code == ERROR_BROKEN_PIPE ? 0 : errno_from(code);
    }
    out.append(block, n);
  }
}

// Writes all of input to the pipe, then closes it; stops early when the child closes its end.
void write_and_close(HANDLE pipe, std::string_view input) {
  while (!input.empty()) {
    DWORD n = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(input.size(), 65536));
    if (::WriteFile(pipe, input.data(), chunk, &n, nullptr) == 0) break;
    input.remove_prefix(n);
  }
  ::CloseHandle(pipe);
}

// The child's three standard streams: input from the null device or from a pipe whose writing
// end stays here, output into a pipe whose reading end stays here, error shared with this process
// or sent to the null device.
struct Streams {
  Handle input, output, error, reader, writer;
};

int open_streams(bool quiet, bool piped_input, Streams& s) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (::CreatePipe(s.reader.out(), s.output.out(), &inherit, 0) == 0) {
    return errno_from(::GetLastError());
  }
  ::SetHandleInformation(s.reader.get(), HANDLE_FLAG_INHERIT, 0);
  if (piped_input) {
    if (::CreatePipe(s.input.out(), s.writer.out(), &inherit, 0) == 0) {
      return errno_from(::GetLastError());
    }
    ::SetHandleInformation(s.writer.get(), HANDLE_FLAG_INHERIT, 0);
  } else {
    s.input.reset(null_device(GENERIC_READ));
  }
  s.error.reset(quiet ? null_device(GENERIC_WRITE) : inherited_error());
  return 0;
}

// Starts the program with exactly the three handles of streams (not every inheritable handle of
// this process), and gives back its process handle.
std::expected<HANDLE, int> start(const std::wstring& program, std::wstring& line, Streams& s) {
  HANDLE handles[3];
  DWORD count = 0;
  for (HANDLE h : {s.input.get(), s.output.get(), s.error.get()}) {
    if (h != nullptr) handles[count++] = h;
  }
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<std::byte> list_memory(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  if (::InitializeProcThreadAttributeList(list, 1, 0, &size) == 0) {
    return std::unexpected(errno_from(::GetLastError()));
  }
  ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                              count * sizeof(HANDLE), nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = s.input.get();
  startup.StartupInfo.hStdOutput = s.output.get();
  startup.StartupInfo.hStdError = s.error.get();
  // Without a console of its own to share, a console program would open a window.
  const DWORD no_window = ::GetConsoleWindow() == nullptr ? CREATE_NO_WINDOW : 0;
  PROCESS_INFORMATION process{};
  const BOOL started =
      ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | no_window,
                       nullptr, nullptr, &startup.StartupInfo, &process);
  const DWORD code = ::GetLastError();
  ::DeleteProcThreadAttributeList(list);
  if (started == 0) {
    return std::unexpected(code == ERROR_FILENAME_EXCED_RANGE ? E2BIG : errno_from(code));
  }
  ::CloseHandle(process.hThread);
  return process.hProcess;
}

std::expected<ProcessResult, int> run(const std::vector<std::string>& argv,
                                      const std::string_view* input, bool quiet) {
  if (argv.empty()) return std::unexpected(EINVAL);
  const std::optional<std::string> found = find_program(argv[0]);
  if (!found) return std::unexpected(ENOENT);
  const std::optional<std::string> text = windows_command_line(argv);
  std::optional<std::wstring> line = text ? windows::widen(*text) : std::nullopt;
  const std::optional<std::wstring> program = windows::widen(*found);
  if (!line || !program) return std::unexpected(EINVAL);

  Streams streams;
  const int opened = open_streams(quiet, input != nullptr, streams);
  if (opened != 0) return std::unexpected(opened);
  auto started = start(*program, *line, streams);
  // Only the child holds its ends now, so the output pipe ends when the child does.
  streams.output.reset();
  streams.input.reset();
  if (!started) return std::unexpected(started.error());
  Handle process(*started);
  std::thread writer;
  if (input != nullptr) {
    writer = std::thread(write_and_close, streams.writer.get(), *input);
    *streams.writer.out() = nullptr;  // the thread closes it
  }
  ProcessResult result;
  const int read_error = read_to_end(streams.reader.get(), result.out);
  if (writer.joinable()) writer.join();
  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  if (::GetExitCodeProcess(process.get(), &code) == 0) {
    return std::unexpected(errno_from(::GetLastError()));
  }
  if (read_error != 0) return std::unexpected(read_error);
  result.status = static_cast<int>(code);
  return result;
}

}  // namespace

std::expected<ProcessResult, int> run_process(const std::vector<std::string>& argv, bool quiet) {
  return run(argv, nullptr, quiet);
}

std::expected<ProcessResult, int> run_process_with_input(const std::vector<std::string>& argv,
                                                         std::string_view input, bool quiet) {
  return run(argv, &input, quiet);
}

}  // namespace ostrel::sys

#endif  // OSTREL_SYS_WINDOWS
