// How a notebook that cannot be read is described: the reader's message with its line and
// column, and a word on the conflict markers a merge left in it, the likeliest cause in git.
#pragma once

#include <string>
#include <string_view>

#include "json/read_error.hpp"

namespace ostrel::git {

// Whether a line of text starts with "<<<<<<<", "=======" or ">>>>>>>", as a merge leaves them.
bool has_conflict_markers(std::string_view text);

// The error's shown form, with what explains it: a byte order mark at the start of input, or
// " (it holds merge conflict markers: resolve the conflict first)" when input holds them.
std::string read_failure_text(std::string_view input, const json::ReadError& error);

}  // namespace ostrel::git
