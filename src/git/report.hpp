// Where the commands that go on after a file fails send that file's failure: the driver
// implements it and alone decides how it is shown.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace ostrel::git {

class Reporter {
 public:
  virtual ~Reporter() = default;
  // The file at path (or the name git gave it) could not be done: what says why.
  virtual void file_failed(std::string_view path, std::string_view what) = 0;
};

// The pieces one after another, in one string: the messages are built with it.
inline std::string joined(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (std::string_view p : pieces)
    size += p.size();
  std::string out;
  out.reserve(size);
  for (std::string_view p : pieces)
    out += p;
  return out;
}

// A failure that ends a command, as the sentence the driver shows after "git-ostrel: ".
struct Failure {
  std::string text;
  bool closed_pipe = false;  // standard output's reader has gone: end quietly, as git does
};

}  // namespace ostrel::git
