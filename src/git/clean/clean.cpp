#include "git/clean/clean.hpp"

#include <optional>
#include <span>

#include "git/clean/document.hpp"
#include "git/clean/layout_writer.hpp"
#include "sys/source.hpp"

namespace ostrel::git {

namespace {

bool is_array(const Value* v) {
  return v != nullptr && v->kind == Value::Kind::array;
}

const Value* member_value(const Document& tree, const Value& object, std::string_view key) {
  const Member* m = tree.find(object, key);
  return m != nullptr ? &m->value : nullptr;
}

// Whether a string value's text is the given text, escapes decoded.
bool string_is(const Document& tree, const Value& v, std::string_view wanted) {
  if (v.kind != Value::Kind::string) return false;
  const std::string_view text = tree.text(v);
  if (text.find('\\') == std::string_view::npos) {
    return text.size() == wanted.size() + 2 && text.substr(1, wanted.size()) == wanted;
  }
  return tree.decoded(v) == wanted;
}

bool is_code_cell(const Document& tree, const Value& cell) {
  const Value* type = member_value(tree, cell, "cell_type");
  return type != nullptr && string_is(tree, *type, "code");
}

// Whether the cell's metadata.tags holds the tag.
bool has_tag(const Document& tree, const Value& cell, std::string_view tag) {
  const Value* metadata = member_value(tree, cell, "metadata");
  if (tag.empty() || metadata == nullptr || metadata->kind != Value::Kind::object) return false;
  const Value* tags = member_value(tree, *metadata, "tags");
  if (!is_array(tags)) return false;
  for (const Value& t : tree.elements(*tags)) {
    if (string_is(tree, t, tag)) return true;
  }
  return false;
}

// Whether a string value is empty or only white space.
bool is_blank(const Document& tree, const Value& v) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  if (v.kind != Value::Kind::string) return false;
  const std::string_view text = tree.text(v);
  if (text.find('\\') == std::string_view::npos) {
    return text.find_first_not_of(kSpace, 1) == text.size() - 1;
  }
  return tree.decoded(v).find_first_not_of(kSpace) == std::string::npos;
}

// Whether the cell's source (format 3 code cells: its input) is empty or only white space.
bool has_empty_source(const Document& tree, const Value& cell) {
  const Value* source = member_value(tree, cell, "source");
  if (source == nullptr) source = member_value(tree, cell, "input");
  if (source == nullptr) return false;
  if (source->kind != Value::Kind::array) return is_blank(tree, *source);
  for (const Value& line : tree.elements(*source)) {
    if (!is_blank(tree, line)) return false;
  }
  return true;
}

// Removes the key path from the object that holder holds; true when it was there.
bool remove_path(Document& tree, const Member& holder, std::span<const std::string> path) {
  const Value object = holder.value;
  if (object.kind != Value::Kind::object) return false;
  const Member* m = tree.find(object, path.front());
  if (m == nullptr) return false;
  if (path.size() > 1) return remove_path(tree, *m, path.subspan(1));
  tree.set_value(holder, tree.without_member(object, *m));
  return true;
}

// Removes the paths (each starting with "metadata") from the object.
void remove_paths(Document& tree, const Value& object, const std::vector<KeyPath>& paths,
                  CleanSummary& summary) {
  const Member* metadata = tree.find(object, "metadata");
  if (metadata == nullptr) return;
  for (const KeyPath& path : paths) {
    if (remove_path(tree, *metadata, std::span(path).subspan(1))) ++summary.metadata_keys;
  }
}

void clear_code_cell(Document& tree, const Value& cell, std::string_view count_key,
                     const CleanSettings& settings, CleanSummary& summary) {
  if (settings.keep_outputs || has_tag(tree, cell, settings.keep_output_tag)) return;
  if (const Member* outputs = tree.find(cell, "outputs")) {
    const Value& v = outputs->value;
    if (v.kind != Value::Kind::array || v.size != 0) {
      tree.set_value(*outputs, Value{Value::Kind::array, 0, 0});
      ++summary.cells_with_outputs;
    }
  }
  if (settings.keep_execution_count) return;
  if (const Member* count = tree.find(cell, count_key)) {
    if (count->value.kind != Value::Kind::null) {
      tree.set_value(*count, Value{Value::Kind::null, 0, 0});
      ++summary.cells_with_counts;
    }
  }
}

// Cleans the cells of the array that holder holds.
void clean_cells(Document& tree, const Member& holder, std::string_view count_key,
                 const CleanSettings& settings, CleanSummary& summary) {
  if (settings.drop_empty_cells) {
    const Value kept = tree.kept_elements(holder.value, [&](const Value& cell) {
      return cell.kind != Value::Kind::object || !has_empty_source(tree, cell);
    });
    summary.empty_cells += holder.value.size - kept.size;
    tree.set_value(holder, kept);
  }
  for (const Value& cell : tree.elements(holder.value)) {
    if (cell.kind != Value::Kind::object) continue;
    // The metadata first: a tag the settings strip keeps no outputs, as it would not on the next
    // clean, which must find nothing more to do.
    remove_paths(tree, cell, settings.cell_paths, summary);
    if (is_code_cell(tree, cell)) clear_code_cell(tree, cell, count_key, settings, summary);
  }
}

}  // namespace

bool format_three_or_older(const Document& tree) {
  const Value* format = member_value(tree, tree.root(), "nbformat");
  if (format == nullptr || format->kind != Value::Kind::number) return false;
  const std::string_view text = tree.text(*format);
  return text.size() == 1 && text[0] >= '1' && text[0] <= '3';
}

namespace {

// Reads the notebook in input into tree and cleans it under settings.
json::ReadResult<CleanSummary> read_and_clean(std::string_view input, Document& tree,
                                              const CleanSettings& settings) {
  auto read = Document::read(input);
  if (!read) return std::unexpected(std::move(read.error()));
  tree = std::move(*read);
  const Value root = tree.root();
  if (root.kind != Value::Kind::object) {
    return std::unexpected(
        json::ReadError::mapping("not a notebook: the document is not a JSON object"));
  }
  CleanSummary summary;
  if (const Member* cells = tree.find(root, "cells"); cells && is_array(&cells->value)) {
    clean_cells(tree, *cells, "execution_count", settings, summary);
  }
  if (const Value* sheets = member_value(tree, root, "worksheets"); is_array(sheets)) {
    for (const Value& sheet : tree.elements(*sheets)) {
      if (sheet.kind != Value::Kind::object) continue;
      if (const Member* cells = tree.find(sheet, "cells"); cells && is_array(&cells->value)) {
        clean_cells(tree, *cells, "prompt_number", settings, summary);
      }
    }
  }
  remove_paths(tree, root, settings.notebook_paths, summary);
  return summary;
}

Spelling spelling_of(const Document& tree) {
  return format_three_or_older(tree) ? Spelling::as_written : Spelling::application;
}

// The clean form made one cell at a time: each cell of "cells" is read into tree, cleaned,
// written as its layout into layouts and given back, so that tree holds the notebook's other
// members and one cell at most ("cells" itself is left an empty array). Nothing
// (the caller reads the whole notebook instead, for the same result or message) for a notebook
// that fails to read or that this does not take: not an object, "cells" twice or not an array,
// cells in worksheets, format 3 or older.
class CellByCell {
 public:
  CellByCell(Document& tree, const CleanSettings& settings, CellLayouts& layouts)
      : tree_(tree), settings_(settings), layouts_(layouts) {}

  std::optional<CleanSummary> clean(std::string_view input) {
    sys::MemorySource source(input);
    json::Reader reader(source);
    reader.let_lone_surrogates_through();
    json::DocumentBuilder builder(tree_, reader);
    if (reader.peek_significant() != '{') return std::nullopt;
    auto root = builder.object_with([this](std::string_view key, json::DocumentBuilder& b) {
      if (key == "worksheets") taken_ = false;
      if (key != "cells") return b.value<true>();
      if (taken_ && !seen_cells_ && b.reader().peek_significant() == '[') {
        seen_cells_ = true;
        return cells(b);
      }
      taken_ = false;  // "cells" twice or not a list (or worksheets): read whole instead
      return b.value<true>();
    });
    if (!root || !taken_ || !reader.finish()) return std::nullopt;
    builder.set_root(*root);
    if (format_three_or_older(tree_)) return std::nullopt;
    remove_paths(tree_, *root, settings_.notebook_paths, summary_);
    return summary_;
  }

 private:
  json::ReadResult<Value> cells(json::DocumentBuilder& b) {
    CellWriter writer(tree_, layouts_.text);
    auto read = b.reader().array([&]() -> json::ReadStatus {
      const auto mark = b.mark();
      auto cell = b.value<true>();
      if (!cell) return std::unexpected(std::move(cell.error()));
      if (cell->kind != Value::Kind::object) {
        writer.write(*cell);
      } else if (settings_.drop_empty_cells && has_empty_source(tree_, *cell)) {
        ++summary_.empty_cells;
        b.truncate(mark);
        return {};
      } else {
        remove_paths(tree_, *cell, settings_.cell_paths, summary_);
        if (is_code_cell(tree_, *cell))
          clear_code_cell(tree_, *cell, "execution_count", settings_, summary_);
        writer.write(*cell);
      }
      layouts_.ends.push_back(layouts_.text.size());
      b.truncate(mark);
      return {};
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return Value{Value::Kind::array, 0, 0};
  }

  Document& tree_;
  const CleanSettings& settings_;
  CellLayouts& layouts_;
  CleanSummary summary_;
  bool seen_cells_ = false;
  bool taken_ = true;
};

}  // namespace

json::ReadResult<CleanSummary> clean_notebook(std::string_view input, std::string* out,
                                              const CleanSettings& settings) {
  Document tree;
  auto summary = read_and_clean(input, tree, settings);
  if (summary && out != nullptr) {
    out->reserve(out->size() + input.size() + input.size() / 8 + 64);
    write_layout(tree, *out, spelling_of(tree));
  }
  return summary;
}

json::ReadResult<CleanSummary> clean_notebook(std::string_view input, const LayoutSink& sink,
                                              const CleanSettings& settings) {
  {
    Document tree(input);
    // Room for the layouts as for a clean form and for a cell per 64 bytes: neither then grows by
    // copying (which would hold both copies at once), and room left unused is never touched.
    CellLayouts layouts;
    layouts.text.reserve(input.size() + input.size() / 8 + 64);
    layouts.ends.reserve(input.size() / 64);
    if (auto summary = CellByCell(tree, settings, layouts).clean(input)) {
      (void)write_layout(tree, sink, Spelling::application, &layouts);
      return *summary;
    }
  }
  Document tree;
  auto summary = read_and_clean(input, tree, settings);
  if (summary) (void)write_layout(tree, sink, spelling_of(tree));
  return summary;
}

}  // namespace ostrel::git
