// Reading the notebook records straight from the JSON reader. Each record is described once, in
// a table of its fields: key, required or not, and the rule that reads the value. The object
// form, the array form, the missing-field check and the element count all come from that table.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "json/document.hpp"
#include "json/writer.hpp"
#include "notebook/mapping.hpp"
#include "notebook/messages.hpp"

namespace ostrel::notebook {

using json::Reader;
using json::ReadError;
using json::ReadResult;
using json::ReadStatus;
using json::SyntaxCode;
using json::Value;

namespace {

class RecordReader;

// One field of a record: its key, whether a record without it is refused, and how its value is
// read into the record.
template <typename Record>
struct Field {
  std::string_view key;
  bool required;
  ReadStatus (*read)(RecordReader&, Record&);
};

// A record: its name in messages, and its fields in the order of its array form.
template <typename Record>
struct RecordTable {
  std::string_view name;
  std::span<const Field<Record>> fields;
};

std::unexpected<ReadError> fail(ReadError e) {
  return std::unexpected(std::move(e));
}

// Assigns a field from its rule's result, or hands the error back.
template <typename T, typename Target>
ReadStatus take(Target& field, ReadResult<T> v) {
  if (!v) return fail(std::move(v.error()));
  field = std::move(*v);
  return {};
}

// The rules of the fields. Each looks at the next significant character, reads the value, and
// gives a positionless error the reader's position on the way out (so a message raised inside a
// record is positioned after the record's closing check has looked at the next character).
class RecordReader {
 public:
  RecordReader(Reader& reader, json::Document& document, sys::RetainingSource& retained,
               ReadOptions options, const CellSink& sink)
      : r_(reader),
        builder_(document, reader, retained),
        retained_(retained),
        options_(options),
        sink_(sink) {
    if (!options.blocks) builder_.byte_by_byte();
  }

  // A record in object form ("{") or array form ("["), with its closing check run even after
  // the body failed, as that check decides where a message of the body is positioned.
  template <typename Record>
  ReadResult<Record> record(const RecordTable<Record>& table);

  ReadResult<std::vector<Cell>> cell_list();
  ReadResult<Value> value() { return builder_.value(); }
  void set_input(std::string_view input) { builder_.set_input(input); }
  ReadResult<std::uint32_t> u32();
  ReadResult<Value> source_list();
  // cell_type, noting whether the cell is a code cell for the outputs that follow.
  ReadStatus cell_type(Cell& cell);
  ReadStatus outputs(Cell& cell);

  // An optional field: the literal null gives absent, anything else goes to the inner rule.
  template <typename T, typename Inner>
  ReadResult<std::optional<T>> optional(Inner inner) {
    if (r_.peek_significant() == 'n') {
      OSTREL_TRY(r_.literal(json::ValueStart::null));
      return std::optional<T>();
    }
    auto v = inner();
    if (!v) return fail(std::move(v.error()));
    return std::optional<T>(std::move(*v));
  }

 private:
  // Fails with e, given the current position when it has none.
  std::unexpected<ReadError> fail_here(ReadError e) {
    r_.fix_position(e);
    return std::unexpected(std::move(e));
  }
  template <typename T>
  std::expected<T, ReadError> positioned(std::expected<T, ReadError> v) {
    if (!v) r_.fix_position(v.error());
    return v;
  }

  ReadError invalid_type(std::string_view expected);
  // Cuts the kept text from kept offset from up to the reader's position, when it is long enough
  // for the cut to be worth moving the rest of the reader's chunk down.
  bool cut_if_worth_it(std::uint64_t from) {
    if (retained_.kept_offset(r_.input_offset()) - from < options_.min_cut) return false;
    r_.chunk_moved_down(retained_.cut(from, r_.input_offset()));
    return true;
  }
  template <typename Record>
  ReadStatus object_fields(const RecordTable<Record>& table, Record& record);
  template <typename Record>
  ReadStatus array_fields(const RecordTable<Record>& table, Record& record);
  template <typename Element>
  ReadStatus list(std::string_view expected, Element element);
  template <bool Keep>
  ReadResult<Value> value_list();
  ReadResult<CellType> cell_type_name();
  ReadResult<CellType> cell_type_value();
  ReadStatus unit();

  Reader& r_;
  json::DocumentBuilder builder_;
  sys::RetainingSource& retained_;
  ReadOptions options_;
  const CellSink& sink_;
  // Given a sink: where the text that nothing points into begins, up to the reader's position.
  std::optional<std::uint64_t> dead_from_;
  bool code_type_read_ = false;  // the cell being read has its cell_type, and it is code
  std::string key_;              // the key of the record entry being read
  std::string scratch_;          // a string decoded for a field or a message
};

constexpr std::array<Field<Notebook>, 4> kNotebookFields = {{
    {"cells", true, [](RecordReader& r, Notebook& nb) { return take(nb.cells, r.cell_list()); }},
    {"metadata", true, [](RecordReader& r, Notebook& nb) { return take(nb.metadata, r.value()); }},
    {"nbformat", true, [](RecordReader& r, Notebook& nb) { return take(nb.nbformat, r.u32()); }},
    {"nbformat_minor", true,
     [](RecordReader& r, Notebook& nb) { return take(nb.nbformat_minor, r.u32()); }},
}};
constexpr RecordTable<Notebook> kNotebook = {"Notebook", kNotebookFields};

constexpr std::array<Field<Cell>, 5> kCellFields = {{
    {"cell_type", true, [](RecordReader& r, Cell& cell) { return r.cell_type(cell); }},
    {"metadata", false,
     [](RecordReader& r, Cell& cell) {
       return take(cell.metadata, r.optional<Value>([&r] { return r.value(); }));
     }},
    {"source", true,
     [](RecordReader& r, Cell& cell) { return take(cell.source, r.source_list()); }},
    {"execution_count", false,
     [](RecordReader& r, Cell& cell) {
       return take(cell.execution_count, r.optional<std::uint32_t>([&r] { return r.u32(); }));
     }},
    {"outputs", false, [](RecordReader& r, Cell& cell) { return r.outputs(cell); }},
}};
constexpr RecordTable<Cell> kCell = {"Cell", kCellFields};

// object_fields notes the fields seen in one 32-bit word.
static_assert(kNotebookFields.size() <= 32 && kCellFields.size() <= 32);

template <typename Record>
ReadResult<Record> RecordReader::record(const RecordTable<Record>& table) {
  const int c = r_.peek_significant();
  if (c == Reader::kEnd) return fail(r_.end_error(SyntaxCode::eof_while_parsing_value));
  if (c != '{' && c != '[') return fail_here(invalid_type("struct " + std::string(table.name)));
  auto level = r_.enter();
  if (!level) return fail(std::move(level.error()));
  r_.consume();
  Record record;
  auto body = c == '{' ? object_fields(table, record) : array_fields(table, record);
  auto end = c == '{' ? r_.end_object() : r_.end_array();
  if (!body) return positioned<Record>(fail(std::move(body.error())));
  if (!end) return positioned<Record>(fail(std::move(end.error())));
  return record;
}

// The entries of a record in object form. Keys the record does not know are skipped; a known key
// met a second time fails at once, before its colon. When the closing brace is next, the first
// required field not seen is reported missing.
template <typename Record>
ReadStatus RecordReader::object_fields(const RecordTable<Record>& table, Record& record) {
  std::uint32_t seen = 0;
  for (bool first = true;;) {
    auto more = r_.next_key(first, key_);
    if (!more) return fail(std::move(more.error()));
    if (!*more) break;
    const auto field = std::ranges::find(table.fields, key_, &Field<Record>::key);
    if (field == table.fields.end()) {
      OSTREL_TRY(r_.colon());
      OSTREL_TRY(r_.skip_value());
      continue;
    }
    const auto bit = std::uint32_t{1} << (field - table.fields.begin());
    if ((seen & bit) != 0) return fail(messages::duplicate_field(field->key));
    seen |= bit;
    OSTREL_TRY(r_.colon());
    OSTREL_TRY(field->read(*this, record));
  }
  for (std::size_t i = 0; i < table.fields.size(); ++i) {
    if (table.fields[i].required && (seen & (std::uint32_t{1} << i)) == 0) {
      return fail(messages::missing_field(table.fields[i].key));
    }
  }
  return {};
}

// The elements of a record in array form: one for each field, in the table's order.
template <typename Record>
ReadStatus RecordReader::array_fields(const RecordTable<Record>& table, Record& record) {
  bool first = true;
  std::size_t count = 0;
  for (const Field<Record>& field : table.fields) {
    auto more = r_.next_element(first);
    if (!more) return fail(std::move(more.error()));
    if (!*more) return fail(messages::invalid_length(count, table.name, table.fields.size()));
    ++count;
    OSTREL_TRY(field.read(*this, record));
  }
  return {};
}

// The type error for the value at the looked-at character, which is consumed as far as needed
// to name it; an error met on the way is returned instead.
ReadError RecordReader::invalid_type(std::string_view expected) {
  std::string found;
  switch (const json::ValueStart start = json::value_start(r_.peek())) {
    case json::ValueStart::null:
    case json::ValueStart::true_:
    case json::ValueStart::false_:
      if (auto s = r_.literal(start); !s) return std::move(s.error());
      found = start == json::ValueStart::null    ? "null"
              : start == json::ValueStart::true_ ? "boolean `true`"
                                                 : "boolean `false`";
      break;
    case json::ValueStart::string:
      r_.consume();
      if (auto s = r_.string(scratch_); !s) return std::move(s.error());
      found = messages::describe_string(scratch_);
      break;
    case json::ValueStart::array:
      found = "sequence";
      break;
    case json::ValueStart::object:
      found = "map";
      break;
    case json::ValueStart::number: {
      auto n = r_.number();
      if (!n) return std::move(n.error());
      found = messages::describe(*n);
      break;
    }
    case json::ValueStart::none:
      return r_.error(SyntaxCode::expected_value);
  }
  ReadError e = messages::invalid_type(found, expected);
  r_.fix_position(e);
  return e;
}

// A list: "[" then elements by element(), else a type error naming expected.
template <typename Element>
ReadStatus RecordReader::list(std::string_view expected, Element element) {
  const int c = r_.peek_significant();
  if (c == Reader::kEnd) return fail(r_.end_error(SyntaxCode::eof_while_parsing_value));
  if (c != '[') return fail_here(invalid_type(expected));
  return positioned(r_.array(element));
}

ReadResult<std::vector<Cell>> RecordReader::cell_list() {
  std::vector<Cell> cells;
  OSTREL_TRY(list("a sequence", [&]() -> ReadStatus {
    code_type_read_ = false;
    const std::uint64_t from = retained_.kept_offset(r_.input_offset());
    const auto mark = builder_.mark();
    auto cell = record(kCell);
    if (!cell) return fail(std::move(cell.error()));
    if (!sink_) {
      cells.push_back(*cell);
      return {};
    }
    sink_(builder_.document(), *cell);
    // Nothing points into the cell's values and text any more, nor into what follows the cells
    // before it.
    builder_.truncate(mark);
    if (!dead_from_) dead_from_ = from;
    if (cut_if_worth_it(*dead_from_)) dead_from_.reset();
    return {};
  }));
  return cells;
}

ReadResult<Value> RecordReader::source_list() {
  const std::size_t base = builder_.open_array();
  OSTREL_TRY(list("a sequence", [&]() -> ReadStatus {
    const int c = r_.peek_significant();
    if (c == Reader::kEnd) return fail(r_.end_error(SyntaxCode::eof_while_parsing_value));
    if (c != '"') return fail_here(invalid_type("a string"));
    const auto at = static_cast<std::size_t>(r_.input_offset());
    r_.consume();
    auto line = positioned(builder_.string_from(at));
    if (!line) return fail(std::move(line.error()));
    builder_.push(*line);
    return {};
  }));
  return builder_.close_array(base);
}

template <bool Keep>
ReadResult<Value> RecordReader::value_list() {
  const std::size_t base = builder_.open_array();
  OSTREL_TRY(list("a sequence", [&]() -> ReadStatus {
    auto v = builder_.value<Keep>();
    if (!v) return fail(std::move(v.error()));
    if constexpr (Keep) builder_.push(*v);
    return {};
  }));
  if constexpr (!Keep) return kEmptyArray;
  return builder_.close_array(base);
}

ReadStatus RecordReader::outputs(Cell& cell) {
  if (options_.drop_code_outputs && code_type_read_) {
    // Checked as if kept, then dropped: the caller empties them anyway. Nothing points into their
    // text, which is cut out of the kept input.
    (void)r_.peek_significant();
    const std::uint64_t from = retained_.kept_offset(r_.input_offset());
    OSTREL_TRY(take(cell.outputs, optional<Value>([this] { return value_list<false>(); })));
    cut_if_worth_it(from);
    return {};
  }
  return take(cell.outputs, optional<Value>([this] { return value_list<true>(); }));
}

ReadResult<std::uint32_t> RecordReader::u32() {
  const int c = r_.peek_significant();
  if (c == Reader::kEnd) return fail(r_.end_error(SyntaxCode::eof_while_parsing_value));
  if (json::value_start(c) != json::ValueStart::number) return fail_here(invalid_type("u32"));
  auto n = r_.number();
  if (!n) return fail(std::move(n.error()));
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  std::string digits;
  switch (n->kind) {
    case json::Number::Kind::unsigned_int:
      if (n->u <= kMax) return static_cast<std::uint32_t>(n->u);
      json::write_u64(digits, n->u);
      break;
    case json::Number::Kind::signed_int:
      if (n->i == 0) return 0U;
      json::write_i64(digits, n->i);
      break;
    case json::Number::Kind::floating:
      return fail_here(messages::invalid_type(messages::describe(*n), "u32"));
  }
  return fail_here(messages::invalid_integer(digits, "u32"));
}

ReadStatus RecordReader::cell_type(Cell& cell) {
  OSTREL_TRY(take(cell.cell_type, cell_type_value()));
  code_type_read_ = cell.cell_type == CellType::code;
  return {};
}

// "code", or the one-entry object form {"code": null}.
ReadResult<CellType> RecordReader::cell_type_value() {
  int c = r_.peek_significant();
  if (c == Reader::kEnd) return fail(r_.end_error(SyntaxCode::eof_while_parsing_value));
  if (c == '"') return cell_type_name();
  if (c != '{') return fail(r_.error(SyntaxCode::expected_value));
  auto level = r_.enter();
  if (!level) return fail(std::move(level.error()));
  r_.consume();
  auto kind = cell_type_name();
  if (!kind) return kind;
  OSTREL_TRY(r_.colon());
  OSTREL_TRY(unit());
  c = r_.peek_significant();
  if (c == '}') {
    r_.consume();
    return kind;
  }
  if (c == Reader::kEnd) return fail(r_.end_error(SyntaxCode::eof_while_parsing_object));
  return fail(r_.error(SyntaxCode::expected_value));
}

// A cell type name in a string; the kind, or the unknown-variant message at its closing quote.
ReadResult<CellType> RecordReader::cell_type_name() {
  const int c = r_.peek_significant();
  if (c == Reader::kEnd) return fail(r_.end_error(SyntaxCode::eof_while_parsing_value));
  if (c != '"') return fail_here(invalid_type("variant identifier"));
  r_.consume();
  OSTREL_TRY(r_.string(scratch_));
  for (std::size_t i = 0; i < kCellTypeNames.size(); ++i) {
    if (scratch_ == kCellTypeNames[i]) return static_cast<CellType>(i);
  }
  return fail_here(messages::unknown_variant(scratch_, kCellTypeNames));
}

// The value of the one-entry cell type object: the literal null.
ReadStatus RecordReader::unit() {
  const int c = r_.peek_significant();
  if (c == Reader::kEnd) return fail(r_.end_error(SyntaxCode::eof_while_parsing_value));
  if (c != 'n') return fail_here(invalid_type("unit"));
  return r_.literal(json::ValueStart::null);
}

}  // namespace

ReadResult<Notebook> read_notebook(sys::ByteSource& source, ReadOptions options,
                                   std::size_t size_hint, const CellSink& sink) {
  sys::RetainingSource retained(source, size_hint);
  json::Document document;
  Reader reader(retained);
  RecordReader records(reader, document, retained, options, sink);
  auto notebook = records.record(kNotebook);
  if (!notebook) return notebook;
  OSTREL_TRY(reader.finish());
  notebook->input = std::make_unique<const std::string>(retained.take());
  records.set_input(*notebook->input);
  notebook->document = std::move(document);
  return notebook;
}

}  // namespace ostrel::notebook
