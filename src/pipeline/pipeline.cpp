#include "pipeline/pipeline.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>

namespace ostrel::pipeline {

bool source_contains(const std::vector<std::string>& source, std::string_view needle) {
  return std::ranges::any_of(
      source, [&](const std::string& line) { return line.find(needle) != std::string::npos; });
}

std::expected<std::vector<notebook::Cell>, PipelineError> run(std::vector<notebook::Cell> cells,
                                                              const cli::ParsedArgs& args) {
  const bool filtering = args.is_given("filter_cells");
  const bool clear_code = args.is_given("clear_code");
  const bool clear_output = args.is_given("clear_output");

  std::optional<std::string_view> filter;  // fetched when the first cell is filtered
  // The surviving cells are moved down within the same list: no second list is built.
  std::size_t kept = 0;
  for (auto& cell : cells) {
    if (filtering) {
      if (!filter) {
        auto value = args.first_value("filter_cells");
        if (value.kind != cli::FirstValue::Kind::text) {
          return std::unexpected(PipelineError::filter_not_utf8);
        }
        filter = value.text;
      }
      if (source_contains(cell.source, *filter)) {
        cell = {};  // a dropped cell is released at once
        continue;
      }
    }
    if (cell.cell_type == notebook::CellType::code) {
      if (clear_code) cell.source = {};
      if (clear_output) cell.outputs.emplace();
    }
    if (&cells[kept] != &cell) cells[kept] = std::move(cell);
    ++kept;
  }
  cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(kept), cells.end());
  return cells;
}

}  // namespace ostrel::pipeline
