// The clean form of a notebook, as the settings make it (git/settings.hpp). By default: the
// volatile metadata on the default list removed (a cell's metadata that ends up empty stays
// {}), and every code cell's outputs emptied and its count set to null, except in cells tagged
// with the keep-output tag; everything else kept, written in the application's save layout and
// spelling. Notebooks of format 4 count under "execution_count" in "cells"; those of format 3
// and older keep their cells in "worksheets" and count under "prompt_number", and are cleaned
// the same way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "git/clean/document.hpp"
#include "git/clean/layout_writer.hpp"
#include "git/clean/settings.hpp"
#include "json/reader.hpp"

namespace ostrel::git {

// Whether the notebook says it is of format 3 or older ("nbformat": 1, 2 or 3).
bool format_three_or_older(const Document& tree);

// What cleaning found: the code cells whose outputs were cleared, those whose count was, the
// metadata keys removed and the empty cells dropped.
struct CleanSummary {
  std::size_t cells_with_outputs = 0;
  std::size_t cells_with_counts = 0;
  std::size_t metadata_keys = 0;
  std::size_t empty_cells = 0;
  [[nodiscard]] bool found_any() const {
    return cells_with_outputs + cells_with_counts + metadata_keys + empty_cells != 0;
  }
};

// Reads the notebook in input and appends its clean form under settings to out (left as it was
// on failure); with out null, only finds what cleaning would clear or remove.
json::ReadResult<CleanSummary> clean_notebook(std::string_view input, std::string* out,
                                              const CleanSettings& settings);

// The same, handing the clean form to sink piece by piece (git/clean/layout_writer.hpp) once the
// whole notebook has been read and cleaned: a notebook that fails hands over nothing. Whether the
// sink stopped the writing is the sink's to keep.
json::ReadResult<CleanSummary> clean_notebook(std::string_view input, const LayoutSink& sink,
                                              const CleanSettings& settings);

// The same with the default settings.
inline json::ReadResult<CleanSummary> clean_notebook(std::string_view input, std::string* out) {
  return clean_notebook(input, out, CleanSettings::defaults());
}

}  // namespace ostrel::git
