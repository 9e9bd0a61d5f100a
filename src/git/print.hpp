// Standard output for the commands: all of a text, or the failure that ends the command.
#pragma once

#include <cerrno>
#include <expected>
#include <string_view>

#include "git/report.hpp"
#include "sys/error_text.hpp"
#include "sys/output.hpp"

namespace ostrel::git {

inline std::expected<void, Failure> print(std::string_view text) {
  if (const int error = sys::write_all(sys::Stream::out, text); error != 0) {
    return std::unexpected(Failure{
        joined({"cannot write the output: ", sys::system_error_text(error)}), error == EPIPE});
  }
  return {};
}

}  // namespace ostrel::git
