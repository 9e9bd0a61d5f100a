/*
 * Turns a notebook into text that diffs well: a header line for the notebook, for each worksheet
 * and for each cell, with the cell's source below it. The file is read, brought to its clean form
 * and parsed into a tree, and a writer then walks that tree, appending to one output string. A
 * header stays open while members are added to it, so the order of the calls is the order of the
 * text, and the line feed that ends it comes last. What has its usual value is left out, and what
 * departs from the expected form is shown on the header as written.
 */
#include "git/commands/textconv.hpp"

#include <algorithm>
#include <array>

#include "git/clean/clean.hpp"
#include "git/clean/document.hpp"
#include "git/print.hpp"
#include "git/repo/shown_path.hpp"
#include "sys/error_text.hpp"
#include "sys/files.hpp"

namespace ostrel::git {

namespace {

using Kind = Value::Kind;

constexpr std::string_view kCellHeader = "=== ";
constexpr std::string_view kSheetHeader = "==== worksheet";

// Accepts ASCII letters, digits and underscores, and a dash only on request, which is done for
// cell ids. Empty text is not a word.
bool is_word(std::string_view text, bool dash) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || (dash && c == '-');
    if (!ok) return false;
  }
  return true;
}

// The word inside a string's quotes, or empty when the string is not a plain word.
std::string_view plain_word(const Document& tree, const Value* v, bool dash) {
  if (v == nullptr || v->kind != Kind::string) return {};
  // The view skips the quotes and still holds any escapes, so a string with an escape fails the
  // word test on its backslash.
  const std::string_view inner = tree.text(*v).substr(1, v->size - 2);
  return is_word(inner, dash) ? inner : std::string_view{};
}

// The string as the application writes it: only quote, backslash and control characters
// escaped, the common ones by their letter.
std::string canonical_string(std::string_view text) {
  static constexpr std::string_view kHex = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[static_cast<unsigned char>(c) >> 4];
          out += kHex[static_cast<unsigned char>(c) & 15];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// Holds references to the tree and the output, so both must outlive it. It only appends to the
// output.
class PeopleWriter {
 public:
  PeopleWriter(const Document& tree, std::string& out) : tree_(tree), out_(out) {}

  // For {"cells":[],"metadata":{},"nbformat":4} the result is "=== notebook nbformat=4": cells is
  // handled apart and metadata is at its default. Worksheets that are not a list of objects must
  // go on the header before cell_list ends that line.
  void notebook(const Value& root) {
    out_ += "=== notebook";
    const Member* cells = plain_member(root, "cells");
    const Member* sheets = plain_member(root, "worksheets");
    const bool sheets_shown = sheets != nullptr && all_objects(sheets->value);
    const std::array<Default, 1> defaults{{{"metadata", "{}"}}};
    members(root, std::array<const Member*, 2>{cells, sheets}, defaults);
    if (sheets != nullptr && !sheets_shown) generic(*sheets);
    cell_list(cells, "execution_count");
    if (!sheets_shown) return;
    for (const Value& sheet : tree_.elements(sheets->value)) {
      out_ += kSheetHeader;
      const Member* sheet_cells = plain_member(sheet, "cells");
      members(sheet, std::array<const Member*, 1>{sheet_cells}, std::array<Default, 0>{});
      cell_list(sheet_cells, "prompt_number");
    }
  }

 private:
  struct Default {
    std::string_view key;
    std::string_view value;  // its compact text
  };

  // The member under key when the key is written as it is, without escapes.
  const Member* plain_member(const Value& object, std::string_view key) const {
    const Member* m = tree_.find(object, key);
    return m != nullptr && tree_.raw_key(m[0]).size() == key.size() + 2 ? m : nullptr;
  }

  // An empty list passes, so it is shown as a list with no cells rather than on the header.
  bool all_objects(const Value& v) const {
    if (v.kind != Kind::array) return false;
    for (const Value& item : tree_.elements(v)) {
      if (item.kind != Kind::object) return false;
    }
    return true;
  }

  // Ends the header line the list belongs to, then shows each cell.
  void cell_list(const Member* cells, std::string_view count_key) {
    if (cells == nullptr) out_ += " -cells";
    const bool shown = cells != nullptr && all_objects(cells->value);
    if (cells != nullptr && !shown) generic(*cells);
    // Written on every path, even when no cell follows, so that the next header starts on a line
    // of its own.
    out_ += '\n';
    if (!shown) return;
    for (const Value& cell : tree_.elements(cells->value))
      this->cell(cell, count_key);
  }

  // A code cell with id a1, source ["x = 1"] and the other members at their defaults gives "===
  // code id=a1" and then "x = 1".
  void cell(const Value& cell, std::string_view count_key) {
    out_ += kCellHeader;
    const Member* type = plain_member(cell, "cell_type");
    const std::string_view type_word =
        plain_word(tree_, type != nullptr ? &type->value : nullptr, false);
    out_ += type_word.empty() ? "?" : type_word;
    // A type that is not a plain word is no longer passed as handled, so members shows it in full
    // after the "?". The id below is treated the same way.
    if (type_word.empty()) type = nullptr;
    const Member* id = plain_member(cell, "id");
    const std::string_view id_word = plain_word(tree_, id != nullptr ? &id->value : nullptr, true);
    if (!id_word.empty()) {
      out_ += " id=";
      out_ += id_word;
    } else {
      id = nullptr;
    }
    const Member* source = plain_member(cell, "source");
    // The blank entries stay unused for cells that are not code. Their empty key never matches a
    // plain word, and the check for missing defaults skips it.
    std::array<Default, 3> defaults{{{"metadata", "{}"}, {}, {}}};
    if (type_word == "code") {
      defaults[1] = {"outputs", "[]"};
      defaults[2] = {count_key, "null"};
    }
    members(cell, std::array<const Member*, 3>{type, id, source}, defaults);
    // Has to run before the line feed, because it may still add to the header.
    const std::string text = source_text(source);
    out_ += '\n';
    source_lines(text);
  }

  // Each member but the handled ones, as " key=value", leaving out a default at its value and
  // showing a missing default as " -key". A key that is not a plain word, or that names a
  // handled member, shows as written.
  template <std::size_t N, std::size_t D>
  void members(const Value& object, const std::array<const Member*, N>& handled,
               const std::array<Default, D>& defaults) {
    for (const Member& m : tree_.members(object)) {
      // Compares addresses, so a null entry in handled matches nothing and its member, if there is
      // one, is shown.
      if (std::find(handled.begin(), handled.end(), &m) != handled.end()) continue;
      const std::string_view key = tree_.key(m);
      const bool plain = tree_.raw_key(m).size() == key.size() + 2 && is_word(key, false) &&
                         key != "cell_type" && key != "id" && key != "source" && key != "cells" &&
                         key != "worksheets";
      std::string value;
      compact(m.value, value);
      const auto* d = std::find_if(defaults.begin(), defaults.end(),
                                   [&](const Default& x) { return x.key == key; });
      // Only a plainly written key may be left out. The value is compared as compact text, so the
      // defaults must be spelled as compact writes them.
      if (plain && d != defaults.end() && d->value == value) continue;
      out_ += ' ';
      out_ += plain ? key : tree_.raw_key(m);
      out_ += '=';
      out_ += value;
    }
    for (const Default& d : defaults) {
      // Tells a missing member from one left out at its default: no metadata shows as "
      // -metadata", while an empty object shows nothing.
      if (!d.key.empty() && plain_member(object, d.key) == nullptr) {
        out_ += " -";
        out_ += d.key;
      }
    }
  }

  void generic(const Member& m) {
    out_ += ' ';
    out_ += tree_.raw_key(m);
    out_ += '=';
    compact(m.value, out_);
  }

  // Drops the white space between tokens but copies numbers, strings and keys as written, so 1.0
  // and 1.00 stay different and an escaped line feed does not break the header.
  void compact(const Value& v, std::string& to) const {
    switch (v.kind) {
      case Kind::null:
        to += "null";
        return;
      case Kind::yes:
        to += "true";
        return;
      case Kind::no:
        to += "false";
        return;
      case Kind::number:
      case Kind::string:
        to += tree_.text(v);
        return;
      case Kind::array: {
        to += '[';
        bool first = true;
        for (const Value& item : tree_.elements(v)) {
          if (!first) to += ',';
          first = false;
          compact(item, to);
        }
        to += ']';
        return;
      }
      case Kind::object: {
        to += '{';
        bool first = true;
        for (const Member& m : tree_.members(v)) {
          if (!first) to += ',';
          first = false;
          to += tree_.raw_key(m);
          to += ':';
          compact(m.value, to);
        }
        to += '}';
        return;
      }
    }
  }

  // The source as text when it has the application's form (lines, each but the last ending
  // with a line feed, or one string, with the application's escapes); otherwise it goes on the
  // header as written and the text is empty.
  std::string source_text(const Member* source) {
    if (source == nullptr) {
      out_ += " -source";
      return {};
    }
    const Value& v = source->value;
    std::string text;
    if (v.kind == Kind::string) {
      text = tree_.decoded(v);
      if (canonical_string(text) == tree_.text(v)) {
        // The note is needed because the same text as a list of lines would give the same body.
        out_ += " (source as one string)";
        return text;
      }
    } else if (v.kind == Kind::array && canonical_lines(v, text)) {
      return text;
    }
    generic(*source);
    // text may already hold lines gathered before one was refused, so an empty string is returned
    // instead.
    return {};
  }

  // Accepts ["a\n","b"] and gathers "a" and "b" as two lines. ["a","b"] is refused, since joined
  // it would look like ["ab"], and so are ["a\nb"] and [""]. An empty list passes with no text.
  bool canonical_lines(const Value& lines, std::string& text) const {
    const auto items = tree_.elements(lines);
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].kind != Kind::string) return false;
      const std::string line = tree_.decoded(items[i]);
      const std::size_t feed = line.find('\n');
      const bool last = i + 1 == items.size();
      if (line.empty() || canonical_string(line) != tree_.text(items[i])) return false;
      if (feed != std::string::npos && feed + 1 != line.size()) return false;
      if (!last && feed == std::string::npos) return false;
      text += line;
    }
    return true;
  }

  void source_lines(std::string_view text) {
    if (text.empty()) return;
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      const std::string_view line = text.substr(0, end);
      // A source line that could be taken for a header gets one more backslash, and so does one
      // that already has some before the "===": "=== x" becomes "\=== x", and "\=== x" becomes
      // "\\=== x". The two stay distinct.
      const std::size_t slashes = line.find_first_not_of('\\');
      if (slashes != std::string_view::npos && line.substr(slashes).starts_with("===")) {
        out_ += '\\';
      }
      out_ += line;
      out_ += '\n';
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      // Source that ends with a line feed gets an extra empty line, so "a\n" and "a" do not look
      // alike.
      if (end != std::string_view::npos && text.empty()) out_ += '\n';
    }
  }

  const Document& tree_;
  std::string& out_;
};

}  // namespace

// Returns false, with out untouched, when the text does not parse or its root is not an object.
// Otherwise the rendering is appended to what out already holds.
bool render_for_people(std::string_view clean_form, std::string& out) {
  auto tree = Document::read(clean_form);
  if (!tree || tree->root().kind != Kind::object) return false;
  PeopleWriter(*tree, out).notebook(tree->root());
  return true;
}

std::expected<int, Failure> textconv_command(const std::string& path) {
  auto input = sys::read_file(path);
  if (!input) {
    return std::unexpected(
        Failure{joined({shown_path(path), ": ", sys::system_error_text(input.error())})});
  }
  // git diff and git log -p stop when textconv fails: a notebook that cannot be read is shown
  // as it is.
  std::string clean;
  std::string shown;
  // Rendering runs only after cleaning succeeded, because it reads what cleaning put in clean.
  if (!clean_notebook(*input, &clean) || !render_for_people(clean, shown)) shown = *input;
  if (auto printed = print(shown); !printed) return std::unexpected(printed.error());
  return 0;
}

}  // namespace ostrel::git
