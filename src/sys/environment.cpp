#include "sys/environment.hpp"

#include <cstdlib>

#include "sys/files.hpp"
#include "sys/platform.hpp"

#if defined(OSTREL_SYS_WINDOWS)
#include <windows.h>

#include "sys/windows_text.hpp"
#endif

namespace ostrel::sys {

namespace {

#if defined(OSTREL_SYS_WINDOWS)
constexpr char kPathSeparator = ';';
constexpr std::string_view kFolderSeparators = "/\\:";

bool has_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0;
}
#else
constexpr char kPathSeparator = ':';
constexpr std::string_view kFolderSeparators = "/";
#endif

}  // namespace

std::optional<std::string> environment_variable(const char* name) {
#if defined(OSTREL_SYS_WINDOWS)
  // The system's own UTF-16 environment: the C library's narrow one holds the ANSI code page's
  // version of a value.
  const std::optional<std::wstring> wide_name = windows::widen(name);
  if (!wide_name) return std::nullopt;
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(wide_name->c_str(), value.data(),
                                              static_cast<DWORD>(value.size()));
    if (n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (n < value.size()) {
      value.resize(n);
      return windows::narrow(value);
    }
    value.resize(n);  // the size it needs, its final NUL included
  }
#else
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
#endif
}

std::string home_folder() {
  std::optional<std::string> home = environment_variable("HOME");
#if defined(OSTREL_SYS_WINDOWS)
  if (!home || home->empty()) {
    const auto drive = environment_variable("HOMEDRIVE");
    const auto path = environment_variable("HOMEPATH");
    if (drive && path && !path->empty()) home = *drive + *path;
  }
  if (!home || home->empty()) home = environment_variable("USERPROFILE");
#endif
  return home.value_or(std::string());
}

std::vector<std::string> path_folders() {
  const std::string path = environment_variable("PATH").value_or(std::string());
  std::vector<std::string> folders;
  std::string_view rest = path;
  for (;;) {
    const std::size_t end = rest.find(kPathSeparator);
    std::string_view folder = rest.substr(0, end);
#if defined(OSTREL_SYS_WINDOWS)
    if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') {
      folder = folder.substr(1, folder.size() - 2);
    }
    if (!folder.empty()) folders.emplace_back(folder);
#else
    folders.emplace_back(folder.empty() ? "." : folder);
#endif
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return folders;
}

std::optional<std::string> program_in(std::string_view folder, std::string_view name) {
  std::string candidate(folder);
  if (!candidate.empty() && kFolderSeparators.find(candidate.back()) == std::string::npos) {
    candidate += '/';
  }
  candidate += name;
#if defined(OSTREL_SYS_WINDOWS)
  for (char& c : candidate) {
    if (c == '\\') c = '/';
  }
  if (!has_extension(name)) candidate += ".exe";
#endif
  if (is_executable_file(candidate)) return candidate;
  return std::nullopt;
}

std::optional<std::string> find_program(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.find_first_of(kFolderSeparators) != std::string_view::npos) {
    const std::size_t cut = name.find_last_of(kFolderSeparators) + 1;
    return program_in(name.substr(0, cut), name.substr(cut));
  }
  for (const std::string& folder : path_folders()) {
    if (auto found = program_in(folder, name)) return found;
  }
  return std::nullopt;
}

}  // namespace ostrel::sys
