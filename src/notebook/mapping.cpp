#include "notebook/mapping.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "json/text.hpp"
#include "sys/memory.hpp"

namespace ostrel::notebook {

using json::JsonArray;
using json::JsonNumber;
using json::JsonObject;
using json::JsonValue;
using json::Number;
using json::Reader;
using json::ReadError;
using json::ReadResult;
using json::ReadStatus;
using json::SyntaxCode;
using sys::ByteSource;
namespace text = json::text;

namespace {

constexpr std::array<std::string_view, 3> kCellTypeNames = {"code", "markdown", "raw"};

std::string backquoted(std::string_view what, std::string_view text) {
  std::string out(what);
  out += " `";
  out += text;
  out += '`';
  return out;
}

// Decodes records straight from the reader. Each read_* function mirrors one kind of field:
// it looks at the next significant character, reads the value, and gives a positionless error
// the reader's position on the way out (so a message raised inside a record is positioned after
// the record's closing check has looked at the next character).
class NotebookParser {
 public:
  explicit NotebookParser(Reader& reader, ReadOptions options = {})
      : r_(reader), options_(options) {}

  ReadResult<Notebook> document() {
    auto notebook = record<Notebook>(
        "struct Notebook", [this] { return notebook_object(); },
        [this] { return notebook_array(); });
    if (!notebook) return notebook;
    OSTREL_TRY(r_.finish());
    return notebook;
  }

  // What a value read but not kept gives: nothing.
  struct Dropped {};
  template <bool Keep>
  using Value = std::conditional_t<Keep, JsonValue, Dropped>;

  // The value that make() builds, or nothing when it is not kept (make() is then not called).
  template <bool Keep, typename Make>
  static Value<Keep> kept(Make make) {
    if constexpr (Keep) {
      return make();
    } else {
      return Dropped{};
    }
  }

  // A generic value. With Keep false the value is read by exactly the same rules (every check,
  // error and position) but kept nowhere.
  template <bool Keep = true>
  ReadResult<Value<Keep>> value() {
    int c = r_.peek_significant();
    if (c == Reader::kEnd) return fail(r_.end_error(SyntaxCode::eof_while_parsing_value));
    ReadResult<Value<Keep>> v;
    switch (c) {
      case 'n':
        r_.consume();
        OSTREL_TRY(r_.literal_rest("ull"));
        return kept<Keep>([&] { return JsonValue(nullptr); });
      case 't':
        r_.consume();
        OSTREL_TRY(r_.literal_rest("rue"));
        return kept<Keep>([&] { return JsonValue(true); });
      case 'f':
        r_.consume();
        OSTREL_TRY(r_.literal_rest("alse"));
        return kept<Keep>([&] { return JsonValue(false); });
      case '"': {
        r_.consume();
        if constexpr (Keep) {
          OSTREL_TRY(r_.string(scratch_));
          return JsonValue(std::string(scratch_));  // exactly sized
        } else {
          OSTREL_TRY(r_.check_string(scratch_));
          return Dropped{};
        }
      }
      case '[':
        v = array_value<Keep>();
        break;
      case '{':
        v = object_value<Keep>();
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          auto n = r_.number();
          if (!n) return std::unexpected(std::move(n.error()));
          return kept<Keep>([&] { return JsonValue(to_json_number(*n)); });
        }
        return fail(r_.error(SyntaxCode::expected_value));
    }
    return positioned(std::move(v));
  }

 private:
  static std::unexpected<ReadError> fail(ReadError e) { return std::unexpected(std::move(e)); }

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

  static JsonNumber to_json_number(const Number& n) {
    switch (n.kind) {
      case Number::Kind::unsigned_int:
        return n.u;
      case Number::Kind::signed_int:
        if (n.i == 0) return std::uint64_t{0};  // "-0" is the integer zero
        return n.i;
      case Number::Kind::floating:
        return n.d;
    }
    return n.d;
  }

  // The type error for the value at the looked-at character, which is consumed as far as needed
  // to name it; an error met on the way is returned instead.
  ReadError invalid_type(std::string_view expected) {
    int c = r_.peek();
    std::string found;
    switch (c) {
      case 'n':
        r_.consume();
        if (auto s = r_.literal_rest("ull"); !s) return std::move(s.error());
        found = "null";
        break;
      case 't':
        r_.consume();
        if (auto s = r_.literal_rest("rue"); !s) return std::move(s.error());
        found = "boolean `true`";
        break;
      case 'f':
        r_.consume();
        if (auto s = r_.literal_rest("alse"); !s) return std::move(s.error());
        found = "boolean `false`";
        break;
      case '"':
        r_.consume();
        if (auto s = r_.string(scratch_); !s) return std::move(s.error());
        found = "string ";
        text::write_quoted(found, scratch_);
        break;
      case '[':
        found = "sequence";
        break;
      case '{':
        found = "map";
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          auto n = r_.number();
          if (!n) return std::move(n.error());
          found = describe(*n);
          break;
        }
        return r_.error(SyntaxCode::expected_value);
    }
    std::string text = "invalid type: ";
    text += found;
    text += ", expected ";
    text += expected;
    ReadError e = ReadError::mapping(std::move(text));
    r_.fix_position(e);
    return e;
  }

  static std::string describe(const Number& n) {
    std::string digits;
    switch (n.kind) {
      case Number::Kind::unsigned_int:
        text::write_u64(digits, n.u);
        break;
      case Number::Kind::signed_int:
        text::write_i64(digits, n.i);
        break;
      case Number::Kind::floating:
        text::write_double_plain(digits, n.d);
        return backquoted("floating point", digits);
    }
    return backquoted("integer", digits);
  }

  // A record in object form ("{") or array form ("["), with its closing check run even after
  // the body failed, as that check decides where a message of the body is positioned.
  template <typename T, typename ObjectBody, typename ArrayBody>
  ReadResult<T> record(std::string_view expected, ObjectBody object_body, ArrayBody array_body) {
    int c = r_.peek_significant();
    if (c == Reader::kEnd) return fail(r_.end_error(SyntaxCode::eof_while_parsing_value));
    ReadResult<T> v;
    if (c == '{' || c == '[') {
      OSTREL_TRY(r_.enter());
      r_.consume();
      v = c == '{' ? object_body() : array_body();
      r_.leave();
      auto end = c == '{' ? r_.end_object() : r_.end_array();
      if (v && !end) v = fail(std::move(end.error()));
    } else {
      v = fail(invalid_type(expected));
    }
    return positioned(std::move(v));
  }

  // A list: "[" then elements by element(), else a type error naming expected.
  template <typename Element>
  ReadStatus list(std::string_view expected, Element element) {
    int c = r_.peek_significant();
    if (c == Reader::kEnd) return fail(r_.end_error(SyntaxCode::eof_while_parsing_value));
    if (c != '[') return fail_here(invalid_type(expected));
    return positioned(elements(element));
  }

  // An array from its looked-at opening bracket: each element read by element(), then the
  // end-of-array check, which runs even after an element failed.
  template <typename Element>
  ReadStatus elements(Element element) {
    OSTREL_TRY(r_.enter());
    r_.consume();
    ReadStatus v;
    bool first = true;
    for (;;) {
      auto more = r_.next_element(first);
      if (!more) {
        v = fail(std::move(more.error()));
        break;
      }
      if (!*more) break;
      if (v = element(); !v) break;
    }
    r_.leave();
    auto end = r_.end_array();
    if (v && !end) v = std::move(end);
    return v;
  }

  // An optional field: the literal null gives absent, anything else goes to the inner rule.
  template <typename T, typename Inner>
  ReadResult<std::optional<T>> optional(Inner inner) {
    if (r_.peek_significant() == 'n') {
      r_.consume();
      OSTREL_TRY(r_.literal_rest("ull"));
      return std::optional<T>();
    }
    auto v = inner();
    if (!v) return fail(std::move(v.error()));
    return std::optional<T>(std::move(*v));
  }

  ReadResult<std::uint32_t> u32() {
    int c = r_.peek_significant();
    if (c == Reader::kEnd) return fail(r_.end_error(SyntaxCode::eof_while_parsing_value));
    if (c != '-' && (c < '0' || c > '9')) return fail_here(invalid_type("u32"));
    auto n = r_.number();
    if (!n) return fail(std::move(n.error()));
    constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
    std::string digits;
    switch (n->kind) {
      case Number::Kind::unsigned_int:
        if (n->u <= kMax) return static_cast<std::uint32_t>(n->u);
        text::write_u64(digits, n->u);
        break;
      case Number::Kind::signed_int:
        if (n->i == 0) return 0U;
        text::write_i64(digits, n->i);
        break;
      case Number::Kind::floating:
        return fail_here(ReadError::mapping("invalid type: " + describe(*n) + ", expected u32"));
    }
    return fail_here(
        ReadError::mapping("invalid value: " + backquoted("integer", digits) + ", expected u32"));
  }

  ReadStatus string_element(std::vector<std::string>& into) {
    int c = r_.peek_significant();
    if (c == Reader::kEnd) return fail(r_.end_error(SyntaxCode::eof_while_parsing_value));
    if (c != '"') return fail_here(invalid_type("a string"));
    r_.consume();
    OSTREL_TRY(positioned(r_.string(scratch_)));
    into.emplace_back(scratch_);  // exactly sized
    return {};
  }

  ReadResult<std::vector<std::string>> source_list() {
    std::vector<std::string> lines;
    OSTREL_TRY(list("a sequence", [&] { return string_element(lines); }));
    return lines;
  }

  template <bool Keep = true>
  ReadResult<std::vector<JsonValue>> value_list() {
    std::vector<JsonValue> values;
    OSTREL_TRY(list("a sequence", [&]() -> ReadStatus {
      auto v = value<Keep>();
      if (!v) return fail(std::move(v.error()));
      if constexpr (Keep) values.push_back(std::move(*v));
      return {};
    }));
    return values;
  }

  ReadResult<std::vector<Cell>> cell_list() {
    std::vector<Cell> cells;
    OSTREL_TRY(list("a sequence", [&]() -> ReadStatus {
      auto cell = record<Cell>(
          "struct Cell", [this] { return cell_object(); }, [this] { return cell_array(); });
      if (!cell) return fail(std::move(cell.error()));
      cells.push_back(std::move(*cell));
      return {};
    }));
    return cells;
  }

  // A cell type name in a string; the kind, or the unknown-variant message at its closing quote.
  ReadResult<CellType> cell_type_name() {
    int c = r_.peek_significant();
    if (c == Reader::kEnd) return fail(r_.end_error(SyntaxCode::eof_while_parsing_value));
    if (c != '"') return fail_here(invalid_type("variant identifier"));
    r_.consume();
    OSTREL_TRY(r_.string(scratch_));
    for (std::size_t i = 0; i < kCellTypeNames.size(); ++i) {
      if (scratch_ == kCellTypeNames[i]) return static_cast<CellType>(i);
    }
    return fail_here(ReadError::mapping(backquoted("unknown variant", scratch_) +
                                        ", expected one of `code`, `markdown`, `raw`"));
  }

  // "code", or the one-entry object form {"code": null}.
  ReadResult<CellType> cell_type() {
    int c = r_.peek_significant();
    if (c == Reader::kEnd) return fail(r_.end_error(SyntaxCode::eof_while_parsing_value));
    if (c == '"') return cell_type_name();
    if (c != '{') return fail(r_.error(SyntaxCode::expected_value));
    OSTREL_TRY(r_.enter());
    r_.consume();
    auto kind = cell_type_name();
    if (!kind) return kind;
    OSTREL_TRY(r_.colon());
    OSTREL_TRY(unit());
    r_.leave();
    c = r_.peek_significant();
    if (c == '}') {
      r_.consume();
      return kind;
    }
    if (c == Reader::kEnd) return fail(r_.end_error(SyntaxCode::eof_while_parsing_object));
    return fail(r_.error(SyntaxCode::expected_value));
  }

  // The value of the one-entry cell type object: the literal null.
  ReadStatus unit() {
    int c = r_.peek_significant();
    if (c == Reader::kEnd) return fail(r_.end_error(SyntaxCode::eof_while_parsing_value));
    if (c != 'n') return fail_here(invalid_type("unit"));
    r_.consume();
    return r_.literal_rest("ull");
  }

  template <bool Keep>
  ReadResult<Value<Keep>> array_value() {
    [[maybe_unused]] std::conditional_t<Keep, JsonArray, Dropped> items;
    OSTREL_TRY(elements([&]() -> ReadStatus {
      auto item = value<Keep>();
      if (!item) return fail(std::move(item.error()));
      if constexpr (Keep) items.push_back(std::move(*item));
      return {};
    }));
    if constexpr (Keep) {
      return JsonValue(std::move(items));
    } else {
      return Dropped{};
    }
  }

  template <bool Keep>
  ReadResult<Value<Keep>> object_value() {
    OSTREL_TRY(r_.enter());
    r_.consume();
    [[maybe_unused]] std::conditional_t<Keep, JsonObject, Dropped> object;
    bool first = true;
    ReadStatus v;
    for (;;) {
      std::string& key = value_key_;
      auto more = r_.next_key(first, key);
      if (!more) {
        v = fail(std::move(more.error()));
        break;
      }
      if (!*more) break;
      if (v = r_.colon(); !v) break;
      if constexpr (Keep) {
        std::string kept_key(key);  // exactly sized, before the value reuses the buffer
        auto item = value<Keep>();
        if (!item) {
          v = fail(std::move(item.error()));
          break;
        }
        object.insert_or_assign(std::move(kept_key), std::move(*item));
      } else if (auto item = value<Keep>(); !item) {
        v = fail(std::move(item.error()));
        break;
      }
    }
    r_.leave();
    auto end = r_.end_object();
    if (!v) return fail(std::move(v.error()));
    if (!end) return fail(std::move(end.error()));
    if constexpr (Keep) {
      return JsonValue(std::move(object));
    } else {
      return Dropped{};
    }
  }

  static ReadError duplicate(std::string_view key) {
    return ReadError::mapping(backquoted("duplicate field", key));
  }
  static ReadError missing(std::string_view key) {
    return ReadError::mapping(backquoted("missing field", key));
  }
  static ReadError too_short(std::size_t n, std::string_view record) {
    return ReadError::mapping("invalid length " + std::to_string(n) + ", expected " +
                              std::string(record));
  }

  // Assigns a field from its rule's result, or hands the error back.
  template <typename T, typename Field>
  ReadStatus take(Field& field, ReadResult<T> v) {
    if (!v) return fail(std::move(v.error()));
    field = std::move(*v);
    return {};
  }

  // Walks the entries of a record in object form. Keys the record does not know are skipped; a
  // known key met a second time fails at once, before its colon; otherwise read_field(i) reads
  // the value of keys[i] after the colon. When the closing brace is next, the first required
  // field not seen is reported missing.
  template <std::size_t N, typename ReadField>
  ReadStatus object_fields(const std::array<std::string_view, N>& keys,
                           const std::array<bool, N>& required, ReadField read_field) {
    std::array<bool, N> seen{};
    bool first = true;
    for (;;) {
      auto more = r_.next_key(first, key_);
      if (!more) return fail(std::move(more.error()));
      if (!*more) break;
      auto field = static_cast<std::size_t>(std::ranges::find(keys, key_) - keys.begin());
      if (field == N) {
        OSTREL_TRY(r_.colon());
        OSTREL_TRY(r_.skip_value());
        continue;
      }
      if (seen[field]) return fail(duplicate(keys[field]));
      seen[field] = true;
      OSTREL_TRY(r_.colon());
      OSTREL_TRY(read_field(field));
    }
    for (std::size_t field = 0; field < N; ++field) {
      if (required[field] && !seen[field]) return fail(missing(keys[field]));
    }
    return {};
  }

  // The next element of a record in array form, where every field must have its element.
  ReadStatus field_element(bool& first, std::size_t& count, std::string_view record) {
    auto more = r_.next_element(first);
    if (!more) return fail(std::move(more.error()));
    if (!*more) return fail(too_short(count, record));
    ++count;
    return {};
  }

  static constexpr std::array<std::string_view, 4> kNotebookKeys = {"cells", "metadata", "nbformat",
                                                                    "nbformat_minor"};
  static constexpr std::array<std::string_view, 5> kCellKeys = {"cell_type", "metadata", "source",
                                                                "execution_count", "outputs"};

  ReadStatus notebook_field(Notebook& nb, std::size_t field) {
    switch (field) {
      case 0:
        return take(nb.cells, cell_list());
      case 1:
        return take(nb.metadata, value());
      case 2:
        return take(nb.nbformat, u32());
      default:
        return take(nb.nbformat_minor, u32());
    }
  }

  ReadStatus cell_field(Cell& cell, std::size_t field) {
    switch (field) {
      case 0:
        OSTREL_TRY(take(cell.cell_type, cell_type()));
        code_type_read_ = cell.cell_type == CellType::code;
        return {};
      case 1:
        return take(cell.metadata, optional<JsonValue>([this] { return value(); }));
      case 2:
        return take(cell.source, source_list());
      case 3:
        return take(cell.execution_count, optional<std::uint32_t>([this] { return u32(); }));
      default:
        if (options_.drop_code_outputs && code_type_read_) {
          // Checked as if kept, then dropped: the caller empties them anyway.
          return take(cell.outputs,
                      optional<std::vector<JsonValue>>([this] { return value_list<false>(); }));
        }
        return take(cell.outputs,
                    optional<std::vector<JsonValue>>([this] { return value_list(); }));
    }
  }

  ReadResult<Notebook> notebook_object() {
    Notebook nb;
    OSTREL_TRY(object_fields(kNotebookKeys, {true, true, true, true},
                             [&](std::size_t field) { return notebook_field(nb, field); }));
    return nb;
  }

  ReadResult<Cell> cell_object() {
    Cell cell;
    code_type_read_ = false;
    OSTREL_TRY(object_fields(kCellKeys, {true, false, true, false, false},
                             [&](std::size_t field) { return cell_field(cell, field); }));
    return cell;
  }

  ReadResult<Notebook> notebook_array() {
    Notebook nb;
    bool first = true;
    std::size_t count = 0;
    for (std::size_t field = 0; field < kNotebookKeys.size(); ++field) {
      OSTREL_TRY(field_element(first, count, "struct Notebook with 4 elements"));
      OSTREL_TRY(notebook_field(nb, field));
    }
    return nb;
  }

  ReadResult<Cell> cell_array() {
    Cell cell;
    code_type_read_ = false;
    bool first = true;
    std::size_t count = 0;
    for (std::size_t field = 0; field < kCellKeys.size(); ++field) {
      OSTREL_TRY(field_element(first, count, "struct Cell with 5 elements"));
      OSTREL_TRY(cell_field(cell, field));
    }
    return cell;
  }

  Reader& r_;
  ReadOptions options_;
  bool code_type_read_ = false;  // the cell being read has its cell_type, and it is code
  std::string key_;              // the key of the record entry being read
  std::string value_key_;        // the key of a generic object's entry being read
  std::string scratch_;          // each string as it is decoded, before it is copied out or dropped
};

void write_cell(std::string& out, const Cell& cell) {
  out += R"({"cell_type":)";
  text::write_string(out, kCellTypeNames[static_cast<std::size_t>(cell.cell_type)]);
  if (cell.metadata) {
    out += R"(,"metadata":)";
    write_json_value(out, *cell.metadata);
  }
  out += R"(,"source":[)";
  for (std::size_t i = 0; i < cell.source.size(); ++i) {
    if (i != 0) out += ',';
    text::write_string(out, cell.source[i]);
  }
  out += ']';
  if (cell.execution_count) {
    out += R"(,"execution_count":)";
    text::write_u64(out, *cell.execution_count);
  }
  if (cell.outputs) {
    out += R"(,"outputs":[)";
    for (std::size_t i = 0; i < cell.outputs->size(); ++i) {
      if (i != 0) out += ',';
      write_json_value(out, (*cell.outputs)[i]);
    }
    out += ']';
  }
  out += '}';
}

}  // namespace

ReadResult<Notebook> read_notebook(ByteSource& source, ReadOptions options) {
  Reader reader(source);
  return NotebookParser(reader, options).document();
}

ReadResult<JsonValue> read_json_value(Reader& reader) {
  return NotebookParser(reader).value();
}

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
  write_json_value(out, notebook.metadata);
  out += R"(,"nbformat":)";
  text::write_u64(out, notebook.nbformat);
  out += R"(,"nbformat_minor":)";
  text::write_u64(out, notebook.nbformat_minor);
  out += '}';
  return out;
}

void write_json_value(std::string& out, const JsonValue& value) {
  struct Visitor {
    std::string& out;
    void operator()(std::nullptr_t) const { out += "null"; }
    void operator()(bool b) const { out += b ? "true" : "false"; }
    void operator()(const JsonNumber& n) const {
      std::visit(
          [this](auto v) {
            using T = decltype(v);
            if constexpr (std::is_same_v<T, std::uint64_t>) {
              text::write_u64(out, v);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
              text::write_i64(out, v);
            } else {
              text::write_double(out, v);
            }
          },
          n);
    }
    void operator()(const std::string& s) const { text::write_string(out, s); }
    void operator()(const JsonArray& items) const {
      out += '[';
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) out += ',';
        write_json_value(out, items[i]);
      }
      out += ']';
    }
    void operator()(const JsonObject& object) const {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : object) {
        if (!first) out += ',';
        first = false;
        text::write_string(out, key);
        out += ':';
        write_json_value(out, item);
      }
      out += '}';
    }
  };
  std::visit(Visitor{out}, value.storage());
}

}  // namespace ostrel::notebook
