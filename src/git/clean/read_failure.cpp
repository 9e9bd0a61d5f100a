/*
 * Adds a likely cause to a JSON reader's error message by looking at the raw input, checking for a
 * byte order mark before conflict markers, so at most one hint is added.
 */
#include "git/clean/read_failure.hpp"

#include <array>

namespace ostrel::git {

bool has_conflict_markers(std::string_view text) {
  constexpr std::array<std::string_view, 3> kMarkers{"<<<<<<<", "=======", ">>>>>>>"};
  std::size_t at = 0;
  while (at < text.size()) {
    // On the last line find gives npos, and substr cuts the oversized count at the end.
    const std::string_view line = text.substr(at, text.find('\n', at) - at);
    for (std::string_view marker : kMarkers) {
      if (line.starts_with(marker)) {
        const std::string_view rest = line.substr(marker.size());
        // A longer run such as "========" does not count; "\r" allows for CRLF files.
        if (rest.empty() || rest.front() == ' ' || rest == "\r") return true;
      }
    }
    at += line.size() + 1;
  }
  return false;
}

std::string read_failure_text(std::string_view input, const json::ReadError& error) {
  std::string text = error.shown();
  if (input.starts_with("\xEF\xBB\xBF")) {
    text +=
        " (the file starts with a byte order mark, which a notebook does not hold: save it as "
        "UTF-8 without one)";
  } else if (has_conflict_markers(input)) {
    text += " (it holds merge conflict markers: resolve the conflict first)";
  }
  return text;
}

}  // namespace ostrel::git
