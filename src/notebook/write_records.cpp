// Writing the notebook records as compact text, in object form with the keys in declaration
// order; the generic values inside go through the JSON writer.
#include "json/writer.hpp"
#include "notebook/mapping.hpp"
#include "sys/memory.hpp"

namespace ostrel::notebook {

namespace {

void write_cell(std::string& out, const Cell& cell) {
  out += R"({"cell_type":)";
  json::write_string(out, kCellTypeNames[static_cast<std::size_t>(cell.cell_type)]);
  if (cell.metadata) {
    out += R"(,"metadata":)";
    json::write_value(out, *cell.metadata);
  }
  out += R"(,"source":[)";
  for (std::size_t i = 0; i < cell.source.size(); ++i) {
    if (i != 0) out += ',';
    json::write_string(out, cell.source[i]);
  }
  out += ']';
  if (cell.execution_count) {
    out += R"(,"execution_count":)";
    json::write_u64(out, *cell.execution_count);
  }
  if (cell.outputs) {
    out += R"(,"outputs":[)";
    for (std::size_t i = 0; i < cell.outputs->size(); ++i) {
      if (i != 0) out += ',';
      json::write_value(out, (*cell.outputs)[i]);
    }
    out += ']';
  }
  out += '}';
}

}  // namespace

std::string write_notebook(const Notebook& notebook, std::size_t reserve) {
  std::string out;
  out.reserve(reserve);
  sys::advise_huge_pages(out.data(), out.capacity());
  out += R"({"cells":[)";
  for (std::size_t i = 0; i < notebook.cells.size(); ++i) {
    if (i != 0) out += ',';
    write_cell(out, notebook.cells[i]);
  }
  out += R"(],"metadata":)";
  json::write_value(out, notebook.metadata);
  out += R"(,"nbformat":)";
  json::write_u64(out, notebook.nbformat);
  out += R"(,"nbformat_minor":)";
  json::write_u64(out, notebook.nbformat_minor);
  out += '}';
  return out;
}

}  // namespace ostrel::notebook
