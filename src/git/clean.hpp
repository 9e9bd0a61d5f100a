// The clean form of a notebook: every code cell's outputs become [] and its count null, and the
// rest is kept as it is, written in the application's save layout. Notebooks of format 4 count
// under "execution_count" in "cells"; those of format 3 and older keep their cells in
// "worksheets" and count under "prompt_number", and are cleaned the same way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/reader.hpp"

namespace ostrel::git {

// What cleaning found: the code cells whose outputs were not empty, and those with a count.
struct CleanSummary {
  std::size_t cells_with_outputs = 0;
  std::size_t cells_with_counts = 0;
  [[nodiscard]] bool found_any() const { return cells_with_outputs + cells_with_counts != 0; }
};

// Reads the notebook in input and appends its clean form to out (left as it was on failure);
// with out null, only finds what cleaning would clear.
json::ReadResult<CleanSummary> clean_notebook(std::string_view input, std::string* out);

}  // namespace ostrel::git
