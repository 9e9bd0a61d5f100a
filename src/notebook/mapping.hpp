// The notebook mapping: reads a Notebook field by field straight from the JSON reader
// (read_records.cpp), and writes it back as compact text (write_records.cpp).
#pragma once

#include <memory>
#include <string>

#include "json/reader.hpp"
#include "notebook/model.hpp"
#include "sys/source.hpp"

namespace ostrel::notebook {

struct ReadOptions {
  // The outputs of a code cell whose cell_type comes before them are read by the same rules
  // (every check, error and position) but not kept: for a caller that empties them anyway.
  bool drop_code_outputs = false;
};

// Reads one notebook document from source: the notebook value, then nothing but whitespace to
// the end of the input. The notebook keeps the input's bytes (size_hint is a hint for their
// count), but for the code outputs it drops.
[[nodiscard]] json::ReadResult<Notebook> read_notebook(sys::ByteSource& source,
                                                       ReadOptions options = {},
                                                       std::size_t size_hint = 0);

// The notebook as compact JSON text, in object form with the keys in declaration order.
// reserve is a hint for the size of the text.
[[nodiscard]] std::string write_notebook(const Notebook& notebook, std::size_t reserve = 128);

}  // namespace ostrel::notebook
