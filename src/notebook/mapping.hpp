// The notebook mapping: reads a Notebook field by field straight from the JSON reader
// (read_records.cpp), and writes it back as compact text (write_records.cpp).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "json/reader.hpp"
#include "notebook/model.hpp"
#include "sys/source.hpp"

namespace ostrel::notebook {

struct ReadOptions {
  // The outputs of a code cell whose cell_type comes before them are read by the same rules
  // (every check, error and position) but not kept: for a caller that empties them anyway.
  bool drop_code_outputs = false;
  // The shortest stretch of text that nothing points into any more that is cut out of the kept
  // input: each cut moves the rest of the read buffer down. Tests make it small, to cut always.
  std::size_t min_cut = std::size_t{64} << 10;
  // The notebook's arrays and objects (metadata, sources, outputs) are read by the block reader,
  // which reads more input as it needs it (the byte-at-a-time reader reads a value again where
  // the block reader gives up). Off by default: cell by cell, the values are small and the record
  // structure around them is read byte by byte anyway, and the block reader then executes more
  // instructions than it saves (docs/performance.md). Off, the byte-at-a-time reader reads
  // everything: the reference the tests hold the block reader against.
  bool blocks = false;
};

// Takes each cell as soon as it is read, with the document its values are in, and may change it;
// what the cell points into is given back once this returns.
using CellSink = std::function<void(const json::Document&, Cell&)>;

// Reads one notebook document from source: the notebook value, then nothing but whitespace to
// the end of the input. The notebook keeps the input's bytes (size_hint is a hint for their
// count), but for the code outputs it drops. With a sink, the cells go to the sink as they are
// read, and the notebook's list of cells stays empty: a run then holds one cell at a time.
[[nodiscard]] json::ReadResult<Notebook> read_notebook(sys::ByteSource& source,
                                                       ReadOptions options = {},
                                                       std::size_t size_hint = 0,
                                                       const CellSink& sink = {});

// What comes before the list of cells in the notebook's text.
inline constexpr std::string_view kBeforeCells = R"({"cells":[)";
// One cell as compact JSON text, in object form with the keys in declaration order.
void write_cell(std::string& out, const json::Document& document, const Cell& cell);
// What follows the list of cells in the notebook's text: its closing bracket, the metadata and
// the format numbers, and the closing brace.
void write_after_cells(std::string& out, const Notebook& notebook);

// The notebook as compact JSON text, in object form with the keys in declaration order.
// reserve is a hint for the size of the text.
[[nodiscard]] std::string write_notebook(const Notebook& notebook, std::size_t reserve = 128);

}  // namespace ostrel::notebook
