#include "pipeline/pipeline.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace ostrel::pipeline {

bool source_contains(const json::Document& document, const json::Value& source,
                     std::string_view needle) {
  std::string decoded;  // a line that holds an escape
  return std::ranges::any_of(document.elements(source), [&](const json::Value& line) {
    if (!line.escaped()) return document.decoded_view(line).find(needle) != std::string::npos;
    decoded.clear();
    json::append_decoded(decoded, document.text(line).substr(1, line.size - 2U));
    return decoded.find(needle) != std::string::npos;
  });
}

std::expected<bool, PipelineError> apply(const json::Document& document, notebook::Cell& cell,
                                         const Options& options) {
  if (options.filter) {
    if (!options.filter->is_utf8) return std::unexpected(PipelineError::filter_not_utf8);
    if (source_contains(document, cell.source, options.filter->bytes)) return false;
  }
  if (cell.cell_type == notebook::CellType::code) {
    if (options.clear_code) cell.source = notebook::kEmptyArray;
    if (options.clear_output) cell.outputs = notebook::kEmptyArray;
  }
  return true;
}

std::expected<std::vector<notebook::Cell>, PipelineError> run(const json::Document& document,
                                                              std::vector<notebook::Cell> cells,
                                                              const Options& options) {
  // The surviving cells are moved down within the same list: no second list is built.
  std::size_t kept = 0;
  for (auto& cell : cells) {
    auto keep = apply(document, cell, options);
    if (!keep) return std::unexpected(keep.error());
    if (*keep) cells[kept++] = cell;
  }
  cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(kept), cells.end());
  return cells;
}

}  // namespace ostrel::pipeline
