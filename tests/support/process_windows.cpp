/*
 * Starts a child process on Windows, feeds its standard input, captures its output and returns its
 * exit code. Text passes from UTF-8 to UTF-16 through widen; run joins the quoted arguments into
 * one command line, builds the environment block and prepares the standard handles. After
 * CreateProcessW the parent closes the child's ends, so that a capture pipe ends once the child's
 * side is gone. Input, standard output and standard error then move at the same time on separate
 * threads, and a failed start is reported only after these are joined.
 */
#if defined(_WIN32)

#include <windows.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <thread>

#include "support/process.hpp"

namespace ostrel::testing {

namespace {

// The length of the UTF-8 sequence at text[i] (a surrogate's three-byte form included), or 0 when
// the bytes there are not one.
std::size_t sequence_length(const std::string& text, std::size_t i, char32_t& c) {
  const auto b = static_cast<unsigned char>(text[i]);
  std::size_t n = 0;
  char32_t min = 0;
  if (b < 0x80) {
    c = b;
    return 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    // min is the smallest code point that needs n bytes. C0 and C1 are left out above because they
    // could only begin an over-long form.
    n = 2, c = b & 0x1Fu, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, c = b & 0x0Fu, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, c = b & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto t = static_cast<unsigned char>(text[i + k]);
    if ((t & 0xC0u) != 0x80u) return 0;
    c = (c << 6) | (t & 0x3Fu);
  }
  // Refuses over-long forms and values past Unicode's end: E0 80 80 decodes to 0, below 0x800, and
  // F4 90 80 80 to 0x110000.
  return c >= min && c <= 0x10FFFF ? n : 0;
}

// UTF-8 to UTF-16, for arguments. The three-byte form of a surrogate (ED A0..BF xx) gives that
// code unit, so that a test can pass a surrogate without its pair; a byte that is not part of a
// UTF-8 sequence, which a UTF-16 command line cannot carry, becomes the lone surrogate
// U+DC00 + byte, so that the program still receives bytes that are not UTF-8.
std::wstring widen(const std::string& text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t n = sequence_length(text, i, c);
    if (n == 0) {
      // The byte FF becomes U+DCFF. Only this one byte is skipped, so a valid sequence right after
      // it is still decoded.
      out += static_cast<wchar_t>(0xDC00 + static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    i += n;
    if (c >= 0x10000) {
      // A surrogate pair: for U+1F600 the offset is 0xF600, whose upper bits 0x3D give D83D and
      // whose lower ten bits 0x200 give DE00.
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
  }
  return out;
}

// One argument quoted so that the C runtime's command-line split gives it back unchanged.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  // An empty argument has to be quoted, or it would disappear from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      // Before a quote, n backslashes become 2n + 1: the doubled ones stand for themselves and the
      // extra one escapes the quote. Elsewhere backslashes are literal and stay as they are.
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += arg[i];
  }
  line += L'"';
}

// The child's environment block: this process's, with the changes applied.
std::wstring environment_block(const Env& changes) {
  std::map<std::wstring, std::wstring> vars;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p != 0; p += wcslen(p) + 1) {
    const std::wstring entry(p);
    // The search starts at 1 because Windows keeps entries whose names begin with an equals sign,
    // such as the current folder of each drive.
    const std::size_t eq = entry.find(L'=', 1);
    if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : changes) {
    if (value) {
      vars[widen(name)] = widen(*value);
    } else {
      vars.erase(widen(name));
    }
  }
  std::wstring result;
  for (const auto& [name, value] : vars)
    result += name + L"=" + value + L'\0';
  // Each entry ends in its own null; one more ends the block.
  result += L'\0';
  return result;
}

struct Stream {
  HANDLE child = nullptr;   // handed to the child (inheritable), or null: not open
  HANDLE reader = nullptr;  // our end of a capture pipe
};

Stream prepare(const Redirect& redirect) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Stream s;
  switch (redirect.kind) {
    case Redirect::Kind::capture:
      if (!CreatePipe(&s.reader, &s.child, &inherit, 0)) throw std::runtime_error("pipe failed");
      SetHandleInformation(s.reader, HANDLE_FLAG_INHERIT, 0);
      break;
    case Redirect::Kind::file:
      s.child = CreateFileW(widen(redirect.path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (s.child == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + redirect.path);
      break;
    case Redirect::Kind::descriptor:
      throw std::runtime_error("descriptors are handed over on POSIX systems only");
    case Redirect::Kind::closed:
      break;
  }
  return s;
}

std::string read_all(HANDLE h) {
  std::string text;
  char buf[65536];
  DWORD n = 0;
  // ReadFile fails once all write ends are closed and the pipe is empty, so a failure here is the
  // normal end of the data.
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0)
    text.append(buf, n);
  return text;
}

}  // namespace

RunResult run(const std::vector<std::string>& args, const RunOptions& options) {
  std::wstring line;
  append_quoted(line, widen(options.program));
  for (const std::string& a : args)
    append_quoted(line, widen(a));
  std::wstring env = environment_block(options.env);
  const std::wstring cwd = widen(options.cwd);

  Stream out = prepare(options.out);
  Stream err = prepare(options.err);
  HANDLE in_child = nullptr;
  HANDLE in_writer = nullptr;
  if (options.in) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&in_child, &in_writer, &inherit, 0)) throw std::runtime_error("pipe failed");
    // If the child inherited the writing end too, it would hold its own input open and never see
    // its end.
    SetHandleInformation(in_writer, HANDLE_FLAG_INHERIT, 0);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_child != nullptr ? in_child : GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out.child;
  startup.hStdError = err.child;
  PROCESS_INFORMATION process{};
  // The command line is passed as a writable buffer because CreateProcessW may modify it.
  const BOOL started = CreateProcessW(widen(options.program).c_str(), line.data(), nullptr, nullptr,
                                      TRUE, CREATE_UNICODE_ENVIRONMENT, env.data(),
                                      cwd.empty() ? nullptr : cwd.c_str(), &startup, &process);
  // Closed even when the start failed: with no write end left, the readers below finish at once
  // instead of waiting forever.
  for (HANDLE h : {out.child, err.child, in_child}) {
    if (h != nullptr) CloseHandle(h);
  }
  std::thread feeder;
  if (in_writer != nullptr) {
    feeder = std::thread([in_writer, &bytes = *options.in] {
      for (std::size_t done = 0; done < bytes.size();) {
        DWORD n = 0;
        // WriteFile takes a 32-bit size, so the input goes out in pieces of at most 1 MiB.
        const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        // A write fails when the child has ended or closed its input; the rest is dropped without
        // failing the run.
        if (!WriteFile(in_writer, bytes.data() + done, size, &n, nullptr)) break;
        done += n;
      }
      CloseHandle(in_writer);
    });
  }
  RunResult result;
  std::thread err_reader;
  if (err.reader != nullptr) err_reader = std::thread([&] { result.err = read_all(err.reader); });
  if (out.reader != nullptr) result.out = read_all(out.reader);
  if (err_reader.joinable()) err_reader.join();
  if (feeder.joinable()) feeder.join();
  for (HANDLE h : {out.reader, err.reader}) {
    if (h != nullptr) CloseHandle(h);
  }
  // Thrown only now, since destroying a thread that is still joinable would end the test process.
  if (!started) throw std::runtime_error("cannot start " + options.program);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Codes from 0x80000000 up turn negative: 0xC0000005, an access violation, becomes -1073741819.
  // The signal field keeps its 0 here.
  result.status = static_cast<int>(code);
  return result;
}

std::string not_utf8_argument() {
  return "\xed\xa0\x80";
}

}  // namespace ostrel::testing

#endif
