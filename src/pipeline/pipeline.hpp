// The cell pipeline: drops cells whose source contains the filter text, and empties the source
// and outputs of code cells, as the command line asks.
#pragma once

#include <expected>
#include <vector>

#include "cli/args.hpp"
#include "notebook/model.hpp"

namespace ostrel::pipeline {

enum class PipelineError { filter_not_utf8 };

// Consumes cells and returns the surviving ones, in their order. Asks args for filter_cells,
// clear_code and clear_output; the filter text is examined only when a cell is to be filtered.
[[nodiscard]] std::expected<std::vector<notebook::Cell>, PipelineError> run(
    std::vector<notebook::Cell> cells, const cli::ParsedArgs& args);

// Whether any element of source contains needle; elements are never joined.
[[nodiscard]] bool source_contains(const std::vector<std::string>& source, std::string_view needle);

}  // namespace ostrel::pipeline
