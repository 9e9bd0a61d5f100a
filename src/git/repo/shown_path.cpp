#include "git/repo/shown_path.hpp"

#include <algorithm>

#include "sys/files.hpp"

namespace ostrel::git {

namespace {

bool needs_quotes(unsigned char c) {
  // On Windows a backslash is a separator, as in the path the user typed, not part of a name.
  return c < 0x20 || c == 0x7F || c == '"' || (c == '\\' && !sys::kBackslashSeparatesFolders);
}

void append_escaped(std::string& out, unsigned char c) {
  switch (c) {
    case '\n':
      out += "\\n";
      return;
    case '\t':
      out += "\\t";
      return;
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += sys::kBackslashSeparatesFolders ? "\\" : "\\\\";
      return;
    default:
      break;
  }
  if (!needs_quotes(c)) {
    out += static_cast<char>(c);
    return;
  }
  out += '\\';  // octal, as git writes other control characters
  out += static_cast<char>('0' + (c >> 6));
  out += static_cast<char>('0' + ((c >> 3) & 7));
  out += static_cast<char>('0' + (c & 7));
}

}  // namespace

std::string shown_path(std::string_view path) {
  if (std::none_of(path.begin(), path.end(),
                   [](char c) { return needs_quotes(static_cast<unsigned char>(c)); })) {
    return std::string(path);
  }
  std::string out = "\"";
  for (char c : path)
    append_escaped(out, static_cast<unsigned char>(c));
  out += '"';
  return out;
}

}  // namespace ostrel::git
