#include "pipeline/pipeline.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace ostrel::pipeline {

bool source_contains(const std::vector<std::string>& source, std::string_view needle) {
  return std::ranges::any_of(
      source, [&](const std::string& line) { return line.find(needle) != std::string::npos; });
}

std::expected<std::vector<notebook::Cell>, PipelineError> run(std::vector<notebook::Cell> cells,
                                                              const Options& options) {
  // The surviving cells are moved down within the same list: no second list is built.
  std::size_t kept = 0;
  for (auto& cell : cells) {
    if (options.filter) {
      if (!options.filter->is_utf8) return std::unexpected(PipelineError::filter_not_utf8);
      if (source_contains(cell.source, options.filter->bytes)) {
        cell = {};  // a dropped cell is released at once
        continue;
      }
    }
    if (cell.cell_type == notebook::CellType::code) {
      if (options.clear_code) cell.source = {};
      if (options.clear_output) cell.outputs.emplace();
    }
    if (&cells[kept] != &cell) cells[kept] = std::move(cell);
    ++kept;
  }
  cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(kept), cells.end());
  return cells;
}

}  // namespace ostrel::pipeline
