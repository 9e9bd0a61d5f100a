// The notebook as the program holds it: only what these records name survives a run. The
// records point into the document read with them, which holds every value they carry without
// interpreting it (metadata, source lines, outputs).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/document.hpp"

namespace ostrel::notebook {

enum class CellType : std::uint8_t { code, markdown, raw };
// The name of each cell type, in the order of CellType.
inline constexpr std::array<std::string_view, 3> kCellTypeNames = {"code", "markdown", "raw"};

// An empty array of any document.
inline constexpr json::Value kEmptyArray{json::Value::Kind::array, 0, 0};

struct Cell {
  CellType cell_type = CellType::code;
  std::optional<std::uint32_t> execution_count;
  std::optional<json::Value> metadata;  // never holds null: null reads as absent
  json::Value source = kEmptyArray;     // an array of strings
  std::optional<json::Value> outputs;   // an array
};

struct Notebook {
  // The text read, which document points into: on the heap, so that it stays in place.
  std::unique_ptr<const std::string> input;
  json::Document document;
  std::vector<Cell> cells;
  json::Value metadata;
  std::uint32_t nbformat = 0;
  std::uint32_t nbformat_minor = 0;
};

}  // namespace ostrel::notebook
