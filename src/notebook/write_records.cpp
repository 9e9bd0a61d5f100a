// Writing the notebook records as compact text, in object form with the keys in declaration
// order; the generic values inside go through the JSON writer.
#include <array>
#include <string_view>

#include "json/writer.hpp"
#include "notebook/mapping.hpp"

namespace ostrel::notebook {

namespace {

// The cell's opening for each cell type, up to the value of its second key.
constexpr std::array<std::string_view, 3> kCellOpenings = {
    R"({"cell_type":"code")", R"({"cell_type":"markdown")", R"({"cell_type":"raw")"};
static_assert(kCellTypeNames.size() == kCellOpenings.size());

}  // namespace

void write_cell(std::string& out, const json::Document& doc, const Cell& cell) {
  out += kCellOpenings[static_cast<std::size_t>(cell.cell_type)];
  if (cell.metadata) {
    out += R"(,"metadata":)";
    json::write_value(out, doc, *cell.metadata);
  }
  out += R"(,"source":)";
  json::write_value(out, doc, cell.source);
  if (cell.execution_count) {
    out += R"(,"execution_count":)";
    json::write_u64(out, *cell.execution_count);
  }
  if (cell.outputs) {
    out += R"(,"outputs":)";
    json::write_value(out, doc, *cell.outputs);
  }
  out += '}';
}

void write_after_cells(std::string& out, const Notebook& notebook) {
  out += R"(],"metadata":)";
  json::write_value(out, notebook.document, notebook.metadata);
  out += R"(,"nbformat":)";
  json::write_u64(out, notebook.nbformat);
  out += R"(,"nbformat_minor":)";
  json::write_u64(out, notebook.nbformat_minor);
  out += '}';
}

std::string write_notebook(const Notebook& notebook, std::size_t reserve) {
  std::string out;
  out.reserve(reserve);
  out += kBeforeCells;
  for (std::size_t i = 0; i < notebook.cells.size(); ++i) {
    if (i != 0) out += ',';
    write_cell(out, notebook.document, notebook.cells[i]);
  }
  write_after_cells(out, notebook);
  return out;
}

}  // namespace ostrel::notebook
