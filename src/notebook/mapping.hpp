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

// Reads one notebook document from source (read whole first, by its own chunks): the notebook
// value, then nothing but whitespace to the end of the input.
[[nodiscard]] json::ReadResult<Notebook> read_notebook(sys::ByteSource& source,
                                                       ReadOptions options = {});

// The same from an input read whole, whose reading ended with the system error read_error (0 when
// it reached the end): the reader meets that error where the bytes end.
[[nodiscard]] json::ReadResult<Notebook> read_notebook(std::unique_ptr<const std::string> input,
                                                       int read_error, ReadOptions options = {});

// The notebook as compact JSON text, in object form with the keys in declaration order.
// reserve is a hint for the size of the text.
[[nodiscard]] std::string write_notebook(const Notebook& notebook, std::size_t reserve = 128);

}  // namespace ostrel::notebook
