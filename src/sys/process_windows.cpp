#include "sys/platform.hpp"
#include "sys/process.hpp"
#include "sys/windows_text.hpp"

#if defined(OSTREL_SYS_WINDOWS)

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

namespace ostrel::sys {

namespace {

// The program path with '/' between its parts and without a final ".exe" (in any case).
std::string program_path(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.size() > 4) {
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (tail == ".exe") path.resize(path.size() - 4);
  }
  return path;
}

}  // namespace

void ignore_broken_pipe() {}

std::vector<std::string_view> arguments(int argc, const char* const* argv) {
  // Kept for the whole run: the views handed out point into it.
  static std::vector<std::string> storage;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) {
    for (int i = 0; i < argc && argv[i] != nullptr; ++i)
      storage.emplace_back(argv[i]);
  } else {
    for (int i = 0; i < count; ++i)
      storage.push_back(windows::narrow(wide[i]));
    ::LocalFree(wide);
  }
  if (!storage.empty()) storage.front() = program_path(storage.front());
  return {storage.begin(), storage.end()};
}

}  // namespace ostrel::sys

#endif  // OSTREL_SYS_WINDOWS
