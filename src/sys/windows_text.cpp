/*
 * Converts names and arguments between UTF-8 and UTF-16, and system error codes to errno values.
 * widen takes its input apart with decode, and narrow builds its output with append_code_point.
 * Both helpers let surrogate code points through, which is what makes the round trip of malformed
 * names work.
 */
#include "sys/windows_text.hpp"

#if defined(OSTREL_SYS_WINDOWS)

#include <windows.h>

#include <cerrno>

namespace ostrel::sys::windows {

namespace {

// Does not refuse surrogates: D800 takes the three-byte branch and becomes ED A0 80.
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

// The code point of the sequence at text[i] and its length, surrogates' three-byte form included;
// length 0 when the bytes there are not one.
std::size_t decode(std::string_view text, std::size_t i, char32_t& c) {
  const auto b = static_cast<unsigned char>(text[i]);
  std::size_t n = 0;
  char32_t min = 0;
  if (b < 0x80) {
    c = b;
    return 1;
  }
  // C0 and C1 could only start overlong forms, and leads above F4 only values past 10FFFF, so they
  // end in the final branch, as does a stray continuation byte.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2, c = b & 0x1Fu, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, c = b & 0x0Fu, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, c = b & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto t = static_cast<unsigned char>(text[i + k]);
    if ((t & 0xC0u) != 0x80u) return 0;
    c = (c << 6) | (t & 0x3Fu);
  }
  // Catches what the lead byte alone cannot: E0 80 80 decodes to 0, below the minimum of 0x800,
  // and F4 90 80 80 to 110000, past the last code point.
  return c >= min && c <= 0x10FFFF ? n : 0;
}

}  // namespace

std::optional<std::wstring> widen(std::string_view text) {
  std::wstring out;
  // Enough for any input, as no sequence gives more units than it has bytes.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t n = decode(text, i, c);
    if (n == 0 || c == 0) return std::nullopt;
    i += n;
    if (c >= 0x10000) {
      // U+1F600 leaves F600 after the subtraction: its upper ten bits, 3D, give D83D and its lower
      // ten, 200, give DE00.
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
  }
  return out;
}

std::string narrow(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto unit = static_cast<char32_t>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<char32_t>(text[i + 1]) : 0;
    // Only a high surrogate directly followed by a low one is joined, and the low one is then
    // skipped. Any other unit, a lone surrogate included, is encoded by itself.
    if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      append_code_point(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
      ++i;
    } else {
      append_code_point(out, unit);
    }
  }
  return out;
}

// Several codes share one errno value, so the result cannot be turned back into the system's code.
int errno_from(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CANNOT_MAKE:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_BAD_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
      return ENOEXEC;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    default:
      return EIO;
  }
}

}  // namespace ostrel::sys::windows

#endif  // OSTREL_SYS_WINDOWS
