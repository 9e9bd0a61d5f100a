// A cell's source cut into lines as the notebook application writes it: a source given as one
// string, or as a list of strings, is read as the text they make together, and that text is cut
// after each line boundary, with the boundaries of the application's language: line feed,
// carriage return (with the line feed after it, if any), \v, \f, \x1c to \x1e, U+0085, U+2028
// and U+2029. An empty text has no lines. The lines are kept as JSON string texts (quotes
// included), in the spelling they had: the caller respells them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "git/clean/document.hpp"

namespace ostrel::git {

class SourceLines {
 public:
  // Reads a string or a list of strings; false (and no lines) for any other value.
  bool take(const Document& tree, const Value& source);

  [[nodiscard]] bool empty() const { return lines_.empty(); }
  [[nodiscard]] std::size_t size() const { return lines_.size(); }
  template <class F>
  void each(F f) const {
    for (const auto& [at, size] : lines_)
      f(std::string_view(text_).substr(at, size));
  }

 private:
  void clear();
  void add(std::string_view piece);
  void close_line();
  void finish();

  std::string text_;  // the lines' texts one after another
  std::vector<std::pair<std::size_t, std::size_t>> lines_;
  std::size_t start_ = 0;  // where the open line begins in text_
  bool after_cr_ = false;  // the open line ends with a carriage return
};

}  // namespace ostrel::git
