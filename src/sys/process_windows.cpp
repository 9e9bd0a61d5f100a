#include "sys/platform.hpp"
#include "sys/process.hpp"

#if defined(OSTREL_SYS_WINDOWS)

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

namespace ostrel::sys {

namespace {

void append_code_point(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16 to UTF-8. A surrogate without its pair is encoded as if it were a character (ED A0..BF
// xx): bytes that are not UTF-8, so the program's own UTF-8 checks report it.
std::string to_utf8(const wchar_t* text) {
  std::string out;
  for (const wchar_t* p = text; *p != 0; ++p) {
    const auto unit = static_cast<char32_t>(*p);
    const auto next = static_cast<char32_t>(p[1]);
    if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      append_code_point(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
      ++p;
    } else {
      append_code_point(out, unit);
    }
  }
  return out;
}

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
      storage.push_back(to_utf8(wide[i]));
    ::LocalFree(wide);
  }
  if (!storage.empty()) storage.front() = program_path(storage.front());
  return {storage.begin(), storage.end()};
}

}  // namespace ostrel::sys

#endif  // OSTREL_SYS_WINDOWS
