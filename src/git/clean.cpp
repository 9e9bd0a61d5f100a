/*
 * Clears the outputs and counts of code cells in a notebook held as a JsonTree, then writes the
 * tree out. clean_notebook parses the input, finds the cell arrays at the root and in worksheets,
 * and hands them to clean_cells with the count key for that place. clean_cells edits the tree and
 * tallies its changes in the summary, which is filled the same way when no output is wanted.
 */
#include "git/clean.hpp"

#include "git/json_tree.hpp"
#include "git/layout_writer.hpp"

namespace ostrel::git {

namespace {

bool is_array(const Value* v) {
  return v != nullptr && v->kind == Value::Kind::array;
}

const Value* member_value(const JsonTree& tree, const Value& object, std::string_view key) {
  const Member* m = tree.find(object, key);
  return m != nullptr ? &m->value : nullptr;
}

bool is_code_cell(const JsonTree& tree, const Value& cell) {
  const Value* type = member_value(tree, cell, "cell_type");
  if (type == nullptr || type->kind != Value::Kind::string) return false;
  const std::string_view text = tree.text(*type);
  if (text == "\"code\"") return true;
  return text.find('\\') != std::string_view::npos && tree.decoded(*type) == "code";
}

void clean_cells(JsonTree& tree, const Value& cells, std::string_view count_key,
                 CleanSummary& summary) {
  for (const Value& cell : tree.elements(cells)) {
    if (cell.kind != Value::Kind::object || !is_code_cell(tree, cell)) continue;
    if (const Member* outputs = tree.find(cell, "outputs")) {
      const Value& v = outputs->value;
      // A value that is not an array is replaced and counted too, while an empty array is left
      // alone and not counted. A cell without the key does not gain one.
      if (v.kind != Value::Kind::array || v.size != 0) {
        tree.set_value(*outputs, Value{Value::Kind::array, 0, 0});
        ++summary.cells_with_outputs;
      }
    }
    if (const Member* count = tree.find(cell, count_key)) {
      if (count->value.kind != Value::Kind::null) {
        tree.set_value(*count, Value{Value::Kind::null, 0, 0});
        ++summary.cells_with_counts;
      }
    }
  }
}

}  // namespace

json::ReadResult<CleanSummary> clean_notebook(std::string_view input, std::string* out) {
  auto read = JsonTree::read(input);
  if (!read) return std::unexpected(std::move(read.error()));
  JsonTree& tree = *read;
  const Value root = tree.root();
  if (root.kind != Value::Kind::object) {
    return std::unexpected(
        json::ReadError::mapping("not a notebook: the document is not a JSON object"));
  }
  CleanSummary summary;
  // The format number is not consulted: a document with both "cells" and "worksheets" has both
  // cleaned.
  if (const Value* cells = member_value(tree, root, "cells"); is_array(cells)) {
    clean_cells(tree, *cells, "execution_count", summary);
  }
  if (const Value* sheets = member_value(tree, root, "worksheets"); is_array(sheets)) {
    for (const Value& sheet : tree.elements(*sheets)) {
      if (sheet.kind != Value::Kind::object) continue;
      if (const Value* cells = member_value(tree, sheet, "cells"); is_array(cells)) {
        clean_cells(tree, *cells, "prompt_number", summary);
      }
    }
  }
  if (out != nullptr) {
    // Room for the text already in out, the input and an eighth more: 8000 bytes of input add 8000
    // + 1000 + 64 = 9064.
    out->reserve(out->size() + input.size() + input.size() / 8 + 64);
    write_layout(tree, *out);
  }
  return summary;
}

}  // namespace ostrel::git
