/*
 * Walks UTF-8 text one decoded piece at a time to turn it into code points, repair it or count it.
 * The loops end only because decode reports a nonzero length for text that is not empty.
 */
#include "cli/utf8.hpp"

namespace ostrel::cli::utf8 {

std::u32string characters(std::string_view s) {
  std::u32string out;
  while (!s.empty()) {
    const Decoded d = decode(s);
    out.push_back(d.code_point);
    s.remove_prefix(d.length);
  }
  return out;
}

std::string lossy(std::string_view s) {
  std::string out;
  // A starting size only: U+FFFD takes three bytes, so replacing a shorter piece makes the text
  // grow.
  out.reserve(s.size());
  while (!s.empty()) {
    const Decoded d = decode(s);
    if (d.valid) {
      out.append(s.substr(0, d.length));
    } else {
      append(out, kReplacement);
    }
    s.remove_prefix(d.length);
  }
  return out;
}

std::size_t width(std::string_view s) {
  std::size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(decode(s).length);
    ++n;
  }
  return n;
}

}  // namespace ostrel::cli::utf8
