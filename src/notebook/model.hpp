// The notebook as the program holds it: only what these records name survives a run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"

namespace ostrel::notebook {

enum class CellType : std::uint8_t { code, markdown, raw };
// The name of each cell type, in the order of CellType.
inline constexpr std::array<std::string_view, 3> kCellTypeNames = {"code", "markdown", "raw"};

struct Cell {
  CellType cell_type = CellType::code;
  std::optional<json::JsonValue> metadata;  // never holds null: null reads as absent
  std::vector<std::string> source;
  std::optional<std::uint32_t> execution_count;
  std::optional<std::vector<json::JsonValue>> outputs;

  friend bool operator==(const Cell&, const Cell&) = default;
};

struct Notebook {
  std::vector<Cell> cells;
  json::JsonValue metadata;
  std::uint32_t nbformat = 0;
  std::uint32_t nbformat_minor = 0;

  friend bool operator==(const Notebook&, const Notebook&) = default;
};

}  // namespace ostrel::notebook
