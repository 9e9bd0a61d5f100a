// The cell pipeline: drops cells whose source contains the filter text, and empties the source
// and outputs of code cells, as the run's options ask.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notebook/model.hpp"

namespace ostrel::pipeline {

// The filter text as given: its raw bytes, and whether they are valid UTF-8. Text that is not is
// reported only when a cell is to be filtered, so a notebook without cells never meets it.
struct Filter {
  std::string_view bytes;
  bool is_utf8 = true;
};

struct Options {
  std::optional<Filter> filter;
  bool clear_code = false;
  bool clear_output = false;
};

enum class PipelineError { filter_not_utf8 };

// One cell (whose values are in document): false when it is dropped, else true with its source
// and outputs emptied as the options ask.
[[nodiscard]] std::expected<bool, PipelineError> apply(const json::Document& document,
                                                       notebook::Cell& cell,
                                                       const Options& options);

// Consumes cells (whose values are in document) and returns the surviving ones, in their order.
[[nodiscard]] std::expected<std::vector<notebook::Cell>, PipelineError> run(
    const json::Document& document, std::vector<notebook::Cell> cells, const Options& options);

// Whether any line of source (an array of strings of document) contains needle, decoded; lines
// are never joined.
[[nodiscard]] bool source_contains(const json::Document& document, const json::Value& source,
                                   std::string_view needle);

}  // namespace ostrel::pipeline
